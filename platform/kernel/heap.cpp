// The local heap: LocalAlloc and friends over malloc, with a header that remembers the size.
// Big blocks (a document's text) get their own mapping: huge pages, faulted in by several threads,
// and handed back to the system whole when freed. The biggest live in a memory file of their
// own, so that an edit control given the whole text can map the same pages copy-on-write
// instead of copying them.
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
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
// From this size on a block is a mapping of its own. A mapped block's Header is preceded by its
// Prefix; the caller's bytes follow it.
constexpr SIZE_T kMapMin = SIZE_T(1) << 20;
constexpr SIZE_T kMapPrefix = 16;
// From this size on a new mapping is faulted in up front, by several threads.
constexpr SIZE_T kPopulateMin = SIZE_T(16) << 20;
// From this size on a block lives in a memory file, its bytes starting on the second page.
constexpr SIZE_T kFileMin = SIZE_T(16) << 20;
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

struct Prefix {
  uint64_t length;    // of the whole mapping
  int32_t fd;         // the memory file, or -1 for anonymous memory
  uint16_t headerAt;  // the Header's offset from the mapping's start
  uint16_t frozen;    // the file's pages are shared out: the owner maps it privately too
};
static_assert(sizeof(Prefix) == kMapPrefix);

Prefix& PrefixOf(Header* h) { return *reinterpret_cast<Prefix*>(reinterpret_cast<uint8_t*>(h) - kMapPrefix); }
uint64_t& MapLength(Header* h) { return PrefixOf(h).length; }
uint8_t* BaseOf(Header* h) { return reinterpret_cast<uint8_t*>(h) - PrefixOf(h).headerAt; }
SIZE_T MappedLength(Header* h, SIZE_T uBytes) { return PageRound(PrefixOf(h).headerAt + sizeof(Header) + uBytes); }

// Faults the range in now: fresh pages cost the kernel a clear each, and that is the bulk of
// loading a large file; spread over a few cores it stops being the bottleneck.
void Populate(uint8_t* base, SIZE_T length) {
#ifdef MADV_HUGEPAGE
  madvise(base, length, MADV_HUGEPAGE);
#endif
  if (length >= kPopulateMin) plat::kernel::PopulateMapping(base, length);
}

// A block in a memory file of its own, mapped shared until its pages are shared out.
Header* MapFileBlock(SIZE_T uBytes) {
  static const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
  SIZE_T length = PageRound(page + uBytes);
  int fd = memfd_create("quillet-block", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  void* p = ftruncate(fd, off_t(length)) == 0 ? mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (p == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  if (length >= kPopulateMin) plat::kernel::PopulateMapping(p, length);
  Header* h = reinterpret_cast<Header*>(static_cast<uint8_t*>(p) + page - sizeof(Header));
  PrefixOf(h) = Prefix{length, fd, uint16_t(page - sizeof(Header)), 0};
  h->magic = kLiveMapped;
  return h;
}

// A block in its own mapping; fresh mappings read as zero, so LMEM_ZEROINIT costs nothing.
Header* MapBlock(SIZE_T uBytes) {
  if (uBytes >= kFileMin)
    if (Header* h = MapFileBlock(uBytes)) return h;
  SIZE_T length = PageRound(kMapPrefix + sizeof(Header) + uBytes);
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  Populate(static_cast<uint8_t*>(p), length);
  Header* h = reinterpret_cast<Header*>(static_cast<uint8_t*>(p) + kMapPrefix);
  PrefixOf(h) = Prefix{length, -1, uint16_t(kMapPrefix), 0};
  h->magic = kLiveMapped;
  return h;
}

// Grows or shrinks a mapped block; moves it only when allowed. Null when it cannot.
Header* RemapBlock(Header* h, SIZE_T uBytes, bool mayMove) {
  uint8_t* base = BaseOf(h);
  Prefix pre = PrefixOf(h);
  SIZE_T length = MappedLength(h, uBytes);
  // A memory file grows before its mapping; it shrinks after, unless others map its pages.
  if (pre.fd >= 0 && length > pre.length && ftruncate(pre.fd, off_t(length)) != 0) return nullptr;
  void* p = mremap(base, pre.length, length, mayMove ? MREMAP_MAYMOVE : 0);
  if (p == MAP_FAILED) return nullptr;
  if (pre.fd >= 0 && length < pre.length && !pre.frozen && ftruncate(pre.fd, off_t(length)) != 0) {
  }
  h = reinterpret_cast<Header*>(static_cast<uint8_t*>(p) + pre.headerAt);
  MapLength(h) = length;
  return h;
}

void UnmapBlock(Header* h) {
  Prefix pre = PrefixOf(h);
  munmap(BaseOf(h), pre.length);
  if (pre.fd >= 0) close(pre.fd);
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

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14 and later; older kernels refuse it harmlessly
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

// Mappings made by MapCopyOnWrite whose pages still belong to a memory file: their start, and
// the file (a descriptor of their own) with the offset their bytes start at.
struct Copy {
  int fd;
  off_t at;
  size_t bytes;
  bool written;  // the mapping was written while the block still shared the file
};

std::unordered_map<const void*, Copy>& TheCopies() {
  static auto* m = new std::unordered_map<const void*, Copy>;
  return *m;
}

ino_t InodeOf(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

}  // namespace

void* plat::kernel::MapCopyOnWrite(const void* p, size_t bytes, size_t length) {
  static const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
  Live& l = TheLive();
  std::lock_guard<std::mutex> g(l.lock);
  if (!p || !l.blocks.count(p)) return nullptr;
  Header* h = static_cast<Header*>(const_cast<void*>(p)) - 1;
  if (h->magic != kLiveMapped || PrefixOf(h).fd < 0 || bytes > h->size) return nullptr;
  size_t fileBytes = PageRound(bytes);
  if (length < fileBytes || length % page != 0) return nullptr;
  Prefix& pre = PrefixOf(h);
  off_t at = off_t(pre.headerAt + sizeof(Header));
  try {
    TheCopies().reserve(TheCopies().size() + 1);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!pre.frozen) {
    // From here on the file keeps the bytes as they are now: the owner's later writes, like
    // the copy's, go to pages of its own. The same pages stay in place, so nothing moves.
    Prefix kept = pre;
    uint8_t* base = BaseOf(h);
    if (mmap(base, kept.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, kept.fd, 0) == MAP_FAILED)
      return nullptr;
    PrefixOf(h).frozen = 1;
  }
  int fd = dup(pre.fd);
  if (fd < 0) return nullptr;
  void* region = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  if (fileBytes &&
      mmap(region, fileBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, at) == MAP_FAILED) {
    munmap(region, length);
    close(fd);
    return nullptr;
  }
  // Map the shared pages now, read-only, in one batch rather than a fault per page.
  if (fileBytes) madvise(region, fileBytes, MADV_POPULATE_READ);
#ifdef MADV_HUGEPAGE
  if (length > fileBytes) madvise(static_cast<uint8_t*>(region) + fileBytes, length - fileBytes, MADV_HUGEPAGE);
#endif
  TheCopies().emplace(region, Copy{fd, at, fileBytes, false});
  return region;
}

bool plat::kernel::SettleCopy(void* region) {
  Copy copy;
  bool alone = true;
  {
    Live& l = TheLive();
    std::lock_guard<std::mutex> g(l.lock);
    auto it = TheCopies().find(region);
    if (it == TheCopies().end()) return true;
    // While the block it came from lives, its pages are the block's too.
    ino_t ino = InodeOf(it->second.fd);
    for (const void* b : l.blocks) {
      const Header* h = static_cast<const Header*>(b) - 1;
      if (h->magic == kLiveMapped && PrefixOf(const_cast<Header*>(h)).fd >= 0 &&
          InodeOf(PrefixOf(const_cast<Header*>(h)).fd) == ino) {
        it->second.written = true;  // the caller writes next, into pages of the mapping's own
        return false;
      }
    }
    for (const auto& [other, c] : TheCopies())
      if (other != region && InodeOf(c.fd) == ino) alone = false;
    copy = it->second;
    TheCopies().erase(it);
  }
  auto* p = static_cast<uint8_t*>(region);
  size_t fileBytes = copy.bytes;
  // The file is this mapping's alone and holds what it reads: map its pages shared in place, so
  // nothing is copied, and let the file drop the pages around them.
  if (alone && !copy.written && fileBytes &&
      mmap(p, fileBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, copy.fd, copy.at) != MAP_FAILED) {
    struct stat st {};
    if (copy.at > 0) fallocate(copy.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, copy.at);
    off_t end = copy.at + off_t(fileBytes);
    if (fstat(copy.fd, &st) == 0 && st.st_size > end)
      fallocate(copy.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, end, st.st_size - end);
    close(copy.fd);
    return true;
  }
  // Otherwise a few megabytes at a time: the pages become the mapping's own, and the file lets
  // its go.
  constexpr size_t kStep = size_t(4) << 20;
  for (size_t from = 0; from < fileBytes; from += kStep) {
    size_t n = std::min(kStep, fileBytes - from);
    madvise(p + from, n, MADV_POPULATE_WRITE);
    fallocate(copy.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, copy.at + off_t(from), off_t(n));
  }
  close(copy.fd);
  return true;
}

void plat::kernel::ReleaseCopy(const void* region) {
  Live& l = TheLive();
  std::lock_guard<std::mutex> g(l.lock);
  auto it = TheCopies().find(region);
  if (it == TheCopies().end()) return;
  close(it->second.fd);
  TheCopies().erase(it);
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
    SIZE_T room = MapLength(h) - PrefixOf(h).headerAt - sizeof(Header);
    if (uBytes > room || MappedLength(h, uBytes) < MapLength(h)) {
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
