// Case without case: list-box search and type-ahead, sorted lists, the file dialog's patterns,
// file-name wildcards and _wcsicmp agree unit by unit over Latin Extended-A, Greek and Cyrillic.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "dialogs/filedialog_logic.h"
#include "shell_test_helpers.h"
#include "kernel/utf.h"
#include "../support/test_support.h"

namespace am = plat::automation;

namespace {

// Capital and small letter pairs: for u = first, first + step, ... up to last, u pairs with
// u + toSmall. Written from the character tables, not from the code.
struct PairRun {
  char16_t first, last;
  int step, toSmall;
};
constexpr PairRun kPairs[] = {
    // Latin Extended-A (and Ÿ, whose small letter is in Latin-1).
    {0x0100, 0x012E, 2, 1}, {0x0132, 0x0136, 2, 1}, {0x0139, 0x0147, 2, 1}, {0x014A, 0x0176, 2, 1},
    {0x0179, 0x017D, 2, 1}, {0x0178, 0x0178, 1, 0x00FF - 0x0178},
    // Greek: the letters with tonos, then the plain alphabet (U+03A2 is unassigned).
    {0x0386, 0x0386, 1, 0x03AC - 0x0386}, {0x0388, 0x038A, 1, 37}, {0x038C, 0x038C, 1, 0x03CC - 0x038C},
    {0x038E, 0x038F, 1, 63}, {0x0391, 0x03A1, 1, 32}, {0x03A3, 0x03AB, 1, 32},
    // Cyrillic: Ѐ-Џ, А-Я, then the pairs of the historic and national letters.
    {0x0400, 0x040F, 1, 80}, {0x0410, 0x042F, 1, 32}, {0x0460, 0x0480, 2, 1}, {0x048A, 0x04BE, 2, 1},
    {0x04C0, 0x04C0, 1, 0x04CF - 0x04C0}, {0x04C1, 0x04CD, 2, 1}, {0x04D0, 0x04FE, 2, 1},
};
constexpr char16_t kFinalSigma = 0x03C2;  // no capital of its own: compares as Σ (and σ)

// Units that must meet nothing but themselves: letters with no one-unit partner (ĸ, ŉ, ΐ, ΰ),
// İ, ı and ſ (whose partners are ASCII letters only under Turkish rules or full folding), signs.
constexpr char16_t kAlone[] = {0x0130, 0x0131, 0x0138, 0x0149, 0x017F, 0x0374, 0x0375, 0x037E, 0x0384,
                               0x0385, 0x0387, 0x0390, 0x03B0, 0x0482, 0x0483, 0x0489};
// Greek letters paired by later character tables that the platform's table does not pair:
// every path alike keeps each apart from its partner (a known gap, not a rule).
constexpr char16_t kUnpairedByTheTable[] = {0x0370, 0x0371, 0x0376, 0x0377, 0x03D8, 0x03D9,
                                            0x03E2, 0x03E3, 0x03F7, 0x03F8, 0x03FA, 0x03FB};

std::vector<char16_t> Blocks() {
  std::vector<char16_t> v;
  for (auto [lo, hi] : {std::pair{0x0100, 0x017F}, std::pair{0x0370, 0x03FF}, std::pair{0x0400, 0x04FF}})
    for (int c = lo; c <= hi; ++c) v.push_back(static_cast<char16_t>(c));
  return v;
}

// Each unit's class: its capital when it has one, itself otherwise.
std::map<char16_t, char16_t> Classes() {
  std::map<char16_t, char16_t> cls;
  for (char16_t c : Blocks()) cls[c] = c;
  cls[0x00FF] = 0x00FF;
  for (const PairRun& r : kPairs)
    for (int u = r.first; u <= r.last; u += r.step) {
      cls[static_cast<char16_t>(u)] = static_cast<char16_t>(u);
      cls[static_cast<char16_t>(u + r.toSmall)] = static_cast<char16_t>(u);
    }
  cls[kFinalSigma] = 0x03A3;
  return cls;
}

std::u16string Item(char16_t c) { return std::u16string(1, c) + u"-item"; }

class CaseFolding : public shelltest::RecorderParentTest {
 protected:
  HWND List(DWORD style, const std::vector<char16_t>& units) {
    HWND lb = CreateWindowExW(0, u"listbox", u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 200, 300, parent, nullptr,
                              nullptr, nullptr);
    for (char16_t c : units) {
      std::u16string s = Item(c);
      SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    }
    am::PumpUntilIdle();
    return lb;
  }
  static std::u16string Text(HWND lb, int i) {
    WCHAR buf[32] = {};
    LRESULT n = SendMessageW(lb, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
    return n < 0 ? u"<err>" : std::u16string(buf, static_cast<size_t>(n));
  }
  // The first units of every item that a search from each hit onwards reaches, until it wraps.
  static std::set<char16_t> Reached(HWND lb, const std::function<LRESULT(LRESULT from)>& next) {
    std::set<char16_t> out;
    std::set<LRESULT> seen;
    for (LRESULT at = next(-1); at >= 0 && seen.insert(at).second; at = next(at)) out.insert(Text(lb, int(at))[0]);
    return out;
  }
};

TEST_F(CaseFolding, ListSearchTypeAheadPatternsWildcardsAndCompareAgree) {
  const std::vector<char16_t> units = Blocks();
  const std::map<char16_t, char16_t> cls = Classes();
  HWND lb = List(0, units);
  ASSERT_TRUE(lb);

  // One host folder with a file per unit, for the wildcards of FindFirstFileW (and LB_DIR).
  const std::filesystem::path dir = std::filesystem::path(TestRoot()) / "case-folding";
  std::filesystem::create_directories(dir);
  for (char16_t c : units) std::ofstream(dir / (plat::utf::ToUtf8(Item(c)) + ".txt")).put('x');
  std::u16string deviceDir;
  for (char ch : dir.string()) deviceDir.push_back(ch == '/' ? u'\\' : char16_t(ch));

  for (char16_t b : units) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << std::uppercase << unsigned(b));
    std::set<char16_t> want;
    for (char16_t a : units)
      if (cls.at(a) == cls.at(b)) want.insert(a);
    ASSERT_TRUE(want.count(b));

    std::set<char16_t> compared, patterns, exact;
    const std::u16string bs(1, b);
    for (char16_t a : units) {
      const std::u16string as(1, a);
      if (_wcsicmp(as.c_str(), bs.c_str()) == 0) compared.insert(a);
      EXPECT_EQ(_wcsnicmp(Item(a).c_str(), Item(b).c_str(), 3) == 0, _wcsicmp(as.c_str(), bs.c_str()) == 0);
      if (plat::filedialog::MatchesPattern(Item(a) + u".txt", bs + u"?it*.txt")) patterns.insert(a);
      if (plat::filedialog::MatchesPattern(Item(a) + u".txt", Item(b) + u".txt")) exact.insert(a);
    }
    EXPECT_EQ(compared, want) << "_wcsicmp";
    EXPECT_EQ(patterns, want) << "the file dialog's wildcards";
    EXPECT_EQ(exact, want) << "the file dialog's exact names";

    EXPECT_EQ(Reached(lb, [&](LRESULT from) {
                return SendMessageW(lb, LB_FINDSTRING, static_cast<WPARAM>(from), reinterpret_cast<LPARAM>(bs.c_str()));
              }),
              want)
        << "LB_FINDSTRING";
    const std::u16string whole = Item(b);
    EXPECT_EQ(Reached(lb, [&](LRESULT from) {
                return SendMessageW(lb, LB_FINDSTRINGEXACT, static_cast<WPARAM>(from),
                                    reinterpret_cast<LPARAM>(whole.c_str()));
              }),
              want)
        << "LB_FINDSTRINGEXACT";
    SendMessageW(lb, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(Reached(lb, [&](LRESULT) {
                SendMessageW(lb, WM_CHAR, b, 0);
                return SendMessageW(lb, LB_GETCURSEL, 0, 0);
              }),
              want)
        << "type-ahead";

    std::set<char16_t> found;
    WIN32_FIND_DATAW fd;
    const std::u16string query = deviceDir + u"\\" + bs + u"-*";
    HANDLE h = FindFirstFileW(query.c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do found.insert(fd.cFileName[0]);
      while (FindNextFileW(h, &fd));
      FindClose(h);
    }
    EXPECT_EQ(found, want) << "FindFirstFileW";
  }

  // The case pairs themselves, both ways.
  for (const PairRun& r : kPairs)
    for (int u = r.first; u <= r.last; u += r.step) {
      char16_t cap = static_cast<char16_t>(u), small = static_cast<char16_t>(u + r.toSmall);
      SCOPED_TRACE(testing::Message() << "U+" << std::hex << std::uppercase << u);
      EXPECT_EQ(towlower(cap), small);
      EXPECT_EQ(towupper(small), cap);
    }
  for (char16_t c : kAlone) {
    EXPECT_EQ(towlower(c), c);
    EXPECT_EQ(towupper(c), c);
    std::u16string s(1, c);
    EXPECT_EQ(SendMessageW(lb, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(Item(c).c_str())),
              SendMessageW(lb, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(s.c_str())));
  }
  for (char16_t c : kUnpairedByTheTable) EXPECT_EQ(Classes().at(c), c);
}

// The fault the one folding mends: Ĺ (U+0139) and ĺ (U+013A) are one letter, ĺ and Ļ (U+013B)
// are not; the same for every pair that starts on an odd unit.
TEST_F(CaseFolding, OddCapitalsOfLatinExtendedAFindTheirSmallLetters) {
  HWND lb = List(0, {0x0139, 0x013B, 0x0179, 0x017B});
  const struct {
    char16_t typed, finds;
  } rows[] = {{0x013A, 0x0139}, {0x0139, 0x0139}, {0x013C, 0x013B}, {0x017A, 0x0179}, {0x017C, 0x017B}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << unsigned(r.typed));
    std::u16string s(1, r.typed);
    LRESULT i = SendMessageW(lb, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(s.c_str()));
    ASSERT_GE(i, 0);
    EXPECT_EQ(Text(lb, int(i))[0], r.finds);
    EXPECT_TRUE(plat::filedialog::MatchesPattern(Item(r.finds), s + u"*"));
  }
  EXPECT_FALSE(plat::filedialog::MatchesPattern(u"\u013B.txt", u"\u013A.txt"));
}

// A sorted list keeps the order _wcsicmp gives, whatever order the texts arrive in.
TEST_F(CaseFolding, SortedListFollowsCompareWithoutCase) {
  std::vector<char16_t> units = Blocks();
  std::vector<char16_t> shuffled;
  for (size_t i = 0; i < units.size(); ++i) shuffled.push_back(units[(i * 7919) % units.size()]);
  HWND lb = List(LBS_SORT, shuffled);
  ASSERT_EQ(SendMessageW(lb, LB_GETCOUNT, 0, 0), LRESULT(units.size()));
  for (int i = 1; i < int(units.size()); ++i) {
    std::u16string a = Text(lb, i - 1), b = Text(lb, i);
    EXPECT_LE(_wcsicmp(a.c_str(), b.c_str()), 0) << i;
  }
  // Ĺ and ĺ sit side by side, with Ļ after both.
  auto at = [&](char16_t c) {
    return SendMessageW(lb, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(Item(c).c_str()));
  };
  EXPECT_LT(at(0x0139), at(0x013B));
}

}  // namespace
