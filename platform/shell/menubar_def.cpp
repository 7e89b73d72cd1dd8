// Reads the menu-bar definition rows.
#include "shell/menubar_def.h"

namespace plat::shell {

namespace {
// Decodes the little-endian menu-bar resource into a MenuBarDef. U16 checks no bounds, so
// ParseMenuBarDef has to prove the size before each group of reads.
uint16_t U16(std::span<const uint8_t> d, size_t at) {
  return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}
}  // namespace

std::optional<MenuBarDef> ParseMenuBarDef(std::span<const uint8_t> data) {
  if (data.size() < 4) return std::nullopt;
  MenuBarDef def;
  def.menuId = U16(data, 0);
  size_t count = U16(data, 2);
  if (data.size() < 4 + count * 14) return std::nullopt;
  for (size_t i = 0; i < count; ++i) {
    size_t at = 4 + i * 14;
    MenuBarButton b;
    b.image = static_cast<int16_t>(U16(data, at));
    b.command = U16(data, at + 2);
    b.state = U16(data, at + 4);
    b.style = U16(data, at + 6);
    b.labelId = U16(data, at + 8);
    // Bytes 10 and 11 of the row are skipped; the drop index is the last pair of its 14.
    b.dropIndex = U16(data, at + 12);
    def.buttons.push_back(b);
  }
  return def;
}

}  // namespace plat::shell
