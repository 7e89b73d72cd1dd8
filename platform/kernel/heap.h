// The local heap's knobs for tests.
#pragma once
#include <windows.h>

namespace plat::kernel {

// The largest block LocalAlloc and LocalReAlloc grant (by default far beyond any document);
// returns the previous limit. Tests lower it to meet a request the heap cannot fill.
SIZE_T SetLargestBlock(SIZE_T bytes);

}  // namespace plat::kernel
