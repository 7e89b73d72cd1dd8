// 16-bit string routines, case folding beyond ASCII, and the device's formatting.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

// Each pair is folded both ways, and a letter already in the wanted case must stay as it is.
TEST(KernelStrings, CaseFoldingTable) {
  struct Pair {
    char16_t upper, lower;
  };
  // No single distance covers these pairs: A to a is 32, 0x0401 to 0x0451 is 80, 0x0386 to 0x03AC
  // is 38, and 0x0178 goes down to 0x00FF. Where neighbours alternate, the capital is even in some
  // ranges (0x012E) and odd in others (0x0139).
  const Pair pairs[] = {
      {u'A', u'a'},       {u'Z', u'z'},       {0x00C0, 0x00E0}, {0x00C9, 0x00E9}, {0x00DE, 0x00FE},
      {0x0178, 0x00FF},   {0x0100, 0x0101},   {0x012E, 0x012F}, {0x0139, 0x013A}, {0x0147, 0x0148},
      {0x0152, 0x0153},   {0x0160, 0x0161},   {0x017D, 0x017E}, {0x0391, 0x03B1}, {0x03A3, 0x03C3},
      {0x03A9, 0x03C9},   {0x0386, 0x03AC},   {0x0388, 0x03AD}, {0x038C, 0x03CC}, {0x038F, 0x03CE},
      {0x0410, 0x0430},   {0x042F, 0x044F},   {0x0401, 0x0451}, {0x040F, 0x045F}, {0x0460, 0x0461},
      {0x0490, 0x0491},   {0x04C1, 0x04C2},   {0x04C0, 0x04CF}, {0x04D0, 0x04D1}, {0xFF21, 0xFF41},
      {0xFF3A, 0xFF5A},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(testing::Message() << std::hex << unsigned(p.upper));
    EXPECT_EQ(towlower(p.upper), p.lower);
    EXPECT_EQ(towupper(p.lower), p.upper);
    EXPECT_EQ(towlower(p.lower), p.lower);
    EXPECT_EQ(towupper(p.upper), p.upper);
  }
  // Left alone: signs, letters without a one-unit partner, CJK, digits.
  for (char16_t c : {char16_t(0x00D7), char16_t(0x00F7), char16_t(0x00DF), char16_t(0x3042), char16_t(u'1'),
                     char16_t(0x3A2), char16_t(0xFF10), char16_t(0x0138)}) {
    // Several of these sit inside or beside letter ranges. 0x00D7 and 0x00F7 are 32 apart like the
    // letters around them, and 0x03A2 is the gap among the Greek capitals, so a plain range rule
    // would change them.
    EXPECT_EQ(towlower(c), c);
    EXPECT_EQ(towupper(c), c);
  }
  // This mapping does not reverse: 0x03C2 goes up to 0x03A3, which comes down to 0x03C3.
  EXPECT_EQ(towupper(char16_t(0x03C2)), 0x03A3);  // final sigma
}

TEST(KernelStrings, CompareWithoutCase) {
  EXPECT_EQ(_wcsicmp(u"QUILLET", u"quillet"), 0);
  EXPECT_EQ(_wcsicmp(u"\u00C9T\u00C9", u"\u00E9t\u00E9"), 0);
  EXPECT_EQ(_wcsicmp(u"\u0394\u0395\u039B\u03A4\u0391", u"\u03B4\u03B5\u03BB\u03C4\u03B1"), 0);
  EXPECT_EQ(_wcsicmp(u"\u041C\u041E\u0421\u041A\u0412\u0410", u"\u043C\u043E\u0441\u043A\u0432\u0430"), 0);
  EXPECT_EQ(_wcsicmp(u"\uFF31\uFF35\uFF29", u"\uFF51\uFF55\uFF49"), 0);
  // Final and ordinary sigma are both lower case, so lowering alone would leave them different;
  // they meet only in their capital.
  EXPECT_EQ(_wcsicmp(u"\u03C2", u"\u03C3"), 0);
  // Without folding the order would be the reverse, as a is 0x61 and B is 0x42.
  EXPECT_LT(_wcsicmp(u"apple", u"BANANA"), 0);
  EXPECT_GT(_wcsicmp(u"b", u"A"), 0);
  EXPECT_LT(_wcsicmp(u"ab", u"ABC"), 0);
  // The first four units, up to the hyphen, match without case; the fifth is o against t.
  EXPECT_EQ(_wcsnicmp(u"\uFF21bc-one", u"\uFF41BC-two", 4), 0);
  EXPECT_NE(_wcsnicmp(u"\uFF21bc-one", u"\uFF41BC-two", 5), 0);
  EXPECT_EQ(_wcsnicmp(u"x", u"X", 10), 0);  // stops at the terminator
  EXPECT_NE(_wcsicmp(u"\u00D7", u"\u00F7"), 0);
  // A null string compares as an empty one instead of crashing.
  EXPECT_EQ(_wcsicmp(nullptr, u""), 0);
  EXPECT_LT(wcscmp(nullptr, u"a"), 0);
  EXPECT_EQ(wcschr(nullptr, u'a'), nullptr);
  EXPECT_EQ(lstrcmpiW(u"Hello", u"hELLO"), 0);
  EXPECT_NE(lstrcmpW(u"Hello", u"hELLO"), 0);
}

TEST(KernelStrings, CopyingAndSearching) {
  WCHAR buf[16];
  EXPECT_EQ(lstrlenW(u"\u5909\u66f4"), 2);
  EXPECT_EQ(lstrlenW(nullptr), 0);
  lstrcpynW(buf, u"abcdefgh", 5);
  EXPECT_EQ(std::u16string(buf), u"abcd");  // n - 1 units and the terminator
  lstrcpynW(buf, u"ab", 5);
  EXPECT_EQ(std::u16string(buf), u"ab");
  // A size of 1 leaves room for the terminator alone.
  lstrcpynW(buf, u"ab", 1);
  EXPECT_EQ(buf[0], 0);
  lstrcpyW(buf, u"ab");
  lstrcatW(buf, u"cd");
  EXPECT_EQ(std::u16string(buf), u"abcd");
  // The rest of the four units must be filled with zeros. buf[3] still held the d of abcd, so a
  // copy that wrote a single terminator would fail.
  wcsncpy(buf, u"xy", 4);
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(buf[3], 0);
  const WCHAR* path = u"\\My Documents\\a.b.txt";
  // The leading backslash is at 0 and the twelve units of "My Documents" follow, so the second
  // backslash is at 13 and the two dots at 15 and 17.
  EXPECT_EQ(wcsrchr(path, u'\\'), path + 13);
  EXPECT_EQ(wcschr(path, u'.'), path + 15);
  EXPECT_EQ(wcsrchr(path, u'.'), path + 17);
  EXPECT_EQ(wcschr(path, u'#'), nullptr);
  // The terminator counts as part of the string for a search, so looking for zero finds the end
  // and not null.
  EXPECT_EQ(wcschr(path, u'\0'), path + wcslen(path));
  EXPECT_LT(wcscmp(u"a", u"b"), 0);
  EXPECT_EQ(wcsncmp(u"abX", u"abY", 2), 0);
  // Units compare as unsigned numbers: 0xFF1F is above 0x3F, but would be negative as a signed
  // 16-bit value.
  EXPECT_GT(wcscmp(u"\uFF1F", u"?"), 0);
}

TEST(KernelFormat, WsprintfConversions) {
  WCHAR b[1100];
  // The wsprintfW call is an argument, so it has filled b before the body compares it. The
  // returned count must leave out the terminator.
  auto check = [&](int n, const std::u16string& want) {
    EXPECT_EQ(std::u16string(b), want);
    EXPECT_EQ(n, static_cast<int>(want.size()));
  };
  check(wsprintfW(b, u"GetFileSize: failed. [%x]", 0x20u), u"GetFileSize: failed. [20]");
  check(wsprintfW(b, u"%X|%x|%#x", 0xBEEFu, 0xBEEFu, 255u), u"BEEF|beef|0xff");
  check(wsprintfW(b, u"\"%s\"%s", u"abc", u"\u304c\u898b"), u"\"abc\"\u304c\u898b");
  check(wsprintfW(b, u"%d %i %u", -42, 7, 4000000000u), u"-42 7 4000000000");
  check(wsprintfW(b, u"%ld %lu %lx", static_cast<LONG>(-5), static_cast<DWORD>(5), static_cast<DWORD>(0xABC)), u"-5 5 abc");
  check(wsprintfW(b, u"[%5d][%-5d][%05d][%+d][%+d]", 42, 42, 42, 42, -42), u"[   42][42   ][00042][+42][-42]");
  // Precision sets the least number of digits and width pads the result: -7 becomes -007, then
  // four spaces make it eight wide. Zero with precision zero prints nothing.
  check(wsprintfW(b, u"[%.3d][%8.3d][%.0d]", 7, -7, 0), u"[007][    -007][]");
  // Each star takes an int from the arguments just before the value it applies to: 4 then 1, 3
  // then 2, 2 then the string.
  check(wsprintfW(b, u"[%*d][%-*d][%.*s]", 4, 1, 3, 2, 2, u"xyz"), u"[   1][2  ][xy]");
  check(wsprintfW(b, u"[%6s][%-6s][%.2s]", u"ab", u"ab", u"abcdef"), u"[    ab][ab    ][ab]");
  check(wsprintfW(b, u"%c%c%%", u'\u3042', u'b'), u"\u3042b%");
  // The smallest int has no positive counterpart in 32 bits, so negating it before printing would
  // overflow.
  check(wsprintfW(b, u"%d", INT32_MIN), u"-2147483648");
  check(wsprintfW(b, u"%s", static_cast<const WCHAR*>(nullptr)), u"(null)");
  wsprintfW(b, u"%p", reinterpret_cast<void*>(0x1234));
  // Zero-padded to the full pointer width, which makes 16 digits where pointers have 8 bytes.
  EXPECT_EQ(std::u16string(b).size(), sizeof(void*) * 2);
  EXPECT_EQ(std::u16string(b).substr(std::u16string(b).size() - 4), u"1234");
}

TEST(KernelFormat, WsprintfStopsAt1024Units) {
  std::u16string big(3000, u'x');
  std::u16string out(2000, u'#');
  int n = wsprintfW(out.data(), u"%s", big.c_str());
  // The limit of 1024 units includes the terminator, which leaves 1023 for text.
  EXPECT_EQ(n, 1023);
  EXPECT_EQ(out[1023], 0);
  EXPECT_EQ(out[1024], u'#');  // nothing written beyond the limit
}

TEST(KernelFormat, SnwprintfBoundsAndTruncation) {
  WCHAR b[8];
  std::fill(std::begin(b), std::end(b), u'#');
  EXPECT_EQ(_snwprintf(b, 8, u"%d-%s", 12, u"ab"), 5);
  EXPECT_EQ(std::u16string(b), u"12-ab");
  std::fill(std::begin(b), std::end(b), u'#');
  EXPECT_EQ(_snwprintf(b, 4, u"%s", u"abcd"), 4);  // exactly full: no terminator
  EXPECT_EQ(std::u16string(b, 4), u"abcd");
  EXPECT_EQ(b[4], u'#');
  std::fill(std::begin(b), std::end(b), u'#');
  // One return value covers any text that does not fit. The first four units are still written,
  // without a terminator, so the result has to be read by count.
  EXPECT_EQ(_snwprintf(b, 4, u"%s", u"abcdef"), -1);
  EXPECT_EQ(std::u16string(b, 4), u"abcd");
  EXPECT_EQ(b[4], u'#');
  EXPECT_EQ(_snwprintf(b, 8, u"%s", u""), 0);
  EXPECT_EQ(b[0], 0);
}

TEST(KernelMath, MulDivRoundsAndRefusesZero) {
  struct Case {
    int a, b, c, want;
  };
  // Halves round away from zero: 10/4 is 2.5 and gives 3, -7/2 gives -4. The product needs more
  // than 32 bits: INT32_MAX * 2 / 2 must come out whole. A zero divisor or a quotient that does
  // not fit gives -1.
  const Case cases[] = {{12, 72, 96, 9},  {10, 1, 4, 3},         {-10, 1, 4, -3},       {7, 1, 2, 4},
                        {-7, 1, 2, -4},   {5, 5, 0, -1},          {INT32_MAX, 2, 2, INT32_MAX},
                        {INT32_MAX, 2, 1, -1}, {-12, 72, 96, -9}, {1, -1, -1, 1}};
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << " " << c.b << " " << c.c;
}

// The block-wise length scan: every alignment and length, and a string that ends where an
// unreadable page begins.
TEST(KernelStrings, WcslenAtEveryAlignmentAndAtAPageEnd) {
  // The farthest terminator is at 15 + 47 = 62, so nonzero units follow it and a scan that misses
  // it returns a wrong length.
  std::vector<char16_t> buf(128, u'x');
  for (size_t start = 0; start < 16; ++start)
    for (size_t len = 0; len < 48; ++len) {
      // Wipes out the terminator of the previous round, which could otherwise end the string
      // early.
      std::fill(buf.begin(), buf.end(), u'x');
      buf[start + len] = 0;
      EXPECT_EQ(wcslen(buf.data() + start), len) << start << " " << len;
    }
  long page = sysconf(_SC_PAGESIZE);
  auto* two = static_cast<char*>(mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(two, MAP_FAILED);
  // The second page may not be touched, so a scan that reads across the boundary crashes instead
  // of passing by luck.
  ASSERT_EQ(mprotect(two + page, size_t(page), PROT_NONE), 0);
  for (size_t len : {0u, 1u, 7u, 8u, 9u, 100u}) {
    // The last 16-bit unit of the readable page holds the terminator, and the text is laid out
    // backwards from it. Each string therefore ends right at the boundary, whatever its length.
    auto* end = reinterpret_cast<char16_t*>(two + page) - 1;
    *end = 0;
    for (size_t k = 1; k <= len; ++k) end[-static_cast<ptrdiff_t>(k)] = u'a';
    EXPECT_EQ(wcslen(end - len), len);
  }
  munmap(two, size_t(page) * 2);
}
