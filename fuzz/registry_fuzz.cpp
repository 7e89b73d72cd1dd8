// The registry store reader on any bytes a settings file may hold: a store that parses keeps
// its invariants and survives writing out and reading back unchanged.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kernel/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::registry::Store store;
  if (!plat::registry::ParseStore(std::span<const uint8_t>(data, size), store)) {
    if (!store.keys.empty()) __builtin_trap();  // a damaged store reads as none at all
    return 0;
  }
  if (!store.check()) __builtin_trap();
  std::vector<uint8_t> image = plat::registry::SerializeStore(store);
  plat::registry::Store again;
  if (!plat::registry::ParseStore(image, again)) __builtin_trap();
  if (plat::registry::SerializeStore(again) != image) __builtin_trap();
  return 0;
}
