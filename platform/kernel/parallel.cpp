// Fork-join over a few long-lived worker threads; see parallel.h. The workers are made once and
// then sleep on a condition variable (no wake-ups while idle): starting and ending threads per
// job would serialise on the address-space lock that the job's page faults also take.
#include "kernel/parallel.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14 and later; older kernels refuse it harmlessly
#endif

namespace plat::kernel {

namespace {

constexpr size_t kMinPartBytes = size_t(4) << 20;
constexpr size_t kMaxParts = 8;

struct Pool {
  std::mutex busy;  // one job at a time; a second caller meanwhile works alone
  std::mutex m;
  std::condition_variable wake, finished;
  // While a job runs: parts [next, parts) are unclaimed, `remaining` are not yet finished.
  const std::function<void(size_t)>* job = nullptr;
  size_t next = 0, parts = 0, remaining = 0;
  size_t workers = 0;
};

Pool* g_pool = nullptr;
std::once_flag g_once;

// A forked child has none of the parent's threads: it starts an empty pool of its own (the old
// one may be locked and is left alone).
void ForkedChild() { g_pool = new Pool; }

Pool& ThePool() {
  std::call_once(g_once, [] {
    g_pool = new Pool;
    pthread_atfork(nullptr, nullptr, ForkedChild);
  });
  return *g_pool;
}

// Claims and runs parts until none is left. Called with the lock held; returns with it held.
void RunParts(Pool& p, std::unique_lock<std::mutex>& lock) {
  while (p.job && p.next < p.parts) {
    size_t i = p.next++;
    const auto* fn = p.job;
    lock.unlock();
    (*fn)(i);
    lock.lock();
    if (--p.remaining == 0) p.finished.notify_all();
  }
}

void Worker(Pool* p) {
  std::unique_lock<std::mutex> lock(p->m);
  for (;;) {
    p->wake.wait(lock, [p] { return p->job && p->next < p->parts; });
    RunParts(*p, lock);
  }
}

}  // namespace

size_t ParallelParts(size_t bytes) {
  static const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  size_t parts = std::min({bytes / kMinPartBytes, kMaxParts, cores});
  return std::max<size_t>(parts, 1);
}

void ParallelFor(size_t parts, const std::function<void(size_t)>& fn) {
  Pool& p = ThePool();
  std::unique_lock<std::mutex> busy(p.busy, std::try_to_lock);
  if (parts <= 1 || !busy.owns_lock()) {
    for (size_t i = 0; i < parts; ++i) fn(i);
    return;
  }
  std::unique_lock<std::mutex> lock(p.m);
  for (; p.workers + 1 < parts; ++p.workers) {
    try {
      std::thread(Worker, &p).detach();
    } catch (const std::system_error&) {
      break;  // the caller and the workers there are share the parts
    }
  }
  p.job = &fn;
  p.next = 0;
  p.parts = parts;
  p.remaining = parts;
  p.wake.notify_all();
  RunParts(p, lock);
  p.finished.wait(lock, [&p] { return p.remaining == 0; });
  p.job = nullptr;
}

void PopulateMapping(void* base, size_t bytes) {
  constexpr size_t kHuge = size_t(2) << 20;
  auto* p = static_cast<uint8_t*>(base);
  size_t parts = ParallelParts(bytes);
  size_t step = (bytes / parts + kHuge - 1) / kHuge * kHuge;
  ParallelFor(parts, [&](size_t i) {
    size_t from = i * step;
    if (from >= bytes) return;
    madvise(p + from, std::min(bytes, from + step) - from, MADV_POPULATE_WRITE);
  });
}

}  // namespace plat::kernel
