// Gap buffer and lazily shifted line index of the edit control.
#include "controls/edit/text_model.h"

#include "kernel/heap.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat::controls::edit {

namespace {

// Appends to out (base + p) for every line start p in (0, n] of src; `after` is the unit that
// follows src (0 when none). A CR LF pair gives one start, after its LF.
template <typename Emit>
void ScanStarts(const char16_t* src, size_t n, char16_t after, Emit&& emit) {
  size_t i = 0;
  auto one = [&](size_t k) {
    char16_t c = src[k];
    if (c == u'\n') {
      emit(k + 1);
    } else if (c == u'\r') {
      char16_t next = k + 1 < n ? src[k + 1] : after;
      if (next != u'\n') emit(k + 1);
    }
  };
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi16(0x0A), cr = _mm_set1_epi16(0x0D);
  for (; i + 32 <= n; i += 32) {
    const __m128i* p = reinterpret_cast<const __m128i*>(src + i);
    __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1);
    __m128i c = _mm_loadu_si128(p + 2), d = _mm_loadu_si128(p + 3);
    __m128i ma = _mm_or_si128(_mm_cmpeq_epi16(a, lf), _mm_cmpeq_epi16(a, cr));
    __m128i mb = _mm_or_si128(_mm_cmpeq_epi16(b, lf), _mm_cmpeq_epi16(b, cr));
    __m128i mc = _mm_or_si128(_mm_cmpeq_epi16(c, lf), _mm_cmpeq_epi16(c, cr));
    __m128i md = _mm_or_si128(_mm_cmpeq_epi16(d, lf), _mm_cmpeq_epi16(d, cr));
    __m128i any = _mm_or_si128(_mm_or_si128(ma, mb), _mm_or_si128(mc, md));
    if (_mm_movemask_epi8(any) == 0) continue;
    // Two mask bits per unit; take every other one.
    uint64_t bits = uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(ma, mb)))) |
                    (uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(mc, md)))) << 16);
    while (bits) {
      int k = __builtin_ctzll(bits);
      bits &= bits - 1;
      one(i + size_t(k));
    }
  }
#endif
  for (; i < n; ++i) one(i);
}

}  // namespace

TextModel::TextModel() {
  uint32_t zero = 0;
  starts_.assign(&zero, 1, 15);
}

size_t TextModel::lineEnd(size_t line) const {
  size_t end = lineNext(line);
  if (line + 1 < lineCount()) {
    // The next start follows LF, CR LF or CR.
    if (end > 0 && text_[end - 1] == u'\n') {
      --end;
      if (end > 0 && text_[end - 1] == u'\r') --end;
    } else if (end > 0) {
      --end;
    }
  }
  // The last line never holds a line end: one would have started a line after it.
  return end;
}

size_t TextModel::firstStartAtOrAfter(size_t pos) const {
  size_t lo = 0, hi = lineCount();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (lineStart(mid) < pos) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

size_t TextModel::lineFromPos(size_t pos) const {
  // Last line whose start <= pos. Starts may repeat only at the very end (empty last line).
  size_t lo = 0, hi = lineCount();
  while (hi - lo > 1) {
    size_t mid = lo + (hi - lo) / 2;
    if (lineStart(mid) <= pos) lo = mid;
    else hi = mid;
  }
  return lo;
}

std::u16string TextModel::substr(size_t pos, size_t n) const {
  std::u16string s(n, u'\0');
  copy(pos, n, s.data());
  return s;
}

void TextModel::moveStepTo(size_t partition) {
  if (stepLength_ == 0) {
    stepPartition_ = partition;
    return;
  }
  if (partition > stepPartition_) {
    for (size_t i = stepPartition_ + 1; i <= partition; ++i) starts_.ref(i) += stepLength_;
  } else {
    for (size_t i = partition + 1; i <= stepPartition_; ++i) starts_.ref(i) -= stepLength_;
  }
  stepPartition_ = partition;
  if (stepPartition_ + 1 >= starts_.size()) stepLength_ = 0;
}

TextModel::~TextModel() { recallLent(); }

const char16_t* TextModel::lendTerminated() {
  recallLent();
  const char16_t* p = text_.terminated(0);
  if (p && plat::kernel::LendBlock(p)) lent_ = p;
  return lent_;
}

void TextModel::recallLent() {
  if (lent_) plat::kernel::RecallBlock(lent_);
  lent_ = nullptr;
}

bool TextModel::setText(const char16_t* s, size_t n) {
  recallLent();
  if (n > kMaxLength) return false;
  size_t spare = 4096 + n / 128;
  std::vector<uint32_t> found;
  SplitVector<uint32_t> index;
  // A big heap block is taken over copy-on-write, not copied: nothing to write, and the sender
  // still owns its block. Otherwise a buffer that already fits (and is not much larger) is
  // written in place: no fresh pages. A big one of another size has its pages moved to the new
  // size, so that the old text and a copy of the new one are never held at once. A source
  // inside the buffer must stay put.
  char16_t* shared = SplitVector<char16_t>::allocateCopyOf(s, n, n + spare);
  size_t cap = text_.capacity();
  bool inside = text_.holds(s);
  // Pages still shared with an earlier sender are not rewritten: the file would keep its own.
  bool reuse = !shared && !settlePending_ && cap >= n + 1024 && cap <= n + spare + n / 16;
  bool remap = !shared && !settlePending_ && !reuse && !inside && text_.canRemapTo(n + spare);
  try {
    found.push_back(0);
    if (reuse || remap) {
      ScanStarts(s, n, 0, [&](size_t p) { found.push_back(uint32_t(p)); });
    } else {
      char16_t* buf = shared ? shared : SplitVector<char16_t>::allocate(n + spare);
      if (!buf) return false;
      // Copy in blocks and scan each while it is still in the cache; shared pages are scanned
      // where the control holds them.
      constexpr size_t kBlock = 16384;
      try {
        for (size_t at = 0; at < n; at += kBlock) {
          size_t len = std::min(kBlock, n - at);
          if (!shared) std::memcpy(buf + at, s + at, len * sizeof(char16_t));
          char16_t after = at + len < n ? (shared ? buf : s)[at + len] : 0;
          ScanStarts(buf + at, len, after, [&](size_t p) { found.push_back(uint32_t(at + p)); });
        }
      } catch (...) {
        SplitVector<char16_t>::release(buf, n + spare);
        throw;
      }
      if (!index.assign(found.data(), found.size(), 64)) {
        SplitVector<char16_t>::release(buf, n + spare);
        return false;
      }
      text_.adopt(buf, n, n + spare, shared == nullptr);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (reuse || remap) {
    if (!index.assign(found.data(), found.size(), 64)) return false;
    std::vector<uint32_t>().swap(found);
    if (remap && !text_.remapEmpty(n + spare)) return false;
    if (n) std::memmove(text_.reuseFor(n), s, n * sizeof(char16_t));
    else text_.reuseFor(0);
  }
  starts_.swap(index);
  stepPartition_ = starts_.size() - 1;
  stepLength_ = 0;
  lowestChange_ = 0;
  settlePending_ = shared != nullptr;
  return true;
}

bool TextModel::replace(size_t pos, size_t removeLen, const char16_t* s, size_t n) {
  recallLent();
  // Pages still shared with the block the text came from would be copied one by one by the
  // edit while the file kept its own: make them ours first, once the sender has let go.
  if (settlePending_) settlePending_ = !plat::kernel::SettleCopy(text_.rawData());
  size_t len = length();
  if (pos > len || removeLen > len - pos) return false;
  if (len - removeLen + n > kMaxLength || n > kMaxLength) return false;
  if (removeLen == 0 && n == 0) return true;
  // Replacing everything is loading: exact room, no gap sized by the old text.
  if (pos == 0 && removeLen == len && n > 65536) return setText(s, n);
  char16_t before = pos > 0 ? text_[pos - 1] : 0;
  char16_t after = pos + removeLen < len ? text_[pos + removeLen] : 0;

  // New starts in [pos, pos + n] of the new text (never 0).
  std::vector<uint32_t> fresh;
  try {
    if (pos > 0 && (before == u'\n' || (before == u'\r' && (n ? s[0] : after) != u'\n'))) {
      fresh.push_back(uint32_t(pos));
    }
    ScanStarts(s, n, after, [&](size_t p) { fresh.push_back(uint32_t(pos + p)); });
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t first = firstStartAtOrAfter(std::max<size_t>(pos, 1));
  size_t last = firstStartAtOrAfter(pos + removeLen + 1);  // first start beyond the edit
  size_t removed = last - first;
  if (fresh.size() > removed && !starts_.reserveGap(fresh.size() - removed)) return false;

  // Grow only by what the edit adds; after that nothing below can fail.
  if (n > removeLen && !text_.reserveGap(n - removeLen)) return false;
  text_.erase(pos, removeLen);
  text_.insert(pos, s, n);
  if (removeLen > n) text_.shrinkIfSparse();
  lowestChange_ = std::min(lowestChange_, pos);

  moveStepTo(first - 1);
  starts_.erase(first, removed);
  starts_.insert(first, fresh.data(), fresh.size());
  stepPartition_ = first - 1 + fresh.size();
  stepLength_ += uint32_t(n) - uint32_t(removeLen);
  if (stepPartition_ + 1 >= starts_.size()) stepLength_ = 0;
  if (removed > fresh.size()) starts_.shrinkIfSparse();
  return true;
}

std::u16string TextModel::firstLineEnd() const {
  if (lineCount() < 2) return u"\n";
  size_t p = lineStart(1);
  if (text_[p - 1] == u'\r') return u"\r";
  if (p >= 2 && text_[p - 2] == u'\r') return u"\r\n";
  return u"\n";
}

bool TextModel::check(std::string* why) const {
  auto fail = [&](const std::string& m) {
    if (why) *why = m;
    return false;
  };
  std::vector<char16_t> all(length());
  copy(0, length(), all.data());
  std::vector<size_t> expect{0};
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == u'\n' || (all[i] == u'\r' && (i + 1 >= all.size() || all[i + 1] != u'\n'))) {
      expect.push_back(i + 1);
    }
  }
  if (stepPartition_ >= lineCount()) return fail("step partition beyond the index");
  if (expect.size() != lineCount()) {
    return fail("line count " + std::to_string(lineCount()) + " expected " + std::to_string(expect.size()));
  }
  for (size_t i = 0; i < expect.size(); ++i) {
    if (lineStart(i) != expect[i]) {
      return fail("line " + std::to_string(i) + " starts at " + std::to_string(lineStart(i)) + " expected " +
                  std::to_string(expect[i]));
    }
  }
  return true;
}

}  // namespace plat::controls::edit
