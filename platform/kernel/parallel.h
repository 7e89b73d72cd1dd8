// Splitting one large memory-bound job (faulting in a block, a big read, a conversion) over a few
// threads: on this machine one core cannot saturate memory, a handful can.
#pragma once
#include <cstddef>
#include <functional>

namespace plat::kernel {

// How many parts a job over `bytes` should be cut into: 1 below a few MB, at most 8.
size_t ParallelParts(size_t bytes);

// Runs fn(0) .. fn(parts - 1) on the calling thread and the pool's workers; returns when all are
// done. While another thread's job runs, or with no workers, the parts run one by one here.
void ParallelFor(size_t parts, const std::function<void(size_t)>& fn);

// Faults a fresh anonymous mapping in now, the parts side by side (each fresh page costs the
// kernel a clear). Best effort: kernels without the request fault on first touch instead.
void PopulateMapping(void* base, size_t bytes);

}  // namespace plat::kernel
