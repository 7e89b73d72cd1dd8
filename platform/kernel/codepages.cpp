// Code pages: UTF-8 by our own converter, the ANSI code page and the rest through glibc iconv.
// Conversions never fail on bad input: invalid sequences become U+FFFD, characters the target
// cannot hold the default character.
#include <iconv.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
  } else {
    iconv_t cd = Converter(cp, true);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    ByteSink sink{reinterpret_cast<uint8_t*>(lpWideCharStr), cap * 2};
    bool invalid = false;
    auto onBad = [&](const uint8_t*, size_t, ByteSink& s) -> size_t {
      static const uint8_t fffd[2] = {0xFD, 0xFF};
      invalid = true;
      s.Put(fffd, 2);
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
