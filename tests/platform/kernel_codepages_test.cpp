// Code-page conversions with the device's semantics: terminators, size queries, small buffers,
// invalid input and characters the target cannot hold.
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "kernel/settings.h"
#include "kernel/utf.h"

namespace {

std::u16string ToWide(UINT cp, const std::string& bytes, int len) {
  int n = MultiByteToWideChar(cp, 0, bytes.data(), len, nullptr, 0);
  if (n <= 0) return u"<fail>";
  std::u16string out(static_cast<size_t>(n), u'#');
  EXPECT_EQ(MultiByteToWideChar(cp, 0, bytes.data(), len, out.data(), n), n);
  return out;
}

std::string ToBytes(UINT cp, const std::u16string& text, int len, BOOL* used = nullptr) {
  int n = WideCharToMultiByte(cp, 0, text.data(), len, nullptr, 0, nullptr, used);
  if (n <= 0) return "<fail>";
  std::string out(static_cast<size_t>(n), '#');
  EXPECT_EQ(WideCharToMultiByte(cp, 0, text.data(), len, out.data(), n, nullptr, used), n);
  return out;
}

}  // namespace

TEST(KernelCodePages, EmptyInput) {
  WCHAR w[4] = {u'#', u'#'};
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", 0, w, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", -1, nullptr, 0), 1);  // just the terminator
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", -1, w, 4), 1);
  EXPECT_EQ(w[0], 0);
  char b[4] = {'#'};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"", -1, b, 4, nullptr, nullptr), 1);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"", 0, b, 4, nullptr, nullptr), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, w, 4), 0);
}

TEST(KernelCodePages, ZeroByteInsideTheText) {
  const std::string data("ab\0cd", 5);
  // Length -1 stops at the zero byte and counts it.
  EXPECT_EQ(ToWide(CP_UTF8, data, -1), std::u16string(u"ab\0", 3));
  // An explicit length goes through it.
  EXPECT_EQ(ToWide(CP_UTF8, data, 5), std::u16string(u"ab\0cd", 5));
  EXPECT_EQ(ToBytes(CP_UTF8, std::u16string(u"ab\0cd", 5), -1), std::string("ab\0", 3));
  EXPECT_EQ(ToBytes(CP_UTF8, std::u16string(u"ab\0cd", 5), 5), data);
}

TEST(KernelCodePages, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string want;
  };
  const Case cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xC3", u"\uFFFD"},                  // cut short at the end
      {"\xE3\x81x", u"\uFFFDx"},            // one replacement for the maximal bad part
      {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xEF\xBF\xBD", u"\uFFFD"},          // a real U+FFFD is not an error
  };
  for (const Case& c : cases) EXPECT_EQ(ToWide(CP_UTF8, c.in, static_cast<int>(c.in.size())), c.want) << c.in;
  WCHAR w[8];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, w, 8), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xEF\xBF\xBD", 3, w, 8), 1);
  // Unpaired surrogates leave as U+FFFD.
  EXPECT_EQ(ToBytes(CP_UTF8, std::u16string(u"a") + char16_t(0xD800) + u"b", 3), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(ToBytes(CP_UTF8, std::u16string(1, char16_t(0xDC00)), 1), "\xEF\xBF\xBD");
}

TEST(KernelCodePages, SizeQueriesAndSmallBuffers) {
  const char* text = "\xE5\xA4\x89\xE6\x9B\xB4x";  // two kanji and x
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 4);
  WCHAR w[3] = {};
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, w, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  WCHAR ok[4];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, ok, 4), 4);
  EXPECT_EQ(std::u16string(ok), u"\u5909\u66f4x");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u5909\u66f4x", -1, nullptr, 0, nullptr, nullptr), 8);
  char b[7];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u5909\u66f4x", -1, b, 7, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // UTF-8 takes no default character.
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"x", -1, b, 7, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(KernelCodePages, AnsiCodePageFollowsTheSetting) {
  plat::settings::Override("QUILLET_ACP", "1252");
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(ToWide(CP_ACP, "caf\xE9 \x80", -1), std::u16string(u"caf\u00E9 \u20AC\0", 7));
  EXPECT_EQ(ToBytes(CP_ACP, u"caf\u00E9 \u20AC", -1), std::string("caf\xE9 \x80\0", 7));
  // A character the target cannot hold: '?' and the flag.
  BOOL used = FALSE;
  EXPECT_EQ(ToBytes(CP_ACP, u"a\u3042b", 3, &used), "a?b");
  EXPECT_TRUE(used);
  used = FALSE;
  EXPECT_EQ(ToBytes(CP_ACP, u"plain", 5, &used), "plain");
  EXPECT_FALSE(used);
  // A surrogate pair is one character: one default character.
  EXPECT_EQ(ToBytes(CP_ACP, u"\U0001F600!", 3, &used), "?!");
  // A caller's own default character.
  char b[8] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"x\u3042", 2, b, 8, "*", &used), 2);
  EXPECT_EQ(std::string(b, 2), "x*");
  // Windows gives 81 a character of its own, so it survives a load and a save.
  EXPECT_EQ(ToWide(CP_ACP, "a\x81z", 3), u"a\u0081z");
  EXPECT_EQ(ToBytes(CP_ACP, u"a\u0081z", 3), "a\x81z");
  // Bytes the code page leaves undefined become U+FFFD.
  plat::settings::Override("QUILLET_ACP", "28593");
  EXPECT_EQ(ToWide(CP_ACP, "a\xA5z", 3), u"a\uFFFDz");
  WCHAR strict[4];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "a\xA5z", 3, strict, 4), 0);
  EXPECT_EQ(GetLastError(), 1113u);

  plat::settings::Override("QUILLET_ACP", "932");
  EXPECT_EQ(ToWide(CP_ACP, "\x95\xCF\x8D\x58", 4), u"\u5909\u66f4");
  EXPECT_EQ(ToBytes(CP_ACP, u"\u5909\u66f4", 2), "\x95\xCF\x8D\x58");
  EXPECT_EQ(ToWide(CP_ACP, "\x95", 1), u"\uFFFD");  // a lead byte without its trail

  // The C locale means UTF-8.
  plat::settings::Override("QUILLET_ACP", "");
  plat::settings::Override("LC_ALL", "C");
  EXPECT_EQ(GetACP(), 65001u);
  EXPECT_EQ(ToWide(CP_ACP, "\xC3\xA9", 2), u"\u00E9");
  EXPECT_EQ(MultiByteToWideChar(55555, 0, "a", 1, nullptr, 0), 0);
}

TEST(KernelCodePages, LargeTextRoundTrip) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += (i % 7 == 0) ? "\xE3\x81\x82" : "ab";
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string w(static_cast<size_t>(n), u'\0');
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), w.data(), n), n);
  EXPECT_EQ(ToBytes(CP_UTF8, w, n), text);
  EXPECT_EQ(plat::utf::ToUtf8(plat::utf::ToUtf16(text)), text);
}

TEST(KernelCodePages, PathFormKeepsBytesThatAreNotUtf8) {
  std::string name = "caf\xE9.txt";  // Latin-1 on disk
  std::u16string dev = plat::utf::PathToUtf16(name);
  EXPECT_EQ(plat::utf::PathToUtf8(dev), name);
  EXPECT_EQ(plat::utf::PathToUtf16("\xE5\xA4\x89"), u"\u5909");
}

namespace {

// A plain decoder to hold the fast one to: one code point at a time, maximal bad parts.
std::u16string ReferenceDecode(const std::string& s) {
  std::u16string out;
  const auto* b = reinterpret_cast<const uint8_t*>(s.data());
  size_t i = 0, n = s.size();
  while (i < n) {
    uint8_t c = b[i];
    if (c < 0x80) {
      out += char16_t(c);
      ++i;
      continue;
    }
    int need = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
    if (need < 0) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    uint32_t cp = c & (0x3F >> need);
    size_t j = i + 1;
    int got = 0;
    for (; got < need && j < n; ++got, ++j) {
      uint8_t lo = 0x80, hi = 0xBF;
      if (got == 0 && c == 0xE0) lo = 0xA0;
      if (got == 0 && c == 0xED) hi = 0x9F;
      if (got == 0 && c == 0xF0) lo = 0x90;
      if (got == 0 && c == 0xF4) hi = 0x8F;
      if (b[j] < lo || b[j] > hi) break;
      cp = (cp << 6) | (b[j] & 0x3F);
    }
    i = j;
    if (got < need) {
      out += u'\uFFFD';
      continue;
    }
    if (cp >= 0x10000) {
      out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

}  // namespace

TEST(KernelCodePages, FastConverterAgreesWithAPlainOne) {
  std::mt19937 rng(7);
  const std::vector<std::string> pieces = {"a",          "plain ascii text run ", "\xC3\xA9", "\xE5\xA4\x89",
                                           "\xF0\x9F\x98\x80", "\xFF",           "\xC3",     "\xE5\xA4",
                                           "\xED\xA0\x80",     "\x80",           std::string(1, '\0')};
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    int parts = int(rng() % 40);
    for (int p = 0; p < parts; ++p) s += pieces[rng() % pieces.size()];
    std::u16string want = ReferenceDecode(s);
    size_t need = plat::utf::Utf8ToUtf16(s.data(), s.size(), nullptr, 0);
    ASSERT_EQ(need, want.size()) << round;
    // Every capacity: exact, roomy, and too small (a prefix, nothing past the capacity).
    for (size_t cap : {need, s.size() + 3, need / 2}) {
      std::u16string out(cap + 4, u'#');
      EXPECT_EQ(plat::utf::Utf8ToUtf16(s.data(), s.size(), out.data(), cap), need);
      size_t shown = std::min(cap, need);
      EXPECT_EQ(out.substr(0, shown), want.substr(0, shown)) << round << " cap " << cap;
      EXPECT_EQ(out.substr(cap), std::u16string(4, u'#'));
    }
    // And back: valid text round-trips; the encoder's own count matches what it writes.
    std::string back = plat::utf::ToUtf8(want);
    EXPECT_EQ(plat::utf::ToUtf16(back), want);
    size_t bytes = plat::utf::Utf16ToUtf8(want.data(), want.size(), nullptr, 0);
    EXPECT_EQ(bytes, back.size());
    std::string small(bytes / 2 + 4, '#');
    plat::utf::Utf16ToUtf8(want.data(), want.size(), small.data(), bytes / 2);
    EXPECT_EQ(small.substr(0, bytes / 2), back.substr(0, bytes / 2));
    EXPECT_EQ(small.substr(bytes / 2), std::string(4, '#'));
  }
}

namespace {

// One byte string through a page and back, with no default character used on the way back.
void ExpectRoundTrip(UINT cp, const std::string& bytes, const std::u16string& text) {
  int n = static_cast<int>(bytes.size());
  WCHAR w[600];
  ASSERT_EQ(MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), n, w, 600), static_cast<int>(text.size()))
      << cp;
  EXPECT_EQ(std::u16string(w, text.size()), text) << cp;
  BOOL used = FALSE;
  EXPECT_EQ(ToBytes(cp, text, static_cast<int>(text.size()), &used), bytes) << cp;
  EXPECT_FALSE(used) << cp;
}

}  // namespace

// Windows maps every byte of its single-byte pages to a character of its own, also those the
// standards leave undefined; files holding them must come back byte for byte.
TEST(KernelCodePages, SingleBytePagesMapEveryByteBothWays) {
  for (UINT cp : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u}) {
    std::string all;
    std::u16string each;
    for (int b = 0; b < 256; ++b) {
      std::string one(1, static_cast<char>(b));
      std::u16string u = ToWide(cp, one, 1);
      ASSERT_EQ(u.size(), 1u) << cp << " byte " << b;
      EXPECT_NE(u[0], u'\uFFFD') << cp << " byte " << b;
      EXPECT_EQ(ToBytes(cp, u, 1), one) << cp << " byte " << b;
      all += one;
      each += u;
    }
    // The whole page at once reads as its bytes one by one: no letter takes the accent after it.
    ExpectRoundTrip(cp, all, each);
  }
  struct Case {
    UINT cp;
    std::string bytes;
    std::u16string text;
  };
  // Values from Windows' published tables, chiefly where the standards leave a byte undefined.
  const Case cases[] = {
      {1252, "\x80\x81\x8D\x8F\x90\x9D\x9F", u"\u20AC\u0081\u008D\u008F\u0090\u009D\u0178"},
      {1250, "\x81\x83\x88\x90\x98\xFF", u"\u0081\u0083\u0088\u0090\u0098\u02D9"},
      {1251, "\x88\x98\xB9", u"\u20AC\u0098\u2116"},
      {1253, "\x81\xAA\xD2\xFF\xA2", u"\u0081\uF8F9\uF8FA\uF8FB\u0386"},
      {1254, "\x81\x8E\x9E\xD0\xFD", u"\u0081\u008E\u009E\u011E\u0131"},
      {1255, "\xCA\xD9\xDF\xFB\xFC\xFF\xFD", u"\u05BA\uF88D\uF893\uF894\uF895\uF896\u200E"},
      {1255, "\xE0\xC8", u"\u05D0\u05B8"},  // alef and qamats stay two characters
      {1256, "\x81\x90\xFF", u"\u067E\u06AF\u06D2"},
      {1257, "\x83\xA1\xA5\x8D\xFF", u"\u0083\uF8FC\uF8FD\u00A8\u02D9"},
      {1258, "A\xEC\xCC\xD2\xDE\xF2\xFE", u"A\u0301\u0300\u0309\u0303\u0323\u20AB"},
      {874, "\x81\xDB\xDE\xFC\xFF\xDF", u"\u0081\uF8C1\uF8C4\uF8C5\uF8C8\u0E3F"},
  };
  for (const Case& c : cases) ExpectRoundTrip(c.cp, c.bytes, c.text);

  // The other single-byte pages: every byte either reads as a character that writes back as
  // that byte, or is refused as invalid (and then makes a load say it could not keep the file).
  for (UINT cp : {437u, 737u, 775u, 850u, 852u, 855u, 857u, 860u, 861u, 862u, 863u, 864u, 865u, 866u, 869u,
                  10000u, 20127u, 20866u, 21866u, 28591u, 28592u, 28593u, 28594u, 28595u, 28596u, 28597u,
                  28598u, 28599u, 28603u, 28605u}) {
    int defined = 0;
    for (int b = 0; b < 256; ++b) {
      const char one = static_cast<char>(b);
      WCHAR w[2];
      if (MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &one, 1, w, 2) != 1) {
        EXPECT_EQ(GetLastError(), 1113u) << cp << " byte " << b;
        continue;
      }
      ++defined;
      char back[2];
      BOOL used = FALSE;
      ASSERT_EQ(WideCharToMultiByte(cp, 0, w, 1, back, 2, nullptr, &used), 1) << cp << " byte " << b;
      EXPECT_EQ(back[0], one) << cp << " byte " << b;
      EXPECT_FALSE(used) << cp << " byte " << b;
    }
    EXPECT_GE(defined, 128) << cp;
  }
}

// Every lead and trail byte pair of page 932 against Windows' table: the same characters
// defined, each written back as the same pair except Windows' duplicates, which it writes in
// one form (NEC-selected IBM codes as IBM codes, the not sign as JIS X 0208's, NEC row 13 codes as JIS X 0208 ones, IBM codes
// as NEC row 13 or JIS X 0208 ones).
TEST(KernelCodePages, Page932EveryPairBothWays) {
  int defined = 0, duplicates = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA0 && lead <= 0xDF) continue;
    for (int trail = 0; trail < 256; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      WCHAR w[4];
      int units = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, pair, 2, w, 4);
      if (units != 1) continue;
      ++defined;
      char back[4];
      BOOL used = FALSE;
      int bytes = WideCharToMultiByte(932, 0, w, 1, back, 4, nullptr, &used);
      ASSERT_EQ(bytes, 2) << std::hex << lead << " " << trail;
      EXPECT_FALSE(used);
      int code = (lead << 8) | trail;
      int written = (static_cast<uint8_t>(back[0]) << 8) | static_cast<uint8_t>(back[1]);
      if (written == code) continue;
      ++duplicates;
      WCHAR again[4];
      ASSERT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, back, 2, again, 4), 1);
      EXPECT_EQ(again[0], w[0]) << std::hex << code;
      if (code == 0xEEF9)  // the NEC-selected not sign: the JIS X 0208 one
        EXPECT_EQ(written, 0x81CA);
      else if (code >= 0xED40 && code <= 0xEEFC)
        EXPECT_TRUE(written >= 0xFA40 && written <= 0xFC4B) << std::hex << code << " " << written;
      else if (code >= 0x8790 && code <= 0x879C)
        EXPECT_EQ(written >> 8, 0x81) << std::hex << code;
      else if (code >= 0xFA40 && code <= 0xFC4B)
        EXPECT_TRUE((written >> 8) == 0x81 || (written >> 8) == 0x87) << std::hex << code;
      else
        ADD_FAILURE() << "unexpected duplicate " << std::hex << code;
    }
  }
  // JIS X 0208 6879, NEC row 13 83, NEC-selected IBM 374, IBM 388, user-defined 1880.
  EXPECT_EQ(defined, 9604);
  // 374 NEC-selected IBM codes, 9 of NEC row 13, 15 IBM codes.
  EXPECT_EQ(duplicates, 398);

  std::string singles;
  std::u16string singleText;
  for (int b = 0; b < 256; ++b) {
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) continue;
    singles += static_cast<char>(b);
    singleText += b < 0x80 ? char16_t(b)
                  : b == 0x80 ? u'\u0080'
                  : b == 0xA0 ? u'\uF8F0'
                  : b >= 0xFD ? char16_t(0xF8F1 + (b - 0xFD))
                              : char16_t(0xFF61 + (b - 0xA1));
  }
  ExpectRoundTrip(932, singles, singleText);

  struct Case {
    std::string bytes;
    std::u16string text;
    std::string written;
  };
  const Case cases[] = {
      {"\x87\x54", u"\u2160", "\x87\x54"},
      {"\xFA\x4A", u"\u2160", "\x87\x54"},
      {"\xEE\xEF", u"\u2170", "\xFA\x40"},
      {"\xED\x40", u"\u7E8A", "\xFA\x5C"},
      {"\x87\x9A", u"\u2235", "\x81\xE6"},
      {"\xFA\x5B", u"\u2235", "\x81\xE6"},
      {"\xEE\xF9", u"\uFFE2", "\x81\xCA"},
      {"\xF0\x40\xF9\xFC", u"\uE000\uE757", "\xF0\x40\xF9\xFC"},
      {"\x81\x5F\x81\x60\x81\x7C\x81\x91\x81\x92", u"\uFF3C\uFF5E\uFF0D\uFFE0\uFFE1",
       "\x81\x5F\x81\x60\x81\x7C\x81\x91\x81\x92"},
      {"\\~", u"\\~", "\\~"},
      {"a\x80" "b\xA0\xFD\xFE\xFF", u"a\u0080b\uF8F0\uF8F1\uF8F2\uF8F3", "a\x80" "b\xA0\xFD\xFE\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToWide(932, c.bytes, static_cast<int>(c.bytes.size())), c.text);
    EXPECT_EQ(ToBytes(932, c.text, static_cast<int>(c.text.size())), c.written);
  }
  // A lead byte without a trail it can take is no character; the byte after it is read anew.
  EXPECT_EQ(ToWide(932, "\x81 x", 3), u"\uFFFD x");
  EXPECT_EQ(ToWide(932, "x\x81", 2), u"x\uFFFD");
}

// Large single-byte texts are converted in parts side by side: the parts must meet exactly,
// also where a surrogate pair, a character the page cannot hold or an undefined byte falls on
// or near a cut.
TEST(KernelCodePages, LargeSingleByteTextsConvertInParts) {
  for (UINT cp : {1252u, 28593u}) {
    std::u16string table;
    for (int b = 0; b < 256; ++b) table += ToWide(cp, std::string(1, static_cast<char>(b)), 1)[0];
    std::mt19937 rng(cp);
    std::string bytes(20u << 20, 'a');  // enough for several parts
    for (size_t i = 0; i < bytes.size(); i += 1 + rng() % 4096) bytes[i] = static_cast<char>(rng() % 255 + 1);
    std::u16string want;
    want.reserve(bytes.size());
    for (unsigned char b : bytes) want += table[b];
    int n = MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    ASSERT_EQ(n, int(bytes.size()));
    std::u16string text(size_t(n), u'#');
    ASSERT_EQ(MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), text.data(), n), n);
    EXPECT_TRUE(text == want) << cp;

    // And back, with surrogate pairs scattered and across every likely cut: characters of the
    // page return to their bytes, everything else (a pair as one) to the default character.
    for (size_t i = 1; i + 1 < text.size(); i += 1000003) text[i] = 0xD83D, text[i + 1] = 0xDE00;
    for (size_t k = 1; k < 8; ++k) text[text.size() * k / 8 - 1] = 0xD83D, text[text.size() * k / 8] = 0xDE00;
    std::string expect, expectTwo;
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      size_t b = c == u'\uFFFD' ? std::u16string::npos : table.find(c);
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
      expect += b == std::u16string::npos ? "?" : std::string(1, static_cast<char>(b));
      expectTwo += b == std::u16string::npos ? "*!" : std::string(1, static_cast<char>(b));
    }
    BOOL used = FALSE;
    int m = WideCharToMultiByte(cp, 0, text.data(), int(text.size()), nullptr, 0, nullptr, &used);
    ASSERT_EQ(m, int(expect.size())) << cp;
    EXPECT_TRUE(used);
    std::string back(size_t(m), '#');
    ASSERT_EQ(WideCharToMultiByte(cp, 0, text.data(), int(text.size()), back.data(), m, nullptr, nullptr), m);
    EXPECT_TRUE(back == expect) << cp;
    m = WideCharToMultiByte(cp, 0, text.data(), int(text.size()), nullptr, 0, "*!", nullptr);
    ASSERT_EQ(m, int(expectTwo.size())) << cp;
    std::string two(size_t(m), '#');
    ASSERT_EQ(WideCharToMultiByte(cp, 0, text.data(), int(text.size()), two.data(), m, "*!", nullptr), m);
    EXPECT_TRUE(two == expectTwo) << cp;
    // A buffer one byte short: an error and nothing past it.
    std::string shortBuf(expect.size() + 1, '#');
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(cp, 0, text.data(), int(text.size()), shortBuf.data(), int(expect.size()) - 1, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(shortBuf.substr(expect.size() - 1), "##");
  }
}
