// The local heap: LocalAlloc and friends over malloc, with a header that remembers the size.
#include <malloc.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

// Every block starts with this header; the caller's bytes follow it (16-byte aligned).
struct Header {
  uint64_t magic;  // kLive while the block is allocated
  uint64_t size;   // the size the caller asked for
};
constexpr uint64_t kLive = 0x51554C4C48454150ull;
constexpr uint64_t kFreed = 0x46524545444C4B21ull;
// Larger requests fail cleanly rather than trusting overcommit.
constexpr SIZE_T kMaxBlock = SIZE_T(1) << 40;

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
  return hd->magic == kLive ? hd : nullptr;
}

}  // namespace

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  if (uFlags & ~static_cast<UINT>(LMEM_MOVEABLE | LMEM_ZEROINIT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (uBytes > kMaxBlock) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* p = (uFlags & LMEM_ZEROINIT) ? std::calloc(1, sizeof(Header) + uBytes) : std::malloc(sizeof(Header) + uBytes);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Header* h = static_cast<Header*>(p);
  h->magic = kLive;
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
  if (uBytes > kMaxBlock) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  SIZE_T old = h->size;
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
  h->magic = kFreed;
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
