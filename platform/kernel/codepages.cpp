// Code pages: UTF-8 by our own converter, single-byte pages by tables taken from glibc iconv,
// the other pages through iconv itself; Windows' own values where glibc leaves a byte undefined.
// Conversions never fail on bad input: invalid sequences become U+FFFD, characters the target
// cannot hold the default character.
#include <iconv.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "kernel/parallel.h"
#include "kernel/settings.h"
#include "kernel/utf.h"

namespace {

constexpr DWORD kNoUnicodeTranslation = 1113;

UINT Resolve(UINT cp) {
  if (cp == CP_ACP || cp == CP_OEMCP || cp == 3 /* CP_THREAD_ACP */) return plat::settings::AnsiCodePage();
  return cp;
}

std::string IconvName(UINT cp) {
  switch (cp) {
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 20932:
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    case 50220:
    case 50221:
    case 50222: return "ISO-2022-JP";
    case 65000: return "UTF-7";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 10000: return "MACINTOSH";
    default: break;
  }
  if (cp >= 28591 && cp <= 28606) return "ISO-8859-" + std::to_string(cp - 28590);
  return "CP" + std::to_string(cp);
}

// One converter per direction and code page, per thread (iconv descriptors carry state).
struct ConverterCache {
  std::map<std::pair<UINT, bool>, iconv_t> open;
  ~ConverterCache() {
    for (auto& [key, cd] : open)
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

iconv_t Converter(UINT cp, bool toWide) {
  thread_local ConverterCache cache;
  auto key = std::make_pair(cp, toWide);
  auto it = cache.open.find(key);
  if (it == cache.open.end()) {
    std::string name = IconvName(cp);
    iconv_t cd = toWide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
    it = cache.open.emplace(key, cd).first;
  }
  if (it->second != reinterpret_cast<iconv_t>(-1)) iconv(it->second, nullptr, nullptr, nullptr, nullptr);
  return it->second;
}

// Collects bytes into the caller's buffer up to cap, counting all of them.
struct ByteSink {
  uint8_t* out;
  size_t cap;
  size_t n = 0;
  void Put(const uint8_t* p, size_t k) {
    if (out && n < cap) std::memcpy(out + n, p, std::min(k, cap - n));
    n += k;
  }
  // k ASCII bytes as k UTF-16LE units.
  void PutWidened(const uint8_t* p, size_t k) {
    if (out && n < cap) {
      size_t units = std::min(k, (cap - n) / 2);
      uint8_t* o = out + n;
      for (size_t i = 0; i < units; ++i) {
        o[2 * i] = p[i];
        o[2 * i + 1] = 0;
      }
    }
    n += 2 * k;
  }
};

// Index of the first byte at or after i that is not ASCII, or n.
size_t NextNonAscii(const uint8_t* in, size_t i, size_t n) {
#ifdef __SSE2__
  for (; i + 16 <= n; i += 16) {
    int m = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    if (m) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  while (i < n && in[i] < 0x80) ++i;
  return i;
}

// Code pages whose converter maps every ASCII byte to itself and holds no shift state: in
// those an ASCII byte right after an ASCII byte always begins a character (lead bytes of double
// byte characters are never ASCII), so ASCII runs can be widened without iconv.
bool AsciiTransparent(UINT cp, iconv_t cd) {
  switch (cp) {
    case 1200: case 1201: case 50220: case 50221: case 50222: case 65000: return false;
    default: break;
  }
  static std::mutex lock;
  static std::map<UINT, bool> known;
  {
    std::lock_guard<std::mutex> g(lock);
    auto it = known.find(cp);
    if (it != known.end()) return it->second;
  }
  char in[127], out[254 + 8];
  for (int k = 0; k < 127; ++k) in[k] = static_cast<char>(k + 1);
  char* src = in;
  char* dst = out;
  size_t left = sizeof in, room = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  bool same = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) && left == 0 &&
              dst - out == 254;
  for (int k = 0; same && k < 127; ++k) same = out[2 * k] == k + 1 && out[2 * k + 1] == 0;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::lock_guard<std::mutex> g(lock);
  known[cp] = same;
  return same;
}

// Runs iconv over the whole input. onBad(in, left) is called at an input position iconv refuses;
// it emits a replacement and returns how many input bytes to skip.
template <class OnBad>
bool RunIconv(iconv_t cd, const uint8_t* in, size_t n, ByteSink& sink, OnBad onBad) {
  char buf[8192];
  char* src = const_cast<char*>(reinterpret_cast<const char*>(in));
  size_t left = n;
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    sink.Put(reinterpret_cast<uint8_t*>(buf), static_cast<size_t>(dst - buf));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (errno == EILSEQ || errno == EINVAL) {
      size_t skip = onBad(reinterpret_cast<const uint8_t*>(src), left, sink);
      if (skip == 0 || skip > left) skip = left;
      src += skip;
      left -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    return false;
  }
  // Flush any shift state.
  char* dst = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);
  sink.Put(reinterpret_cast<uint8_t*>(buf), static_cast<size_t>(dst - buf));
  return true;
}

// Windows' own values for the bytes of its single-byte pages that glibc leaves undefined (the
// undefined bytes 80-9F of these pages are C1 controls there, handled by rule) and for the single
// bytes of page 932 outside its lead-byte ranges. Each is a character of its own, so files holding
// these bytes load and save back unchanged.
struct ByteUnit {
  uint8_t byte;
  char16_t unit;
};

constexpr ByteUnit k874[] = {{0xDB, 0xF8C1}, {0xDC, 0xF8C2}, {0xDD, 0xF8C3}, {0xDE, 0xF8C4},
                             {0xFC, 0xF8C5}, {0xFD, 0xF8C6}, {0xFE, 0xF8C7}, {0xFF, 0xF8C8}};
constexpr ByteUnit k1253[] = {{0xAA, 0xF8F9}, {0xD2, 0xF8FA}, {0xFF, 0xF8FB}};
constexpr ByteUnit k1255[] = {{0xCA, 0x05BA}, {0xD9, 0xF88D}, {0xDA, 0xF88E}, {0xDB, 0xF88F},
                              {0xDC, 0xF890}, {0xDD, 0xF891}, {0xDE, 0xF892}, {0xDF, 0xF893},
                              {0xFB, 0xF894}, {0xFC, 0xF895}, {0xFF, 0xF896}};
constexpr ByteUnit k1257[] = {{0xA1, 0xF8FC}, {0xA5, 0xF8FD}};
constexpr ByteUnit k932[] = {{0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};

bool IsWindowsSingleBytePage(UINT cp) { return cp == 874 || (cp >= 1250 && cp <= 1258); }

std::span<const ByteUnit> WindowsExtras(UINT cp) {
  switch (cp) {
    case 874: return k874;
    case 1253: return k1253;
    case 1255: return k1255;
    case 1257: return k1257;
    case 932: return k932;
    default: return {};
  }
}

constexpr char16_t kNoChar = 0xFFFF;  // U+FFFF is in no code page
constexpr uint16_t kNoByte = 0xFFFF;

// A single-byte page as two tables, so that converting is a lookup per character. glibc's
// converters for some of these pages combine letters with the accents after them (1255, 1258),
// which would change the bytes of a file on its way back; the tables keep one byte one character.
// Invariant: toByte[toWide[b]] == b for every defined b.
struct SingleByteTable {
  char16_t toWide[256];
  std::vector<uint16_t> toByte = std::vector<uint16_t>(65536, kNoByte);
  bool asciiSame = true;     // bytes 00-7F are U+0000-U+007F
  bool hasUndefined = false; // some byte has no character
};

// Builds the table from glibc's converter, one byte at a time; nothing when the page is not
// single-byte (a byte that starts a longer sequence, or shift state).
std::unique_ptr<SingleByteTable> BuildSingleByte(UINT cp) {
  switch (cp) {
    case 1200: case 1201: case 50220: case 50221: case 50222: case 65000: return nullptr;
    default: break;
  }
  iconv_t cd = iconv_open("UTF-16LE", IconvName(cp).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  auto table = std::make_unique<SingleByteTable>();
  bool single = true;
  for (int b = 0; b < 256 && single; ++b) {
    char in = static_cast<char>(b);
    char out[16];
    char* src = &in;
    char* dst = out;
    size_t left = 1, room = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &src, &left, &dst, &room);
    table->toWide[b] = kNoChar;
    if (r == static_cast<size_t>(-1)) {
      if (errno != EILSEQ) single = false;
      continue;
    }
    iconv(cd, nullptr, nullptr, &dst, &room);  // a letter held back for a following accent
    if (dst - out != 2) {
      single = false;
      continue;
    }
    char16_t u = static_cast<char16_t>(static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8));
    if (u >= 0xD800 && u <= 0xDFFF) single = false;
    table->toWide[b] = u;
  }
  iconv_close(cd);
  if (!single) return nullptr;
  if (IsWindowsSingleBytePage(cp)) {
    for (int b = 0x80; b < 0xA0; ++b)
      if (table->toWide[b] == kNoChar) table->toWide[b] = static_cast<char16_t>(b);
    for (const ByteUnit& e : WindowsExtras(cp))
      if (table->toWide[e.byte] == kNoChar) table->toWide[e.byte] = e.unit;
  }
  // The lowest byte wins where two bytes name one character.
  for (int b = 255; b >= 0; --b) {
    if (table->toWide[b] != kNoChar)
      table->toByte[table->toWide[b]] = static_cast<uint16_t>(b);
    else
      table->hasUndefined = true;
    if (b < 0x80 && table->toWide[b] != b) table->asciiSame = false;
  }
  return table;
}

// Bytes [0, n) to n units, ASCII runs widened sixteen at a time. Returns whether a byte had no
// character (it becomes U+FFFD).
bool DecodeSingle(const SingleByteTable& t, const uint8_t* in, size_t n, char16_t* out) {
  bool bad = false;
  size_t i = 0;
  auto one = [&](size_t k) {
    char16_t u = t.toWide[in[k]];
    if (u == kNoChar) {
      bad = true;
      u = 0xFFFD;
    }
    out[k] = u;
  };
#ifdef __SSE2__
  if (t.asciiSame) {
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      if (_mm_movemask_epi8(v) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
        i += 16;
        continue;
      }
      for (size_t end = i + 16; i < end; ++i) one(i);
    }
  }
#endif
  for (; i < n; ++i) one(i);
  return bad;
}

// Units [a, b) of in (n units in all) to bytes; counts only when out is null. A character the
// page cannot hold becomes def, a surrogate pair one def.
size_t EncodeSingle(const SingleByteTable& t, const char16_t* in, size_t a, size_t b, size_t n,
                    const std::string& def, uint8_t* out, bool* used) {
  size_t o = 0;
  size_t i = a;
  while (i < b) {
#ifdef __SSE2__
    if (t.asciiSame && i + 8 <= b) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      // All eight units below 0x80.
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                            _mm_setzero_si128())) == 0xFFFF) {
        if (out) _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o), _mm_packus_epi16(v, v));
        o += 8;
        i += 8;
        continue;
      }
    }
#endif
    char16_t c = in[i];
    uint16_t byte = t.toByte[c];
    if (byte != kNoByte) {
      if (out) out[o] = static_cast<uint8_t>(byte);
      ++o;
      ++i;
      continue;
    }
    *used = true;
    if (out) std::memcpy(out + o, def.data(), def.size());
    o += def.size();
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) ++i;
    ++i;
  }
  return o;
}

// The table of a single-byte page, built on first use and kept; nothing for other pages.
const SingleByteTable* SingleByte(UINT cp) {
  static std::mutex lock;
  static std::map<UINT, std::unique_ptr<SingleByteTable>> known;
  std::lock_guard<std::mutex> g(lock);
  auto it = known.find(cp);
  if (it == known.end()) it = known.emplace(cp, BuildSingleByte(cp)).first;
  return it->second.get();
}

// Windows' own character for a byte of a multi-byte page that glibc refuses, or kNoChar.
char16_t ExtraUnit(UINT cp, uint8_t byte) {
  for (const ByteUnit& e : WindowsExtras(cp))
    if (e.byte == byte) return e.unit;
  return kNoChar;
}

int ExtraByte(UINT cp, char16_t unit) {
  for (const ByteUnit& e : WindowsExtras(cp))
    if (e.unit == unit) return e.byte;
  return -1;
}

}  // namespace

UINT WINAPI GetACP(void) { return plat::settings::AnsiCodePage(); }

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (!lpWideCharStr && cchWideChar != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  size_t cap = lpWideCharStr ? static_cast<size_t>(cchWideChar) : 0;
  UINT cp = Resolve(CodePage);
  size_t needed;
  if (cp == CP_UTF8) {
    bool invalid = false;
    needed = plat::utf::Utf8ToUtf16(lpMultiByteStr, n, cap ? lpWideCharStr : nullptr, cap, &invalid);
    if (invalid && (dwFlags & MB_ERR_INVALID_CHARS)) {
      SetLastError(kNoUnicodeTranslation);
      return 0;
    }
  } else if (const SingleByteTable* table = SingleByte(cp)) {
    const auto* in = reinterpret_cast<const uint8_t*>(lpMultiByteStr);
    bool invalid = false;
    if (cap >= n) {
      // One unit per byte: the parts write side by side.
      size_t parts = plat::kernel::ParallelParts(n);
      std::vector<char> bad(parts, 0);
      plat::kernel::ParallelFor(parts, [&](size_t k) {
        size_t a = n * k / parts, b = n * (k + 1) / parts;
        bad[k] = DecodeSingle(*table, in + a, b - a, lpWideCharStr + a);
      });
      for (char b : bad) invalid = invalid || b;
    } else if (cap > 0) {
      std::vector<char16_t> all(n);
      invalid = DecodeSingle(*table, in, n, all.data());
      std::copy(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cap), lpWideCharStr);
    } else if (table->hasUndefined) {
      for (size_t i = 0; i < n && !invalid; ++i) invalid = table->toWide[in[i]] == kNoChar;
    }
    if (invalid && (dwFlags & MB_ERR_INVALID_CHARS)) {
      SetLastError(kNoUnicodeTranslation);
      return 0;
    }
    needed = n;
  } else {
    iconv_t cd = Converter(cp, true);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    ByteSink sink{reinterpret_cast<uint8_t*>(lpWideCharStr), cap * 2};
    bool invalid = false;
    auto onBad = [&](const uint8_t* at, size_t, ByteSink& s) -> size_t {
      char16_t u = ExtraUnit(cp, at[0]);
      if (u == kNoChar) {
        invalid = true;
        u = 0xFFFD;
      }
      const uint8_t unit[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
      s.Put(unit, 2);
      return 1;
    };
    const auto* in = reinterpret_cast<const uint8_t*>(lpMultiByteStr);
    bool ok = true;
    if (n >= 64 && AsciiTransparent(cp, cd)) {
      // ASCII runs widened here; the rest, cut where two ASCII bytes meet, through iconv.
      size_t i = 0;
      while (ok && i < n) {
        size_t j = NextNonAscii(in, i, n);
        sink.PutWidened(in + i, j - i);
        if (j >= n) break;
        size_t k = j + 1;
        while (k < n && !(in[k] < 0x80 && in[k - 1] < 0x80)) ++k;
        ok = RunIconv(cd, in + j, k - j, sink, onBad);
        i = k;
      }
    } else {
      ok = RunIconv(cd, in, n, sink, onBad);
    }
    if (!ok) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (invalid && (dwFlags & MB_ERR_INVALID_CHARS)) {
      SetLastError(kNoUnicodeTranslation);
      return 0;
    }
    needed = sink.n / 2;
  }
  if (needed > INT32_MAX) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (lpWideCharStr && cchWideChar > 0 && needed > cap) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return static_cast<int>(needed);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
  (void)dwFlags;
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (!lpMultiByteStr && cbMultiByte != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // UTF-8 has no default character (every character fits).
  if (CodePage == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (lpUsedDefaultChar) *lpUsedDefaultChar = FALSE;
  size_t n = cchWideChar == -1 ? wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  size_t cap = lpMultiByteStr ? static_cast<size_t>(cbMultiByte) : 0;
  UINT cp = Resolve(CodePage);
  size_t needed;
  if (cp == CP_UTF8) {
    needed = plat::utf::Utf16ToUtf8(lpWideCharStr, n, cap ? lpMultiByteStr : nullptr, cap);
  } else if (const SingleByteTable* table = SingleByte(cp)) {
    std::string def = lpDefaultChar && *lpDefaultChar ? std::string(lpDefaultChar, strnlen(lpDefaultChar, 2)) : "?";
    // Parts counted side by side, then written side by side at their offsets; no cut falls
    // inside a surrogate pair.
    size_t parts = plat::kernel::ParallelParts(n * 2);
    std::vector<size_t> cut(parts + 1), count(parts), at(parts + 1, 0);
    for (size_t k = 0; k <= parts; ++k) {
      size_t c = n * k / parts;
      if (c > 0 && c < n && lpWideCharStr[c] >= 0xDC00 && lpWideCharStr[c] <= 0xDFFF &&
          lpWideCharStr[c - 1] >= 0xD800 && lpWideCharStr[c - 1] <= 0xDBFF)
        ++c;
      cut[k] = std::max(c, k ? cut[k - 1] : 0);
    }
    std::vector<char> used(parts, 0);
    auto* direct = reinterpret_cast<uint8_t*>(lpMultiByteStr);
    // With a one-byte default no part grows, so each can be written at its own unit offset in one
    // pass, then moved down to close the gaps.
    bool inPlace = direct && def.size() == 1 && cap >= n;
    plat::kernel::ParallelFor(parts, [&](size_t k) {
      bool u = false;
      count[k] = EncodeSingle(*table, lpWideCharStr, cut[k], cut[k + 1], n, def, inPlace ? direct + cut[k] : nullptr, &u);
      used[k] = u;
    });
    for (size_t k = 0; k < parts; ++k) at[k + 1] = at[k] + count[k];
    needed = at[parts];
    if (inPlace) {
      for (size_t k = 0; k < parts; ++k)
        if (at[k] != cut[k]) std::memmove(direct + at[k], direct + cut[k], count[k]);
    } else if (lpMultiByteStr && needed <= cap) {
      auto* out = reinterpret_cast<uint8_t*>(lpMultiByteStr);
      plat::kernel::ParallelFor(parts, [&](size_t k) {
        bool u = false;
        EncodeSingle(*table, lpWideCharStr, cut[k], cut[k + 1], n, def, out + at[k], &u);
      });
    } else if (lpMultiByteStr && cap > 0) {
      std::vector<uint8_t> all(needed);
      bool u = false;
      EncodeSingle(*table, lpWideCharStr, 0, n, n, def, all.data(), &u);
      std::memcpy(lpMultiByteStr, all.data(), cap);
    }
    for (char u : used)
      if (u && lpUsedDefaultChar) *lpUsedDefaultChar = TRUE;
  } else {
    iconv_t cd = Converter(cp, false);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    std::string def = lpDefaultChar && *lpDefaultChar ? std::string(lpDefaultChar, strnlen(lpDefaultChar, 2)) : "?";
    ByteSink sink{reinterpret_cast<uint8_t*>(lpMultiByteStr), cap};
    bool ok = RunIconv(cd, reinterpret_cast<const uint8_t*>(lpWideCharStr), n * 2, sink,
                       [&](const uint8_t* at, size_t left, ByteSink& s) -> size_t {
                         int extra = ExtraByte(cp, static_cast<char16_t>(at[0] | (at[1] << 8)));
                         if (extra >= 0) {
                           uint8_t byte = static_cast<uint8_t>(extra);
                           s.Put(&byte, 1);
                           return 2;
                         }
                         if (lpUsedDefaultChar) *lpUsedDefaultChar = TRUE;
                         s.Put(reinterpret_cast<const uint8_t*>(def.data()), def.size());
                         // A whole surrogate pair is one character.
                         if (left >= 4) {
                           uint16_t hi = static_cast<uint16_t>(at[0] | (at[1] << 8));
                           uint16_t lo = static_cast<uint16_t>(at[2] | (at[3] << 8));
                           if (hi >= 0xD800 && hi <= 0xDBFF && lo >= 0xDC00 && lo <= 0xDFFF) return 4;
                         }
                         return 2;
                       });
    if (!ok) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    needed = sink.n;
  }
  if (needed > INT32_MAX) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (lpMultiByteStr && cbMultiByte > 0 && needed > cap) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return static_cast<int>(needed);
}
