// A gap buffer of trivially copyable elements: inserts and erases near the last edit cost
// the size of the edit, not of the whole array. Allocation failure is reported, never thrown.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <type_traits>
#include <utility>

#include "kernel/heap.h"
#include "kernel/parallel.h"

namespace plat::controls::edit {

template <typename T>
class SplitVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SplitVector() = default;
  ~SplitVector() { release(data_, capacity_); }

  // Arrays for SplitVector: large ones are mapped directly and asked for huge pages, so
  // holding a big text costs few page faults; null when there is no memory.
  static T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T) / 2) return nullptr;
    size_t bytes = n * sizeof(T);
    if (bytes < kMapped) return new (std::nothrow) T[n];
    void* p = mmap(nullptr, Rounded(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(p, Rounded(bytes), MADV_HUGEPAGE);
#endif
    // The whole array is written at once anyway: fault it in as one batch (huge pages where
    // the kernel has them), on several cores. Kernels without this simply fault on first touch.
    plat::kernel::PopulateMapping(p, Rounded(bytes));
    return static_cast<T*>(p);
  }
  // An array as allocate(capacity) gives, whose first n elements are src's: the pages of a
  // big heap block are shared copy-on-write instead of copied. Null when they cannot be.
  static T* allocateCopyOf(const T* src, size_t n, size_t capacity) {
    if (capacity > SIZE_MAX / sizeof(T) / 2 || n > capacity || capacity * sizeof(T) < kMapped) return nullptr;
    return static_cast<T*>(plat::kernel::MapCopyOnWrite(src, n * sizeof(T), Rounded(capacity * sizeof(T))));
  }
  static void release(T* p, size_t n) {
    if (!p) return;
    if (n * sizeof(T) < kMapped) {
      delete[] p;
    } else {
      plat::kernel::ReleaseCopy(p);
      munmap(p, Rounded(n * sizeof(T)));
    }
  }
  size_t capacity() const { return capacity_; }
  SplitVector(const SplitVector&) = delete;
  SplitVector& operator=(const SplitVector&) = delete;

  size_t size() const { return capacity_ - gapLength_; }
  size_t gapLength() const { return gapLength_; }
  size_t capacityBytes() const { return capacity_ * sizeof(T); }

  T operator[](size_t i) const { return i < gapStart_ ? data_[i] : data_[i + gapLength_]; }
  T& ref(size_t i) { return i < gapStart_ ? data_[i] : data_[i + gapLength_]; }

  // Replaces everything with n elements of src and room for `spare` more.
  bool assign(const T* src, size_t n, size_t spare) {
    T* fresh = allocate(n + spare);
    if (!fresh) return false;
    if (n) std::memcpy(fresh, src, n * sizeof(T));
    release(data_, capacity_);
    data_ = fresh;
    whole_ = true;
    capacity_ = n + spare;
    gapStart_ = n;
    gapLength_ = spare;
    return true;
  }
  // Takes ownership of an array from allocate(capacity) whose first n elements are used.
  // `whole`: the array is one anonymous mapping of its own (from allocate), which the kernel can
  // resize; a copy-on-write mapping of another block's pages is not.
  void adopt(T* array, size_t n, size_t capacity, bool whole = true) {
    release(data_, capacity_);
    data_ = array;
    whole_ = whole;
    capacity_ = capacity;
    gapStart_ = n;
    gapLength_ = capacity - n;
  }
  void swap(SplitVector& o) {
    std::swap(data_, o.data_);
    std::swap(capacity_, o.capacity_);
    std::swap(gapStart_, o.gapStart_);
    std::swap(gapLength_, o.gapLength_);
    std::swap(whole_, o.whole_);
  }
  // Keeps the array but makes the first n elements (written by the caller) the contents.
  T* reuseFor(size_t n) {
    if (n > capacity_) return nullptr;
    gapStart_ = n;
    gapLength_ = capacity_ - n;
    return data_;
  }
  // Resizes a mapped array to `capacity` elements, moving its pages rather than copying them,
  // and drops the contents; false (nothing changed) when either size is not mapped or the
  // kernel refuses. A whole new text then costs its own size, not its size plus the old one.
  bool canRemapTo(size_t capacity) const {
    return data_ && whole_ && capacity_ * sizeof(T) >= kMapped && capacity <= SIZE_MAX / sizeof(T) / 2 &&
           capacity * sizeof(T) >= kMapped;
  }
  bool remapEmpty(size_t capacity) {
    if (!canRemapTo(capacity)) return false;
    size_t oldBytes = Rounded(capacity_ * sizeof(T)), newBytes = Rounded(capacity * sizeof(T));
    if (newBytes != oldBytes) {
      void* p = mremap(data_, oldBytes, newBytes, MREMAP_MAYMOVE);
      if (p == MAP_FAILED) return false;
      data_ = static_cast<T*>(p);
      if (newBytes > oldBytes) plat::kernel::PopulateMapping(reinterpret_cast<char*>(p) + oldBytes, newBytes - oldBytes);
    }
    capacity_ = capacity;
    gapStart_ = 0;
    gapLength_ = capacity;
    return true;
  }
  // Whether p points into the array (a caller's source that must not move under it).
  bool holds(const void* p) const {
    auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(data_);
    return data_ && a >= b && a < b + capacity_ * sizeof(T);
  }
  T* rawData() { return data_; }
  void clear() {
    release(data_, capacity_);
    data_ = nullptr;
    whole_ = true;
    capacity_ = gapStart_ = gapLength_ = 0;
  }

  bool insert(size_t pos, const T* src, size_t n) {
    if (n == 0) return true;
    if (gapLength_ < n && !grow(n)) return false;
    moveGap(pos);
    std::memcpy(data_ + gapStart_, src, n * sizeof(T));
    gapStart_ += n;
    gapLength_ -= n;
    return true;
  }
  bool insertValue(size_t pos, T v) { return insert(pos, &v, 1); }
  // Makes sure n more elements fit without allocating.
  bool reserveGap(size_t n) { return gapLength_ >= n || grow(n); }
  void erase(size_t pos, size_t n) {
    if (n == 0) return;
    if (pos == gapStart_) {
      gapLength_ += n;
    } else if (pos + n == gapStart_) {
      gapStart_ -= n;
      gapLength_ += n;
    } else {
      moveGap(pos);
      gapLength_ += n;
    }
  }
  // Gives back a gap grown far beyond what editing needs (after large deletions).
  void shrinkIfSparse() {
    size_t used = size();
    if (gapLength_ <= 65536 || gapLength_ <= used / 8) return;
    size_t spare = used / 64 + 1024;
    T* fresh = allocate(used + spare);
    if (!fresh) return;  // keeping the larger array is harmless
    copyOut(0, gapStart_, fresh);
    size_t tail = used - gapStart_;
    if (tail) std::memcpy(fresh + used + spare - tail, data_ + gapStart_ + gapLength_, tail * sizeof(T));
    release(data_, capacity_);
    data_ = fresh;
    whole_ = true;
    capacity_ = used + spare;
    gapLength_ = spare;
  }
  // Copies n elements from pos into out (at most two memcpy).
  void copyOut(size_t pos, size_t n, T* out) const {
    if (n == 0) return;
    if (pos + n <= gapStart_) {
      std::memcpy(out, data_ + pos, n * sizeof(T));
    } else if (pos >= gapStart_) {
      std::memcpy(out, data_ + pos + gapLength_, n * sizeof(T));
    } else {
      size_t first = gapStart_ - pos;
      std::memcpy(out, data_ + pos, first * sizeof(T));
      std::memcpy(out + first, data_ + gapStart_ + gapLength_, (n - first) * sizeof(T));
    }
  }
  // All elements in one run followed by `end` (the gap moved behind them); null when there is
  // no room for `end`. Valid until the next change.
  const T* terminated(T end) {
    if (!reserveGap(1)) return nullptr;
    moveGap(size());
    data_[gapStart_] = end;
    return data_;
  }
  // The contiguous run of elements starting at pos (up to the gap or the end).
  const T* run(size_t pos, size_t& n) const {
    if (pos < gapStart_) {
      n = gapStart_ - pos;
      return data_ + pos;
    }
    n = size() - pos;
    return data_ + pos + gapLength_;
  }

 private:
  static constexpr size_t kMapped = size_t(8) << 20;
  static size_t Rounded(size_t bytes) { return (bytes + (size_t(2) << 20) - 1) & ~((size_t(2) << 20) - 1); }

  void moveGap(size_t pos) {
    if (pos == gapStart_) return;
    if (gapLength_ == 0) {
      gapStart_ = pos;
      return;
    }
    if (pos < gapStart_) {
      std::memmove(data_ + pos + gapLength_, data_ + pos, (gapStart_ - pos) * sizeof(T));
    } else {
      std::memmove(data_ + gapStart_, data_ + gapStart_ + gapLength_, (pos - gapStart_) * sizeof(T));
    }
    gapStart_ = pos;
  }
  // Room for n more; growth is a small fraction of the size so spare memory stays bounded.
  bool grow(size_t n) {
    size_t used = size();
    size_t spare = std::max<size_t>(n, std::max<size_t>(used / 32, 1024 / sizeof(T) + 16));
    T* fresh = allocate(used + spare);
    if (!fresh) return false;
    copyOut(0, gapStart_, fresh);
    size_t tail = used - gapStart_;
    if (tail) std::memcpy(fresh + used + spare - tail, data_ + gapStart_ + gapLength_, tail * sizeof(T));
    release(data_, capacity_);
    data_ = fresh;
    whole_ = true;
    capacity_ = used + spare;
    gapLength_ = spare;
    return true;
  }

  // Invariant: elements [0, gapStart_) and [gapStart_ + gapLength_, capacity_) of data_ are the
  // contents in order; gapStart_ + gapLength_ <= capacity_.
  T* data_ = nullptr;
  size_t capacity_ = 0;
  size_t gapStart_ = 0;
  size_t gapLength_ = 0;
  bool whole_ = true;
};

}  // namespace plat::controls::edit
