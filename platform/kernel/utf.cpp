// UTF-8 <-> UTF-16 with an ASCII fast path: whole documents go through here.
#include "kernel/utf.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "kernel/parallel.h"
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace plat::utf {
namespace {

constexpr uint32_t kInvalid = 0x110000;  // a bad sequence, shown as U+FFFD

inline bool IsCont(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes one non-ASCII sequence at in[i]. Returns the code point (0xFFFD when invalid) and
// advances i past the maximal subpart consumed. With escape, bytes of a bad subpart become
// U+DC80+byte one by one instead.
inline uint32_t DecodeOne(const uint8_t* in, size_t n, size_t& i, bool escape, bool& escaped) {
  escaped = false;
  uint8_t b0 = in[i];
  size_t need;
  uint32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    if (escape) {
      escaped = true;
      return 0xDC00u + b0;
    }
    return kInvalid;
  }
  size_t j = i + 1;
  for (size_t k = 0; k < need; ++k, ++j) {
    if (j >= n) break;
    uint8_t b = in[j];
    if (k == 0 ? (b < lo || b > hi) : !IsCont(b)) break;
    cp = (cp << 6) | (b & 0x3F);
    if (k + 1 == need) {
      i = j + 1;
      return cp;
    }
  }
  if (escape) {
    escaped = true;
    ++i;
    return 0xDC00u + b0;
  }
  i = j;  // the maximal subpart: lead byte and the valid continuations seen
  return kInvalid;
}

// Bytes of in[i..i+16) all ASCII?
inline bool Ascii16(const uint8_t* p) {
#ifdef __SSE2__
  return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0;
#else
  uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 8, 8);
  return ((a | b) & 0x8080808080808080ull) == 0;
#endif
}

// Widens 16 ASCII bytes to 16 units.
inline void Widen16(const uint8_t* p, char16_t* o) {
#ifdef __SSE2__
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i z = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, z));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, z));
#else
  for (int k = 0; k < 16; ++k) o[k] = p[k];
#endif
}

// Units in[i..i+8) all below 0x80?
inline bool Ascii8(const char16_t* p) {
#ifdef __SSE2__
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                          _mm_setzero_si128())) == 0xFFFF;
#else
  uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 4, 8);
  return ((a | b) & 0xFF80FF80FF80FF80ull) == 0;
#endif
}

inline void Narrow8(const char16_t* p, uint8_t* o) {
#ifdef __SSE2__
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
#else
  for (int k = 0; k < 8; ++k) o[k] = static_cast<uint8_t>(p[k]);
#endif
}

// Write is false: count only. Checked: the output may be too small, every store is tested;
// otherwise the caller guarantees room for the whole result.
template <bool Escape, bool Write, bool Checked>
size_t DecodeRun(const uint8_t* in, size_t n, char16_t* out, size_t cap, bool* invalid) {
  size_t i = 0, o = 0;
  auto put = [&](char16_t c) {
    if constexpr (Write) {
      if (!Checked || o < cap) out[o] = c;
    }
    ++o;
  };
  while (i < n) {
    while (i + 16 <= n && Ascii16(in + i)) {
      if constexpr (Write) {
        if (!Checked || o + 16 <= cap) Widen16(in + i, out + o);
        else
          for (int k = 0; k < 16; ++k)
            if (o + k < cap) out[o + k] = in[i + k];
      }
      i += 16;
      o += 16;
    }
    if (i >= n) break;
    uint8_t b = in[i];
    if (b < 0x80) {
      put(b);
      ++i;
      continue;
    }
    bool escaped;
    uint32_t cp = DecodeOne(in, n, i, Escape, escaped);
    if (cp == kInvalid) {
      cp = 0xFFFD;
      if (invalid) *invalid = true;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (cp >> 10)));
      put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
  return o;
}

// Cuts in[0..n) into parts that start where a sequence starts: a byte that is no continuation
// byte always begins one (no sequence, valid or not, swallows it), so the parts decode to
// exactly what the whole decodes to. Returns the part starts followed by n.
std::vector<size_t> CutAtSequences(const uint8_t* in, size_t n, size_t parts) {
  std::vector<size_t> cuts{0};
  for (size_t k = 1; k < parts; ++k) {
    size_t c = std::max(n / parts * k, cuts.back());
    while (c < n && IsCont(in[c])) ++c;
    if (c > cuts.back() && c < n) cuts.push_back(c);
  }
  cuts.push_back(n);
  return cuts;
}

// A large decode on several cores: each part is counted, then (when writing) each part is
// written at the offset the counts before it give. Returns false when the output is too small,
// leaving the caller to write the prefix the plain way.
bool DecodeInParts(const uint8_t* in, size_t n, char16_t* out, size_t cap, size_t* units, bool* invalid) {
  std::vector<size_t> cuts = CutAtSequences(in, n, plat::kernel::ParallelParts(n));
  size_t parts = cuts.size() - 1;
  std::vector<size_t> counts(parts);
  std::atomic<bool> bad{false};
  plat::kernel::ParallelFor(parts, [&](size_t i) {
    bool b = false;
    counts[i] = DecodeRun<false, false, false>(in + cuts[i], cuts[i + 1] - cuts[i], nullptr, 0, &b);
    if (b) bad = true;
  });
  size_t total = 0;
  std::vector<size_t> at(parts);
  for (size_t i = 0; i < parts; ++i) {
    at[i] = total;
    total += counts[i];
  }
  if (invalid && bad) *invalid = true;
  *units = total;
  if (!out) return true;
  if (total > cap) return false;
  plat::kernel::ParallelFor(parts, [&](size_t i) {
    DecodeRun<false, true, false>(in + cuts[i], cuts[i + 1] - cuts[i], out + at[i], counts[i], nullptr);
  });
  return true;
}

constexpr size_t kPartsMin = size_t(8) << 20;

template <bool Escape>
size_t Decode(const char* src, size_t n, char16_t* out, size_t cap, bool* invalid = nullptr) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(src);
  if constexpr (!Escape) {
    size_t units;
    if (n >= kPartsMin && DecodeInParts(in, n, cap ? out : nullptr, cap, &units, invalid)) return units;
  }
  if (!out || cap == 0) return DecodeRun<Escape, false, false>(in, n, nullptr, 0, invalid);
  // Never more units than bytes: with that much room no store needs a test.
  if (cap >= n) return DecodeRun<Escape, true, false>(in, n, out, cap, invalid);
  return DecodeRun<Escape, true, true>(in, n, out, cap, invalid);
}

template <bool Escape, bool Write, bool Checked>
size_t EncodeRun(const char16_t* in, size_t n, uint8_t* out, size_t cap) {
  size_t i = 0, o = 0;
  auto put = [&](uint8_t b) {
    if constexpr (Write) {
      if (!Checked || o < cap) out[o] = b;
    }
    ++o;
  };
  while (i < n) {
    while (i + 8 <= n && Ascii8(in + i)) {
      if constexpr (Write) {
        if (!Checked || o + 8 <= cap) Narrow8(in + i, out + o);
        else
          for (int k = 0; k < 8; ++k)
            if (o + k < cap) out[o + k] = static_cast<uint8_t>(in[i + k]);
      }
      i += 8;
      o += 8;
    }
    if (i >= n) break;
    uint32_t c = in[i++];
    if (c < 0x80) {
      put(static_cast<uint8_t>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i < n && in[i] >= 0xDC00 && in[i] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (Escape && c >= 0xDC80 && c <= 0xDCFF) {
        put(static_cast<uint8_t>(c - 0xDC00));
        continue;
      }
      c = 0xFFFD;
    }
    if (c < 0x800) {
      put(static_cast<uint8_t>(0xC0 | (c >> 6)));
      put(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      put(static_cast<uint8_t>(0xE0 | (c >> 12)));
      put(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
      put(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    } else {
      put(static_cast<uint8_t>(0xF0 | (c >> 18)));
      put(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)));
      put(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
      put(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    }
  }
  return o;
}

// The same for encoding: a unit that is no low surrogate always begins a character.
bool EncodeInParts(const char16_t* in, size_t n, uint8_t* out, size_t cap, size_t* bytes) {
  size_t parts = plat::kernel::ParallelParts(n * 2);
  std::vector<size_t> cuts{0};
  for (size_t k = 1; k < parts; ++k) {
    size_t c = std::max(n / parts * k, cuts.back());
    while (c < n && in[c] >= 0xDC00 && in[c] <= 0xDFFF) ++c;
    if (c > cuts.back() && c < n) cuts.push_back(c);
  }
  cuts.push_back(n);
  parts = cuts.size() - 1;
  std::vector<size_t> counts(parts), at(parts);
  plat::kernel::ParallelFor(parts, [&](size_t i) {
    counts[i] = EncodeRun<false, false, false>(in + cuts[i], cuts[i + 1] - cuts[i], nullptr, 0);
  });
  size_t total = 0;
  for (size_t i = 0; i < parts; ++i) {
    at[i] = total;
    total += counts[i];
  }
  *bytes = total;
  if (!out) return true;
  if (total > cap) return false;
  plat::kernel::ParallelFor(parts, [&](size_t i) {
    EncodeRun<false, true, false>(in + cuts[i], cuts[i + 1] - cuts[i], out + at[i], counts[i]);
  });
  return true;
}

template <bool Escape>
size_t Encode(const char16_t* in, size_t n, char* dst, size_t cap) {
  uint8_t* out = reinterpret_cast<uint8_t*>(dst);
  if constexpr (!Escape) {
    size_t bytes;
    if (n * 2 >= kPartsMin && EncodeInParts(in, n, cap ? out : nullptr, cap, &bytes)) return bytes;
  }
  if (!out || cap == 0) return EncodeRun<Escape, false, false>(in, n, nullptr, 0);
  // At most three bytes per unit.
  if (cap / 3 >= n) return EncodeRun<Escape, true, false>(in, n, out, cap);
  return EncodeRun<Escape, true, true>(in, n, out, cap);
}

}  // namespace

size_t Utf8ToUtf16(const char* in, size_t n, char16_t* out, size_t cap, bool* invalid) {
  return Decode<false>(in, n, out, cap, invalid);
}
size_t Utf16ToUtf8(const char16_t* in, size_t n, char* out, size_t cap) { return Encode<false>(in, n, out, cap); }

std::u16string ToUtf16(std::string_view s) {
  std::u16string r(Decode<false>(s.data(), s.size(), nullptr, 0), u'\0');
  Decode<false>(s.data(), s.size(), r.data(), r.size());
  return r;
}

std::string ToUtf8(std::u16string_view s) {
  std::string r(Encode<false>(s.data(), s.size(), nullptr, 0), '\0');
  Encode<false>(s.data(), s.size(), r.data(), r.size());
  return r;
}

std::u16string PathToUtf16(std::string_view s) {
  std::u16string r(Decode<true>(s.data(), s.size(), nullptr, 0), u'\0');
  Decode<true>(s.data(), s.size(), r.data(), r.size());
  return r;
}

std::string PathToUtf8(std::u16string_view s) {
  std::string r(Encode<true>(s.data(), s.size(), nullptr, 0), '\0');
  Encode<true>(s.data(), s.size(), r.data(), r.size());
  return r;
}

}  // namespace plat::utf
