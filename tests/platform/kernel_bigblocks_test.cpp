// Document-sized work: big heap blocks in mappings of their own, reads cut into parts and UTF-8
// decoded in parts must behave exactly like the plain paths.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/paths.h"
#include "kernel/settings.h"
#include "kernel/utf.h"
#include "../support/test_support.h"

namespace {

// A block that starts and ends with ASCII, so repeats of it decode to repeats of its decoding;
// in between: valid sequences of every length, stray continuations, truncated and overlong forms.
std::string MixedBlock(size_t bytes, unsigned seed) {
  static const char* pieces[] = {"a", "line\n", "\xC3\xA9", "\xE3\x81\x82", "\xF0\x9F\x98\x80", "\x80",
                                 "\xBF\xBF\xBF\xBF\xBF", "\xE3\x81", "\xF0\x9F", "\xC0\xAF", "\xED\xA0\x80",
                                 "\xFF", "\xF4\x90\x80\x80"};
  std::mt19937 rnd(seed);
  std::string s = "x";
  while (s.size() < bytes) s += pieces[rnd() % (sizeof pieces / sizeof *pieces)];
  return s + "x";
}

TEST(KernelBigBlocks, DecodingInPartsEqualsDecodingWhole) {
  for (unsigned seed : {1u, 2u, 3u}) {
    std::string block = MixedBlock(300000 + seed * 7919, seed);
    std::u16string one = plat::utf::ToUtf16(block);
    std::string big;
    std::u16string expected;
    while (big.size() < (24u << 20)) {
      big += block;
      expected += one;
    }
    // Through the call the loader makes: a size pass, then the conversion.
    int n = MultiByteToWideChar(CP_UTF8, 0, big.data(), int(big.size()), nullptr, 0);
    ASSERT_EQ(size_t(n), expected.size());
    std::u16string out(size_t(n) + 1, u'#');
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, big.data(), int(big.size()), out.data(), n + 1), n);
    EXPECT_EQ(out[size_t(n)], u'#') << "nothing written past the text";
    out.resize(size_t(n));
    EXPECT_TRUE(out == expected) << "seed " << seed;
    bool invalid = false;
    plat::utf::Utf8ToUtf16(big.data(), big.size(), nullptr, 0, &invalid);
    EXPECT_TRUE(invalid);
    // Too small a buffer: the call fails and leaves the prefix the plain way.
    std::u16string small(size_t(n) - 5, u'#');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, big.data(), int(big.size()), small.data(), n - 5), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(small == expected.substr(0, small.size()));
  }
  // A run of continuation bytes longer than a part: the cut moves past it.
  std::string runs(20u << 20, '\x80');
  runs += "ok";
  EXPECT_EQ(plat::utf::Utf8ToUtf16(runs.data(), runs.size(), nullptr, 0), runs.size());
}

TEST(KernelBigBlocks, EncodingInPartsEqualsEncodingWhole) {
  // Pairs, unpaired high and low surrogates (also at the ends of the block), ASCII and BMP.
  static const char16_t* pieces[] = {u"a", u"line\r\n", u"\u00E9", u"\u3042", u"\xD83D\xDE00", u"\xD800", u"\xDC00",
                                     u"\xDBFF\xDBFF", u"\xDFFF\xDFFF\xDFFF"};
  std::mt19937 rnd(9);
  std::u16string block = u"x";
  while (block.size() < 250000) block += pieces[rnd() % (sizeof pieces / sizeof *pieces)];
  block += u"x";
  std::string one = plat::utf::ToUtf8(block);
  std::u16string big;
  std::string expected;
  while (big.size() < (12u << 20)) {
    big += block;
    expected += one;
  }
  int n = WideCharToMultiByte(CP_UTF8, 0, big.data(), int(big.size()), nullptr, 0, nullptr, nullptr);
  ASSERT_EQ(size_t(n), expected.size());
  std::string out(size_t(n) + 1, '#');
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, big.data(), int(big.size()), out.data(), n + 1, nullptr, nullptr), n);
  EXPECT_EQ(out[size_t(n)], '#');
  out.resize(size_t(n));
  EXPECT_TRUE(out == expected);
  std::string small(size_t(n) - 3, '#');
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, big.data(), int(big.size()), small.data(), n - 3, nullptr, nullptr), 0);
  EXPECT_TRUE(small == expected.substr(0, small.size()));
}

// ANSI pages: ASCII runs are widened without iconv; the result must be what converting each
// character alone gives, also for double-byte characters whose second byte is ASCII.
TEST(KernelBigBlocks, AnsiFastPathEqualsCharacterByCharacter) {
  struct Case {
    const char* acp;
    std::vector<std::string> pieces;
  } cases[] = {
      {"1252", {"a", "line\r\n", "\xE9", "\x80", "\x81", "\x8D", "\xFF", "  "}},
      {"932", {"a", "line\r\n", "\x82\xA0", "\x83\x5C", "\x95\x5C", "\xB1", "\x81\x40", "\\", "~"}},
  };
  for (const Case& c : cases) {
    plat::settings::Override("QUILLET_ACP", c.acp);
    std::mt19937 rnd(11);
    std::string text;
    std::u16string expected;
    while (text.size() < 200000) {
      const std::string& piece = c.pieces[rnd() % c.pieces.size()];
      text += piece;
      int n = MultiByteToWideChar(CP_ACP, 0, piece.data(), int(piece.size()), nullptr, 0);
      std::u16string w(size_t(n), u'#');
      MultiByteToWideChar(CP_ACP, 0, piece.data(), int(piece.size()), w.data(), n);
      expected += w;
    }
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    ASSERT_EQ(size_t(n), expected.size()) << c.acp;
    std::u16string out(size_t(n), u'#');
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out.data(), n), n);
    EXPECT_TRUE(out == expected) << c.acp;
    std::u16string small(size_t(n) / 2, u'#');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), small.data(), n / 2), 0);
    EXPECT_TRUE(small == expected.substr(0, small.size())) << c.acp;
  }
  plat::settings::Override("QUILLET_ACP", "");
}

TEST(KernelBigBlocks, MappedBlocksAllocGrowShrinkFree) {
  const SIZE_T mb = SIZE_T(1) << 20;
  for (SIZE_T size : {mb, 40 * mb}) {
    auto* p = static_cast<BYTE*>(LocalAlloc(LPTR, size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(LocalSize(p), size);
    EXPECT_EQ(p[0] | p[size / 2] | p[size - 1], 0);
    std::memset(p, 0x5A, size);
    auto* q = static_cast<BYTE*>(LocalReAlloc(p, 3 * size, LMEM_MOVEABLE | LMEM_ZEROINIT));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(LocalSize(q), 3 * size);
    EXPECT_EQ(q[size - 1], 0x5A);
    EXPECT_EQ(q[size], 0);
    EXPECT_EQ(q[3 * size - 1], 0);
    // Shrinking keeps the place and the bytes; growing back zeroes what was left behind.
    EXPECT_EQ(LocalReAlloc(q, 100, LMEM_FIXED), q);
    EXPECT_EQ(LocalSize(q), 100u);
    EXPECT_EQ(q[99], 0x5A);
    auto* r = static_cast<BYTE*>(LocalReAlloc(q, 200, LMEM_MOVEABLE | LMEM_ZEROINIT));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[99], 0x5A);
    EXPECT_EQ(r[100] | r[199], 0);
    EXPECT_EQ(LocalFree(r), nullptr);
    // Freed means gone: the pointer is refused afterwards.
    EXPECT_EQ(LocalSize(r), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(LocalFree(r), r);
  }
}

TEST(KernelBigBlocks, LargeReadInPartsMatchesTheFileAndMovesThePosition) {
  std::u16string device = plat::paths::ToDevice(TestRoot() + "/bigread.bin");
  const WCHAR* path = device.c_str();
  std::string data(40u << 20, '\0');
  std::mt19937 rnd(5);
  for (auto& c : data) c = static_cast<char>(rnd());
  HANDLE w = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(w, data.data(), DWORD(data.size()), &done, nullptr));
  CloseHandle(w);

  HANDLE f = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  std::string head(1000, '#');
  ASSERT_TRUE(ReadFile(f, head.data(), 1000, &done, nullptr));
  // More asked than is left: the rest of the file, then the end.
  std::string rest(data.size(), '#');
  ASSERT_TRUE(ReadFile(f, rest.data(), DWORD(rest.size()), &done, nullptr));
  EXPECT_EQ(done, data.size() - 1000);
  EXPECT_TRUE(std::memcmp(rest.data(), data.data() + 1000, done) == 0);
  EXPECT_EQ(rest[done], '#');
  ASSERT_TRUE(ReadFile(f, rest.data(), 16, &done, nullptr));
  EXPECT_EQ(done, 0u);
  CloseHandle(f);
  DeleteFileW(path);
}

}  // namespace
