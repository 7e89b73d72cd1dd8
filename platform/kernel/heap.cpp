// The local heap: LocalAlloc and friends over malloc, with a header that remembers the size.
// Big blocks (a document's text) get their own mapping: huge pages, faulted in by several threads,
// and handed back to the system whole when freed.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "kernel/heap.h"
#include "kernel/parallel.h"

namespace {

// Every block starts with this header; the caller's bytes follow it (16-byte aligned).
struct Header {
  uint64_t magic;  // kLive while the block is allocated
  uint64_t size;   // the size the caller asked for
};
constexpr uint64_t kLive = 0x51554C4C48454150ull;
constexpr uint64_t kLiveMapped = 0x51554C4C4D415050ull;  // kLive, in a mapping of its own
constexpr uint64_t kFreed = 0x46524545444C4B21ull;
// From this size on a block is a mapping of its own. A mapped block starts with its mapping's
// length, then (16 bytes on) its Header, then the caller's bytes.
constexpr SIZE_T kMapMin = SIZE_T(1) << 20;
constexpr SIZE_T kMapPrefix = 16;
// From this size on a new mapping is faulted in up front, by several threads.
constexpr SIZE_T kPopulateMin = SIZE_T(16) << 20;
// Larger requests fail cleanly rather than trusting overcommit.
constexpr SIZE_T kMaxBlock = SIZE_T(1) << 40;
std::atomic<SIZE_T> g_largest{kMaxBlock};

// Every live block, so that a stale or foreign pointer is refused without being touched.
struct Live {
  std::mutex lock;
  std::unordered_set<const void*> blocks;
};

Live& TheLive() {
  static Live* l = new Live;  // blocks may be freed from static destructors
  return *l;
}

void Remember(const void* p) {
  Live& l = TheLive();
  std::lock_guard<std::mutex> g(l.lock);
  l.blocks.insert(p);
}

void Forget(const void* p) {
  Live& l = TheLive();
  std::lock_guard<std::mutex> g(l.lock);
  l.blocks.erase(p);
}

Header* HeaderOf(HLOCAL h) {
  if (!h) return nullptr;
  Live& l = TheLive();
  std::lock_guard<std::mutex> g(l.lock);
  if (!l.blocks.count(h)) return nullptr;
  Header* hd = static_cast<Header*>(h) - 1;
  return (hd->magic == kLive || hd->magic == kLiveMapped) ? hd : nullptr;
}

SIZE_T PageRound(SIZE_T n) {
  static const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

uint64_t& MapLength(Header* h) { return *reinterpret_cast<uint64_t*>(reinterpret_cast<uint8_t*>(h) - kMapPrefix); }

// Faults the range in now: fresh pages cost the kernel a clear each, and that is the bulk of
// loading a large file; spread over a few cores it stops being the bottleneck.
void Populate(uint8_t* base, SIZE_T length) {
#ifdef MADV_HUGEPAGE
  madvise(base, length, MADV_HUGEPAGE);
#endif
  if (length >= kPopulateMin) plat::kernel::PopulateMapping(base, length);
}

// A block in its own mapping; fresh mappings read as zero, so LMEM_ZEROINIT costs nothing.
Header* MapBlock(SIZE_T uBytes) {
  SIZE_T length = PageRound(kMapPrefix + sizeof(Header) + uBytes);
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  Populate(static_cast<uint8_t*>(p), length);
  Header* h = reinterpret_cast<Header*>(static_cast<uint8_t*>(p) + kMapPrefix);
  MapLength(h) = length;
  h->magic = kLiveMapped;
  return h;
}

// Grows or shrinks a mapped block; moves it only when allowed. Null when it cannot.
Header* RemapBlock(Header* h, SIZE_T uBytes, bool mayMove) {
  uint8_t* base = reinterpret_cast<uint8_t*>(h) - kMapPrefix;
  SIZE_T length = PageRound(kMapPrefix + sizeof(Header) + uBytes);
  void* p = mremap(base, MapLength(h), length, mayMove ? MREMAP_MAYMOVE : 0);
  if (p == MAP_FAILED) return nullptr;
  h = reinterpret_cast<Header*>(static_cast<uint8_t*>(p) + kMapPrefix);
  MapLength(h) = length;
  return h;
}

void UnmapBlock(Header* h) {
  uint8_t* base = reinterpret_cast<uint8_t*>(h) - kMapPrefix;
  munmap(base, MapLength(h));
}

}  // namespace

namespace {

std::unordered_set<const void*>& TheLent() {
  static auto* s = new std::unordered_set<const void*>;
  return *s;
}

}  // namespace

bool plat::kernel::LendBlock(const void* p) {
  Live& l = TheLive();
  std::lock_guard<std::mutex> g(l.lock);
  try {
    TheLent().insert(p);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void plat::kernel::RecallBlock(const void* p) {
  Live& l = TheLive();
  std::lock_guard<std::mutex> g(l.lock);
  TheLent().erase(p);
}

LPVOID WINAPI LocalLock(HLOCAL hMem) {
  if (HeaderOf(hMem)) return hMem;
  {
    Live& l = TheLive();
    std::lock_guard<std::mutex> g(l.lock);
    if (hMem && TheLent().count(hMem)) return hMem;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// Every block is fixed: there is no lock count to lower.
BOOL WINAPI LocalUnlock(HLOCAL hMem) {
  if (!HeaderOf(hMem)) {
    Live& l = TheLive();
    std::lock_guard<std::mutex> g(l.lock);
    if (!hMem || !TheLent().count(hMem)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  SetLastError(NO_ERROR);
  return FALSE;
}

SIZE_T plat::kernel::SetLargestBlock(SIZE_T bytes) {
  return g_largest.exchange(std::min(bytes, kMaxBlock));
}

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  if (uFlags & ~static_cast<UINT>(LMEM_MOVEABLE | LMEM_ZEROINIT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (uBytes > g_largest.load(std::memory_order_relaxed)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Header* h;
  if (uBytes >= kMapMin) {
    h = MapBlock(uBytes);
  } else {
    void* p = (uFlags & LMEM_ZEROINIT) ? std::calloc(1, sizeof(Header) + uBytes) : std::malloc(sizeof(Header) + uBytes);
    h = static_cast<Header*>(p);
    if (h) h->magic = kLive;
  }
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  h->size = uBytes;
  Remember(h + 1);
  return h + 1;
}

HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
  Header* h = HeaderOf(hMem);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (uBytes > g_largest.load(std::memory_order_relaxed)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  SIZE_T old = h->size;
  if (h->magic == kLiveMapped) {
    SIZE_T room = MapLength(h) - kMapPrefix - sizeof(Header);
    if (uBytes > room || PageRound(kMapPrefix + sizeof(Header) + uBytes) < MapLength(h)) {
      Header* moved = RemapBlock(h, uBytes, (uFlags & LMEM_MOVEABLE) != 0);
      if (!moved) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      if (moved != h) {
        Forget(hMem);
        Remember(moved + 1);
      }
      h = moved;
    }
    // Bytes beyond the old size may hold what an earlier, larger size left there.
    if ((uFlags & LMEM_ZEROINIT) && uBytes > old) std::memset(reinterpret_cast<uint8_t*>(h + 1) + old, 0, uBytes - old);
    h->size = uBytes;
    return h + 1;
  }
  SIZE_T room = malloc_usable_size(h) - sizeof(Header);
  if (uBytes <= room) {
    // Fits where it is.
    if ((uFlags & LMEM_ZEROINIT) && uBytes > old) std::memset(reinterpret_cast<uint8_t*>(h + 1) + old, 0, uBytes - old);
    h->size = uBytes;
    return hMem;
  }
  if (!(uFlags & LMEM_MOVEABLE)) {
    // A fixed block may not move.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* p = std::realloc(h, sizeof(Header) + uBytes);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Forget(hMem);
  h = static_cast<Header*>(p);
  Remember(h + 1);
  if ((uFlags & LMEM_ZEROINIT) && uBytes > old) std::memset(reinterpret_cast<uint8_t*>(h + 1) + old, 0, uBytes - old);
  h->size = uBytes;
  return h + 1;
}

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  if (!hMem) return nullptr;
  Header* h = HeaderOf(hMem);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return hMem;
  }
  Forget(hMem);
  bool mapped = h->magic == kLiveMapped;
  h->magic = kFreed;
  if (mapped)
    UnmapBlock(h);
  else
    std::free(h);
  return nullptr;
}

SIZE_T WINAPI LocalSize(HLOCAL hMem) {
  Header* h = HeaderOf(hMem);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return h->size;
}
