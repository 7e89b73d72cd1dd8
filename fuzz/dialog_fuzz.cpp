// The dialog template and menu readers on damaged resource data: no read outside the bytes
// given, and a template that parses keeps the item count it declares.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "kernel/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read one byte past the end is caught.
  std::vector<uint8_t> copy(data, data + size);
  std::span<const uint8_t> bytes(copy.data(), copy.size());
  plat::resources::DialogTemplate dlg;
  if (plat::resources::ParseDialog(bytes, dlg)) {
    // The 16-bit item count: offset 8 of a DLGTEMPLATE, 16 of the extended form.
    bool ex = size >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF;
    size_t at = ex ? 16 : 8;
    if (size < at + 10) __builtin_trap();
    uint16_t count;
    std::memcpy(&count, data + at, 2);
    if (dlg.items.size() != count) __builtin_trap();
  }
  std::vector<plat::resources::MenuItem> menu;
  plat::resources::ParseMenu(bytes, menu);
  return 0;
}
