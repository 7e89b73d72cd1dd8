// wsprintfW and _snwprintf: the device's formatting of 16-bit strings.
#include <windows.h>

#include <cstdarg>
#include <cstdint>

namespace {

// Collects output up to cap units (the terminator is the caller's); counts everything.
struct Sink {
  WCHAR* out;
  size_t cap;
  size_t n = 0;
  // Units past cap are dropped but still counted, so n can exceed cap and the caller can tell that
  // text was cut. With cap 4, "abcdef" stores "abcd" and leaves n at 6.
  void Put(char16_t c) {
    if (n < cap) out[n] = c;
    ++n;
  }
  void Fill(char16_t c, int count) {
    for (int i = 0; i < count; ++i) Put(c);
  }
};

// The flags, width and precision of one conversion. A precision of -1 means none was given, which
// differs from 0: zero shortens a string to nothing and prints the number 0 with no digits.
struct Conversion {
  bool left = false, zero = false, plus = false, space = false, alt = false;
  int width = 0;
  int precision = -1;
};

// Pads prefix plus body to the width; longer text is never cut. The prefix stays separate so that
// zeros can go between it and the digits: "-" and "42" in width 6 give "-00042" zero-padded, but "
// -42" with blanks. Left alignment is tested first, so it overrides the zero flag.
void PutPadded(Sink& s, const Conversion& sp, const char16_t* body, int len, const char16_t* prefix, int plen,
               bool numeric) {
  int total = len + plen;
  int pad = sp.width > total ? sp.width - total : 0;
  if (sp.left) {
    for (int i = 0; i < plen; ++i) s.Put(prefix[i]);
    for (int i = 0; i < len; ++i) s.Put(body[i]);
    s.Fill(u' ', pad);
  } else if (sp.zero && numeric && sp.precision < 0) {
    for (int i = 0; i < plen; ++i) s.Put(prefix[i]);
    s.Fill(u'0', pad);
    for (int i = 0; i < len; ++i) s.Put(body[i]);
  } else {
    s.Fill(u' ', pad);
    for (int i = 0; i < plen; ++i) s.Put(prefix[i]);
    for (int i = 0; i < len; ++i) s.Put(body[i]);
  }
}

void PutNumber(Sink& s, const Conversion& sp, uint64_t v, bool negative, unsigned base, bool upper, bool isSigned,
               const char16_t* forcedPrefix = nullptr) {
  char16_t digits[80];
  int len = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Zero with an explicit precision of 0 yields no digits, leaving just the prefix and padding.
  if (!(v == 0 && sp.precision == 0)) {
    do {
      // Digits come out lowest first. Precision zeros are therefore appended at the end, and the
      // reversal below brings them to the front.
      digits[len++] = static_cast<char16_t>(set[v % base]);
      v /= base;
    } while (v);
  }
  // The limit of 64 keeps the zeros inside the 80-unit arrays; a 64-bit value needs at most 22
  // digits itself, in octal. A precision of -1 adds none.
  int prec = sp.precision > 64 ? 64 : sp.precision;
  while (len < prec) digits[len++] = u'0';
  char16_t body[80];
  for (int i = 0; i < len; ++i) body[i] = digits[len - 1 - i];
  char16_t prefix[3];
  int plen = 0;
  if (forcedPrefix) {
    while (forcedPrefix[plen]) prefix[plen] = forcedPrefix[plen], ++plen;
  } else if (isSigned) {
    if (negative)
      prefix[plen++] = u'-';
    else if (sp.plus)
      prefix[plen++] = u'+';
    else if (sp.space)
      prefix[plen++] = u' ';
  }
  PutPadded(s, sp, body, len, prefix, plen, true);
}

// Arguments are taken strictly in format order: a starred width, then a starred precision, then
// the value. Each must be read with its right size, or the later ones go wrong.
void Format(Sink& s, const WCHAR* f, va_list ap) {
  if (!f) return;
  while (*f) {
    if (*f != u'%') {
      s.Put(*f++);
      continue;
    }
    // Kept so that an unfinished or unknown conversion can be written out verbatim.
    const WCHAR* start = f++;
    Conversion sp;
    for (;; ++f) {
      if (*f == u'-')
        sp.left = true;
      else if (*f == u'0')
        sp.zero = true;
      else if (*f == u'+')
        sp.plus = true;
      else if (*f == u' ')
        sp.space = true;
      else if (*f == u'#')
        sp.alt = true;
      else
        break;
    }
    if (*f == u'*') {
      int w = va_arg(ap, int);
      if (w < 0) {
        sp.left = true;
        // Negating INT32_MIN would overflow an int, so that width counts as 0.
        w = w == INT32_MIN ? 0 : -w;
      }
      sp.width = w;
      ++f;
    } else {
      while (*f >= u'0' && *f <= u'9') {
        // Once the width reaches 100000, further digits are skipped but still consumed, so it
        // stays below 1000000 and cannot overflow.
        if (sp.width < 100000) sp.width = sp.width * 10 + (*f - u'0');
        ++f;
      }
    }
    if (*f == u'.') {
      ++f;
      // A dot without digits means precision 0.
      sp.precision = 0;
      if (*f == u'*') {
        int p = va_arg(ap, int);
        sp.precision = p < 0 ? -1 : p;
        ++f;
      } else {
        while (*f >= u'0' && *f <= u'9') {
          if (sp.precision < 100000) sp.precision = sp.precision * 10 + (*f - u'0');
          ++f;
        }
      }
    }
    // Sizes: l and h are 32-bit as on the device; ll and I64 are 64-bit; hs/S is a narrow string.
    int size = 0;  // 0 int, 1 long (32-bit), 2 64-bit, -1 short/narrow
    if (*f == u'l') {
      ++f;
      size = 1;
      if (*f == u'l') {
        ++f;
        size = 2;
      }
    } else if (*f == u'h') {
      ++f;
      size = -1;
    } else if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') {
      f += 3;
      size = 2;
    }
    WCHAR conv = *f;
    if (!conv) {
      // The format ended inside a conversion: "50%" prints as "50%".
      for (const WCHAR* p = start; p < f; ++p) s.Put(*p);
      return;
    }
    ++f;
    switch (conv) {
      case u'%':
        s.Put(u'%');
        break;
      case u'c': {
        char16_t c = static_cast<char16_t>(va_arg(ap, int));
        PutPadded(s, sp, &c, 1, nullptr, 0, false);
        break;
      }
      case u'C': {
        char16_t c = static_cast<unsigned char>(va_arg(ap, int));
        PutPadded(s, sp, &c, 1, nullptr, 0, false);
        break;
      }
      case u's':
      case u'S': {
        bool narrow = (conv == u'S' && size != 1) || (conv == u's' && size == -1);
        if (narrow) {
          const char* str = va_arg(ap, const char*);
          if (!str) str = "(null)";
          int len = 0;
          while (str[len] && (sp.precision < 0 || len < sp.precision)) ++len;
          // Narrow text is taken byte for byte (ASCII in practice).
          int pad = sp.width > len ? sp.width - len : 0;
          if (!sp.left) s.Fill(u' ', pad);
          // The cast prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
          for (int i = 0; i < len; ++i) s.Put(static_cast<unsigned char>(str[i]));
          if (sp.left) s.Fill(u' ', pad);
        } else {
          const WCHAR* str = va_arg(ap, const WCHAR*);
          if (!str) str = u"(null)";
          int len = 0;
          while (str[len] && (sp.precision < 0 || len < sp.precision)) ++len;
          PutPadded(s, sp, str, len, nullptr, 0, false);
        }
        break;
      }
      case u'd':
      case u'i': {
        int64_t v = size == 2 ? va_arg(ap, long long) : static_cast<int64_t>(va_arg(ap, int));
        // An h size keeps the low 16 bits: 65535 prints as -1 here, but as 65535 with u.
        if (size == -1) v = static_cast<short>(v);
        bool neg = v < 0;
        // Unsigned subtraction gives the magnitude of even the lowest 64-bit value, which has no
        // positive counterpart in int64_t.
        uint64_t mag = neg ? (0 - static_cast<uint64_t>(v)) : static_cast<uint64_t>(v);
        PutNumber(s, sp, mag, neg, 10, false, true);
        break;
      }
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        uint64_t v = size == 2 ? va_arg(ap, unsigned long long) : static_cast<uint64_t>(va_arg(ap, unsigned));
        if (size == -1) v = static_cast<unsigned short>(v);
        unsigned base = conv == u'u' ? 10 : conv == u'o' ? 8 : 16;
        const char16_t* prefix = nullptr;
        if (sp.alt && v != 0 && base == 16) prefix = conv == u'X' ? u"0X" : u"0x";
        if (sp.alt && base == 8) prefix = u"0";
        PutNumber(s, sp, v, false, base, conv == u'X', false, prefix);
        break;
      }
      case u'p': {
        void* p = va_arg(ap, void*);
        Conversion ps = sp;
        // Pointers show at full width, in upper case without a prefix: 0x1A2B with 8-byte pointers
        // gives 0000000000001A2B.
        if (ps.precision < 0) ps.precision = static_cast<int>(sizeof(void*) * 2);
        PutNumber(s, ps, reinterpret_cast<uintptr_t>(p), false, 16, true, false);
        break;
      }
      default:
        // Unknown conversion: shown as written.
        for (const WCHAR* p = start; p < f; ++p) s.Put(*p);
        break;
    }
  }
}

}  // namespace

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The device writes at most 1024 units, terminator included.
  constexpr size_t kMax = 1024;
  Sink s{buffer, kMax - 1};
  va_list ap;
  va_start(ap, format);
  Format(s, format, ap);
  va_end(ap);
  // The count may exceed what was stored; clamping it puts the terminator at index 1023 at the
  // latest.
  size_t n = s.n < kMax - 1 ? s.n : kMax - 1;
  buffer[n] = 0;
  return static_cast<int>(n);
}

int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  if (!buffer && count) return -1;
  Sink s{buffer, count};
  va_list ap;
  va_start(ap, format);
  Format(s, format, ap);
  va_end(ap);
  // With count 4, "abc" is terminated and returns 3, "abcd" fills the buffer without a terminator
  // and returns 4, and "abcde" stores four units, unterminated, and returns -1.
  if (s.n > count) return -1;
  if (s.n < count) buffer[s.n] = 0;
  return static_cast<int>(s.n);
}
