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

// A fresh private mapping of `length` bytes (a multiple of the page size) whose first `bytes`
// read as the heap block starting at p holds them now, sharing the block's pages copy-on-write:
// what either side writes afterwards stays its own. Null when p is not the start of a block
// big enough to live in a memory file, or the block is shorter; the caller copies then. The
// mapping is freed with munmap after ReleaseCopy.
void* MapCopyOnWrite(const void* p, size_t bytes, size_t length);
// Once the block such a mapping came from is freed, makes the shared pages the mapping's own
// (before edits would copy them one by one and hold both): mapped shared in place when no one
// else maps the file and the mapping was never written, else copied. False, doing nothing, while
// the block lives (the caller's next write then stays the mapping's own); true when nothing is
// left to do.
bool SettleCopy(void* region);
// Forgets a mapping from MapCopyOnWrite before it is unmapped; any other pointer is ignored.
void ReleaseCopy(const void* region);

}  // namespace plat::kernel
