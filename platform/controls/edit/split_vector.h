// A gap buffer of trivially copyable elements: inserts and erases near the last edit cost
// the size of the edit, not of the whole array. Allocation failure is reported, never thrown.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace plat::controls::edit {

template <typename T>
class SplitVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SplitVector() = default;
  ~SplitVector() { delete[] data_; }
  SplitVector(const SplitVector&) = delete;
  SplitVector& operator=(const SplitVector&) = delete;

  size_t size() const { return capacity_ - gapLength_; }
  size_t gapLength() const { return gapLength_; }
  size_t capacityBytes() const { return capacity_ * sizeof(T); }

  T operator[](size_t i) const { return i < gapStart_ ? data_[i] : data_[i + gapLength_]; }
  T& ref(size_t i) { return i < gapStart_ ? data_[i] : data_[i + gapLength_]; }

  // Replaces everything with n elements of src and room for `spare` more.
  bool assign(const T* src, size_t n, size_t spare) {
    T* fresh = new (std::nothrow) T[n + spare];
    if (!fresh) return false;
    if (n) std::memcpy(fresh, src, n * sizeof(T));
    delete[] data_;
    data_ = fresh;
    capacity_ = n + spare;
    gapStart_ = n;
    gapLength_ = spare;
    return true;
  }
  // Takes ownership of an array of `capacity` elements whose first n are used.
  void adopt(T* array, size_t n, size_t capacity) {
    delete[] data_;
    data_ = array;
    capacity_ = capacity;
    gapStart_ = n;
    gapLength_ = capacity - n;
  }
  void swap(SplitVector& o) {
    std::swap(data_, o.data_);
    std::swap(capacity_, o.capacity_);
    std::swap(gapStart_, o.gapStart_);
    std::swap(gapLength_, o.gapLength_);
  }
  void clear() {
    delete[] data_;
    data_ = nullptr;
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
    T* fresh = new (std::nothrow) T[used + spare];
    if (!fresh) return false;
    copyOut(0, gapStart_, fresh);
    size_t tail = used - gapStart_;
    if (tail) std::memcpy(fresh + used + spare - tail, data_ + gapStart_ + gapLength_, tail * sizeof(T));
    delete[] data_;
    data_ = fresh;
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
};

}  // namespace plat::controls::edit
