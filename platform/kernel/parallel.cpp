// Fork-join over a few short-lived threads; see parallel.h.
#include "kernel/parallel.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace plat::kernel {

namespace {
constexpr size_t kMinPartBytes = size_t(4) << 20;
constexpr size_t kMaxParts = 8;
}  // namespace

size_t ParallelParts(size_t bytes) {
  static const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  size_t parts = std::min({bytes / kMinPartBytes, kMaxParts, cores});
  return std::max<size_t>(parts, 1);
}

void ParallelFor(size_t parts, const std::function<void(size_t)>& fn) {
  if (parts <= 1) {
    if (parts == 1) fn(0);
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(parts - 1);
  size_t started = 1;
  for (; started < parts; ++started) {
    try {
      threads.emplace_back(fn, started);
    } catch (const std::system_error&) {
      break;
    }
  }
  fn(0);
  for (size_t i = started; i < parts; ++i) fn(i);
  for (auto& t : threads) t.join();
}

}  // namespace plat::kernel
