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

// Makes replacement files act as on a file system that cannot reserve space (the writes tell
// when the disk is full); returns the previous setting.
bool SetReservationUnsupported(bool unsupported);

}  // namespace plat::kernel
