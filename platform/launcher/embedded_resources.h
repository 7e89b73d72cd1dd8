// The resource image every executable of the build carries: the .res that windres makes,
// placed between these two symbols by resources/CMakeLists.txt.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" const unsigned char quillet_res_start[], quillet_res_end[];

namespace plat::launcher {

inline std::span<const uint8_t> EmbeddedResources() {
  return {quillet_res_start, static_cast<size_t>(quillet_res_end - quillet_res_start)};
}

}  // namespace plat::launcher
