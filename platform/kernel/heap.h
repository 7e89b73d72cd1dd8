// The local heap's knobs for tests.
#pragma once
#include <windows.h>

namespace plat::kernel {

// The largest block LocalAlloc and LocalReAlloc grant (by default far beyond any document);
// returns the previous limit. Tests lower it to meet a request the heap cannot fill.
SIZE_T SetLargestBlock(SIZE_T bytes);

// Lends memory that another part of the platform owns (an edit control's text) to the heap, so
// that LocalLock grants it as a fixed block; LocalFree and LocalReAlloc still refuse it. Every
// lent block is recalled before its owner changes or frees it. False when out of memory.
bool LendBlock(const void* p);
void RecallBlock(const void* p);

}  // namespace plat::kernel
