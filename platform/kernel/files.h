// The file calls' knobs for tests.
#pragma once
#include <cstdint>

namespace plat::kernel {

// What the last committed replacement file reserved and what it then held.
struct ReplacementRecord {
  uint64_t reserved = 0;
  uint64_t written = 0;
};
ReplacementRecord LastCommittedReplacement();

}  // namespace plat::kernel
