// Menu objects behind HMENU, and the tracking of pop-up menus, for the menu API, the shell's
// menu bar and the combo box.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::menus {

struct Item {
  UINT flags = 0;        // MF_SEPARATOR, MF_POPUP, MF_GRAYED, MF_DISABLED, MF_CHECKED
  UINT id = 0;           // command (0 for separators and submenus)
  std::u16string text;   // label; "\t" separates the key name shown at the right
  HMENU sub = nullptr;   // when MF_POPUP: owned by this item
};

struct Menu {
  bool popup = true;
  std::vector<Item> items;
};

Menu* Lookup(HMENU h);  // null when h is not a live menu

// How a pop-up is placed and when tracking ends.
struct TrackRequest {
  HMENU menu = nullptr;
  HWND owner = nullptr;
  POINT at{};              // screen point
  bool above = false;      // the menu's bottom-left corner at `at` (menu bar drop-downs)
};
struct TrackResult {
  bool shown = false;
  UINT chosen = 0;           // 0: dismissed
  bool dismissedByPress = false;
  POINT pressAt{};           // the press that dismissed it (screen)
};
TrackResult Track(const TrackRequest& request);
bool Tracking();  // a menu is open in this process

}  // namespace plat::menus

namespace plat::menus {
// The shell's menu bar window class (registered with the pop-up class).
void RegisterMenuBarClass();
// Layout metrics of one pop-up, shared by painting and hit testing.
int ItemHeight();
int SeparatorHeight();
}  // namespace plat::menus

namespace plat::menus {
constexpr char16_t kMenuBarClass[] = u"menu_worker";
struct BarButton {
  std::u16string label;
  UINT command = 0;
  bool enabled = true;
  bool dropDown = false;
  HMENU menu = nullptr;  // the drop-down (a submenu of the bar's menu), or null
};
// Makes the bar window along the bottom of the screen; it owns barMenu (destroyed with it).
HWND CreateMenuBarWindow(HWND parent, std::vector<BarButton> buttons, HMENU barMenu);
int MenuBarHeight();
// Screen rectangle of a button of a bar (false when there is no such bar or button).
bool MenuBarButtonRect(HWND bar, int index, RECT& screen);
}  // namespace plat::menus
