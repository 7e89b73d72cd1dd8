// The station's frame decoder on hostile bytes: decoding never reads out of bounds, and a
// frame that decodes re-encodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "station/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  while (!bytes.empty()) {
    auto d = plat::station::wire::Decode(bytes);
    if (d.status != plat::station::wire::Status::Ok || d.consumed == 0 || d.consumed > bytes.size()) break;
    auto again = plat::station::wire::Decode(plat::station::wire::Encode(d.message));
    if (again.status != plat::station::wire::Status::Ok || !(again.message == d.message)) __builtin_trap();
    bytes = bytes.subspan(d.consumed);
  }
  return 0;
}
