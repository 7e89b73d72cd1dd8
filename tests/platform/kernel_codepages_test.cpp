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
  // Bytes the code page leaves undefined become U+FFFD.
  EXPECT_EQ(ToWide(CP_ACP, "a\x81z", 3), u"a\uFFFDz");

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
