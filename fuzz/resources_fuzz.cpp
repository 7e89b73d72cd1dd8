// The resource readers on damaged .res images, dialog templates and menus.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kernel/resources.h"

// Hands the same bytes to the three resource readers in turn and traps when an entry from Parse
// reaches outside the input; for dialogs and menus the results are not inspected.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  for (const auto& e : plat::resources::Parse(bytes)) {
    if (e.data.data() < data || e.data.data() + e.data.size() > data + size) __builtin_trap();
  }
  plat::resources::DialogTemplate dlg;
  plat::resources::ParseDialog(bytes, dlg);
  std::vector<plat::resources::MenuItem> menu;
  plat::resources::ParseMenu(bytes, menu);
  return 0;
}
