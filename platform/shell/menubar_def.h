// The menu-bar definition (RCDATA): the menu resource that holds the drop-downs and one
// 14-byte row per button, all 16-bit little-endian values.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plat::shell {

struct MenuBarButton {
  int16_t image = 0;       // I_IMAGENONE (-2): text only
  uint16_t command = 0;
  uint16_t state = 0;      // TBSTATE_*
  uint16_t style = 0;      // TBSTYLE_*
  uint16_t labelId = 0;    // string table entry
  uint16_t dropIndex = 0;  // top-level entry of the menu that drops down
};

struct MenuBarDef {
  uint16_t menuId = 0;
  std::vector<MenuBarButton> buttons;
};

// Empty when the bytes are too short for the button count they announce.
std::optional<MenuBarDef> ParseMenuBarDef(std::span<const uint8_t> data);

constexpr uint16_t kTbStateEnabled = 0x04;
constexpr uint16_t kTbStyleDropDown = 0x08;

}  // namespace plat::shell
