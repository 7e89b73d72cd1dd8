// The 16-bit string routines and case folding the application uses (WCHAR is char16_t).
#include "kernel/strings.h"

#include <windows.h>

#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Case pairs beyond ASCII, unit by unit: Latin-1, Latin Extended-A, Greek, Cyrillic, full-width.
char16_t Lower(char16_t c) {
  // Within ASCII the small letter lies 32 above its capital: u'A' (0x41) gives 0x61.
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  // 0xD7 is the multiplication sign; adding 32 would turn it into 0xF7, the division sign.
  if (c >= 0xC0 && c <= 0xDE) return c == 0xD7 ? c : static_cast<char16_t>(c + 32);
  if (c < 0x100) return c;
  // The capital of 0xFF lies outside Latin-1, so this pair is handled apart from the ranges.
  if (c == 0x178) return 0xFF;
  if (c <= 0x17F) {
    // Capitals are even in these runs, with the small letter right after: 0x100 gives 0x101, and
    // 0x101 stays.
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
      return (c & 1) ? c : static_cast<char16_t>(c + 1);
    // Here the parity flips and capitals are odd: 0x139 gives 0x13A. Units between the runs, such
    // as 0x138 and 0x149, come back unchanged.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
    return c;
  }
  if (c >= 0x370 && c <= 0x3FF) {
    // 0x3A2 is unassigned; without the exclusion it would become 0x3C2, the final sigma.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);
    if (c == 0x386) return 0x3AC;
    // The accented capitals lie at other distances from their small letters, so they get their own
    // offsets: 0x388 + 37 = 0x3AD.
    if (c >= 0x388 && c <= 0x38A) return static_cast<char16_t>(c + 37);
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return static_cast<char16_t>(c + 63);
    return c;
  }
  if (c >= 0x400 && c <= 0x52F) {
    if (c <= 0x40F) return static_cast<char16_t>(c + 80);
    if (c <= 0x42F) return static_cast<char16_t>(c + 32);
    if (c <= 0x45F) return c;
    // The gap from 0x482 to 0x489 holds a sign and combining marks, which have no case.
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
      return (c & 1) ? c : static_cast<char16_t>(c + 1);
    if (c == 0x4C0) return 0x4CF;
    // Capitals are odd in this run, because 0x4C0 pairs with 0x4CF rather than with its neighbour.
    if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
    return c;
  }
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 32);
  return c;
}

// Undoes Lower block by block with the same ranges shifted to the small letters. Units without a
// pair in these blocks come back unchanged.
char16_t Upper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xE0 && c <= 0xFE) return c == 0xF7 ? c : static_cast<char16_t>(c - 32);
  if (c == 0xFF) return 0x178;
  if (c < 0x100) return c;
  if (c <= 0x17F) {
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
      return (c & 1) ? static_cast<char16_t>(c - 1) : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : static_cast<char16_t>(c - 1);
    return c;
  }
  if (c >= 0x370 && c <= 0x3FF) {
    // Must come before the range below, which would turn 0x3C2 into the unassigned 0x3A2. Both
    // sigmas thus share one capital.
    if (c == 0x3C2) return 0x3A3;  // final sigma
    if (c >= 0x3B1 && c <= 0x3CB) return static_cast<char16_t>(c - 32);
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return static_cast<char16_t>(c - 37);
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return static_cast<char16_t>(c - 63);
    return c;
  }
  if (c >= 0x400 && c <= 0x52F) {
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
    if (c < 0x460) return c;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
      return (c & 1) ? static_cast<char16_t>(c - 1) : c;
    if (c == 0x4CF) return 0x4C0;
    if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c : static_cast<char16_t>(c - 1);
    return c;
  }
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 32);
  return c;
}

// Stands in for a null string, so the comparison loops can read a terminator at once.
const WCHAR kEmpty[1] = {0};
inline const WCHAR* Safe(const WCHAR* s) { return s ? s : kEmpty; }

// The form compared without case: final sigma meets sigma through its capital. One table for
// all 65536 units, since searches without case compare at every position of a document.
struct FoldTable {
  char16_t unit[65536];
  FoldTable() {
    // Upper runs first so that 0x3C2 becomes 0x3A3 and then 0x3C3, the ordinary small sigma. The
    // counter is wider than 16 bits because a char16_t would wrap to 0 and never end the loop.
    for (uint32_t c = 0; c < 65536; ++c) unit[c] = Lower(Upper(static_cast<char16_t>(c)));
  }
};

inline char16_t Fold(char16_t c) {
  // Built on the first call and kept for the life of the process; the language makes this
  // initialisation safe between threads.
  static const FoldTable table;
  return table.unit[c];
}

}  // namespace

namespace plat::kernel {

char16_t UpperCase(char16_t c) { return Upper(c); }
char16_t FoldCase(char16_t c) { return Fold(c); }

// Folding maps one unit to one unit, so different lengths settle the answer early. Zero units
// inside the views are compared like others.
bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

}  // namespace plat::kernel

// Uses Lower directly, not the fold: a final sigma stays 0x3C2 here, while FoldCase gives 0x3C3.
WCHAR towlower(WCHAR c) { return Lower(c); }
WCHAR towupper(WCHAR c) { return Upper(c); }

// The block scan reads past the terminator within its block; the address sanitizer (gcc's
// macro, clang's feature) would report that, so it gets the plain scan.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLET_PLAIN_WCSLEN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLET_PLAIN_WCSLEN 1
#endif
#endif

size_t wcslen(const WCHAR* s) {
  if (!s) return 0;
  const WCHAR* p = s;
#if defined(__SSE2__) && !defined(QUILLET_PLAIN_WCSLEN)
  // Whole documents pass through here (a conversion of -1 units): aligned 16-byte blocks never
  // cross into a page the string does not reach.
  if ((reinterpret_cast<uintptr_t>(p) & 1) == 0) {
    // Steps unit by unit up to a 16-byte boundary, which the aligned load needs. An odd address
    // could never reach one in two-byte steps, hence the test above.
    while ((reinterpret_cast<uintptr_t>(p) & 15) != 0) {
      if (!*p) return static_cast<size_t>(p - s);
      ++p;
    }
    const __m128i zero = _mm_setzero_si128();
    for (;;) {
      __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
      // A zero unit sets two mask bits, so the lowest set bit is halved: a terminator at unit 3
      // sets bits 6 and 7, and 6 / 2 = 3.
      int m = _mm_movemask_epi8(_mm_cmpeq_epi16(v, zero));
      if (m) return static_cast<size_t>(p - s) + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(m))) / 2;
      p += 8;
    }
  }
#endif
  while (*p) ++p;
  return static_cast<size_t>(p - s);
}

WCHAR* wcscpy(WCHAR* d, const WCHAR* s) {
  WCHAR* r = d;
  while ((*d++ = *s++) != 0) {
  }
  return r;
}

// Pads with zeros up to n, but writes no terminator when s has n or more units: with n = 3, "a"
// gives a, 0, 0 and "abcd" gives a, b, c.
WCHAR* wcsncpy(WCHAR* d, const WCHAR* s, size_t n) {
  size_t i = 0;
  for (; i < n && s[i]; ++i) d[i] = s[i];
  for (; i < n; ++i) d[i] = 0;
  return d;
}

WCHAR* wcscat(WCHAR* d, const WCHAR* s) {
  wcscpy(d + wcslen(d), s);
  return d;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
  a = Safe(a);
  b = Safe(b);
  for (;; ++a, ++b) {
    // Orders by unsigned unit value, not by language. Past this test both units are equal, so
    // checking one for zero covers both strings.
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n) {
  a = Safe(a);
  b = Safe(b);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (!a[i]) return 0;
  }
  return 0;
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
  a = Safe(a);
  b = Safe(b);
  for (;; ++a, ++b) {
    // Order follows the folded, small forms: '_' (0x5F) sorts before 'A', which is compared as
    // 0x61.
    char16_t x = Fold(*a), y = Fold(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n) {
  a = Safe(a);
  b = Safe(b);
  for (size_t i = 0; i < n; ++i) {
    char16_t x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
  return 0;
}

WCHAR* wcschr(const WCHAR* s, WCHAR c) {
  if (!s) return nullptr;
  for (;; ++s) {
    // Tested before the terminator, so searching for 0 returns the end of the string rather than
    // null.
    if (*s == c) return const_cast<WCHAR*>(s);
    if (!*s) return nullptr;
  }
}

WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
  const WCHAR* found = nullptr;
  if (!s) return nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return const_cast<WCHAR*>(found);
  }
}

// The lstr forms tolerate null pointers, as on the device; so do the comparisons and searches
// above (a null string compares as an empty one).
int WINAPI lstrlenW(LPCWSTR s) { return static_cast<int>(wcslen(s)); }

LPWSTR WINAPI lstrcpyW(LPWSTR d, LPCWSTR s) {
  if (!d) return nullptr;
  return wcscpy(d, Safe(s));
}

// n counts the terminator: with n = 4, "hello" is cut to "hel" plus the zero. With n of 0 or less
// nothing is written, not even a terminator.
LPWSTR WINAPI lstrcpynW(LPWSTR d, LPCWSTR s, int n) {
  if (!d || n <= 0) return d;
  s = Safe(s);
  int i = 0;
  for (; i < n - 1 && s[i]; ++i) d[i] = s[i];
  d[i] = 0;
  return d;
}

LPWSTR WINAPI lstrcatW(LPWSTR d, LPCWSTR s) {
  if (!d) return nullptr;
  return wcscat(d, Safe(s));
}

int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) { return wcscmp(Safe(a), Safe(b)); }
int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) { return _wcsicmp(Safe(a), Safe(b)); }
