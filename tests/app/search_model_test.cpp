// Seeded random cases: the search and Replace All against a plain model of the rules.
#include "app_harness.h"

#include <random>

#include <sys/mman.h>
#include <unistd.h>

using namespace harness;

namespace {

// Runs ReplaceAll, FindAndSelect and the raw scans SearchForward and SearchBackward on generated
// input and compares them with simple loops written here. Each random test builds a text and a
// find text, puts the search into a FindState through Store, works out the expected result, then
// makes the real call. The first two tests expect what ModelMatch gives, while the wide-character
// test takes the platform's own comparison as its judge. Generators have fixed seeds, so a failing
// round comes back on the next run, and its trace prints the input.
char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// The length check comes first, so text[i + k] stays inside the text. An empty find text would
// match at every position and stop the replace loop below from advancing, which is why callers
// swap it for one letter.
bool ModelMatch(const std::u16string& text, size_t i, const std::u16string& find, bool matchCase) {
  if (i + find.size() > text.size()) return false;
  for (size_t k = 0; k < find.size(); ++k) {
    char16_t a = text[i + k], b = find[k];
    if (matchCase ? a != b : Fold(a) != Fold(b)) return false;
  }
  return true;
}

// Both ends of the length range are inclusive, so the empty text occurs too. With only a, A and b
// to draw from, matches, overlaps and differences in case alone come up often.
std::u16string RandomText(std::mt19937& rng, int maxLength) {
  static const char16_t alphabet[] = u"aAb";
  std::u16string s(std::uniform_int_distribution<int>(0, maxLength)(rng), u'a');
  for (auto& c : s) c = alphabet[std::uniform_int_distribution<int>(0, 2)(rng)];
  return s;
}

// Fills the state directly, without a dialog. Each copy takes size + 1 units to bring the
// terminator along, and the length fields have to agree with the copied strings. searchUp is left
// as it was, so a caller that needs a direction sets it afterwards.
void Store(FindState& f, const std::u16string& find, const std::u16string& repl, bool matchCase) {
  f.hInst = g_app.hInst;
  f.hwndEdit = g_app.hwndEdit;
  std::char_traits<char16_t>::copy(f.findText, find.c_str(), find.size() + 1);
  f.findLength = int(find.size());
  std::char_traits<char16_t>::copy(f.replaceText, repl.c_str(), repl.size() + 1);
  f.replaceLength = int(repl.size());
  f.matchCase = matchCase;
  ASSERT_TRUE(CheckFindState(&f));
}

TEST(SearchModel, ReplaceAllAgreesWithTheModel) {
  ASSERT_EQ(Start(nullptr), 1);
  std::mt19937 rng(20261222);
  for (int round = 0; round < 300; ++round) {
    std::u16string text = RandomText(rng, 30);
    std::u16string find = RandomText(rng, 3);
    if (find.empty()) find = u"a";
    std::u16string repl = RandomText(rng, 4);
    bool matchCase = rng() & 1;
    SetEditorText(text);
    Select(0, 0);
    Store(g_app.find, find, repl, matchCase);

    std::u16string expected;
    int lastStart = -1;
    // The step depends on the outcome: a match skips the whole find text, so occurrences never
    // overlap and inserted text is not searched again. Ignoring case, "aAb" with "a" replaced by
    // "bb" gives "bbbbb" and lastStart 2, so the selection expected is 2 to 4.
    for (size_t i = 0; i < text.size();) {
      if (ModelMatch(text, i, find, matchCase)) {
        lastStart = int(expected.size());
        expected += repl;
        i += find.size();
      } else {
        expected += text[i++];
      }
    }
    int r = ReplaceAll(&g_app.find);
    SCOPED_TRACE(Narrow(text) + " / " + Narrow(find) + " -> " + Narrow(repl) + (matchCase ? " case" : ""));
    // lastStart is still -1 when nothing matched. An empty replacement with a match takes the
    // other branch: the result is still 1, and the selection is empty at lastStart.
    if (lastStart < 0) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(EditorText(), text);
      EXPECT_EQ(Selection(), std::make_pair(0, 0));
    } else {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(EditorText(), expected);
      EXPECT_EQ(Selection(), std::make_pair(lastStart, lastStart + int(repl.size())));
    }
  }
}

TEST(SearchModel, FindAgreesWithTheModelBothWays) {
  ASSERT_EQ(Start(nullptr), 1);
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::u16string text = RandomText(rng, 20);
    std::u16string find = RandomText(rng, 3);
    if (find.empty()) find = u"b";
    bool matchCase = rng() & 1;
    bool up = rng() & 1;
    int n = int(text.size());
    int s = std::uniform_int_distribution<int>(0, n)(rng);
    // Drawn from s upwards, so the selection is ordered and may be empty.
    int e = std::uniform_int_distribution<int>(s, n)(rng);
    SetEditorText(text);
    Select(s, e);
    Store(g_app.find, find, u"", matchCase);
    g_app.find.searchUp = up;

    int expected = -1;
    if (up) {
      // Upwards, an occurrence must end at or before the selection start. With s = 2 and three
      // units to find, i starts at -1 and the loop does not run, so not found is expected.
      for (int i = s - int(find.size()); i >= 0; --i)
        if (ModelMatch(text, size_t(i), find, matchCase)) {
          expected = i;
          break;
        }
    } else {
      for (int i = e; i < n; ++i)
        if (ModelMatch(text, size_t(i), find, matchCase)) {
          expected = i;
          break;
        }
    }
    SCOPED_TRACE(Narrow(text) + " / " + Narrow(find) + (up ? " up" : " down") + " from " + std::to_string(s) +
                 "," + std::to_string(e));
    EXPECT_EQ(FindAndSelect(&g_app.find), expected >= 0 ? 1 : 0);
    if (expected >= 0) EXPECT_EQ(Selection(), std::make_pair(expected, expected + int(find.size())));
    else EXPECT_EQ(Selection(), std::make_pair(s, e));
  }
}

TEST(SearchModel, ScansAgreeWithThePlatformComparisonAtEveryPosition) {
  // Units that fold to ASCII letters from outside ASCII (long s, Kelvin sign, dotted capital I),
  // so that no shortcut of the scan may pass over a position the comparison would accept.
  static const char16_t alphabet[] = u"sSkKiI#\u017F\u212A\u0130\u00E9\u00C9";
  // The array size counts the terminator; leaving it out keeps a zero unit from being picked,
  // which would end the platform comparison early.
  const int letters = int(std::size(alphabet)) - 1;
  std::mt19937 rng(20261225);
  FindState f{};
  for (int round = 0; round < 400; ++round) {
    auto pick = [&](int most) {
      std::u16string r(std::uniform_int_distribution<int>(1, most)(rng), u's');
      for (auto& c : r) c = alphabet[std::uniform_int_distribution<int>(0, letters - 1)(rng)];
      return r;
    };
    std::u16string text = pick(24), find = pick(2);
    bool matchCase = rng() & 1;
    Store(f, find, u"", matchCase);
    int n = int(text.size());
    // No length check is needed: a find text running past the end meets the text's terminator,
    // which differs from every letter of the alphabet.
    auto platformMatch = [&](int i) {
      return (matchCase ? wcsncmp(text.c_str() + i, find.c_str(), find.size())
                        : _wcsnicmp(text.c_str() + i, find.c_str(), find.size())) == 0;
    };
    int forward = -1, backward = -1;
    for (int i = 0; i < n && forward < 0; ++i)
      if (platformMatch(i)) forward = i;
    for (int i = n - 1; i >= 0 && backward < 0; --i)
      if (platformMatch(i)) backward = i;
    SCOPED_TRACE(Narrow(text) + " / " + Narrow(find) + (matchCase ? " case" : ""));
    EXPECT_EQ(SearchForward(text.c_str(), 0, n, &f), forward);
    // Starts at the last unit, where a find text of two units cannot fit, so the scan itself has
    // to cope with the end of the text.
    EXPECT_EQ(SearchBackward(text.c_str(), n - 1, 0, &f), backward);
  }
}

}  // namespace

// The scans take positions past 2^31 (an editor holds texts up to 4 G units). The text is one
// MiB of units mapped over and over, so that only the pages looked at cost memory.
TEST(SearchModel, ScansReachPositionsPastThirtyOneBits) {
  constexpr size_t kChunk = size_t(1) << 19, kAt = 1000;  // units; "Fox" at kAt of every chunk
  // 2^31 is 4096 whole chunks, so "Fox" also stands at 2^31 + 1000, and the two extra chunks give
  // two occurrences above the boundary.
  constexpr size_t kUnits = (size_t(1) << 31) + 2 * kChunk;
  int fd = memfd_create("long-search", 0);
  ASSERT_GE(fd, 0);
  std::u16string chunk(kChunk, u'x');
  chunk.replace(kAt, 3, u"Fox");
  ASSERT_EQ(ftruncate(fd, off_t(kChunk * 2)), 0);
  ASSERT_EQ(pwrite(fd, chunk.data(), kChunk * 2, 0), ssize_t(kChunk * 2));
  size_t bytes = kUnits * 2;
  // Reserves the whole range in one piece, with one chunk more for the tail. The MAP_FIXED calls
  // below then replace only pages of this reservation.
  void* base = mmap(nullptr, bytes + kChunk * 2, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(base, MAP_FAILED);
  auto* at = static_cast<char*>(base);
  for (size_t b = 0; b < bytes; b += kChunk * 2)
    ASSERT_NE(mmap(at + b, kChunk * 2, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0), MAP_FAILED);
  // The tail is zero-filled and readable, so the text ends in a terminator.
  ASSERT_NE(mmap(at + bytes, kChunk * 2, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0), MAP_FAILED);
  // The mappings keep the memory file alive without the descriptor.
  close(fd);
  auto* text = reinterpret_cast<const WCHAR*>(base);
  const INT_PTR high = INT_PTR(1) << 31, n = INT_PTR(kUnits);

  FindState f{};
  for (bool matchCase : {true, false}) {
    SCOPED_TRACE(matchCase);
    // The second pass spells the find text in the opposite case, so the same positions are found
    // only if case is really ignored.
    Store(f, matchCase ? u"Fox" : u"fOX", u"", matchCase);
    struct Case {
      bool forward;
      INT_PTR from, to;  // first and last (forward), or start and low (backward)
      INT_PTR found;
    } cases[] = {
        {true, high, n, high + INT_PTR(kAt)},
        {true, high + INT_PTR(kAt) + 1, n, high + INT_PTR(kChunk + kAt)},
        {true, high - 5, high + 10, SEARCH_NONE},
        {true, high + INT_PTR(kChunk + kAt) + 1, n, SEARCH_NONE},
        {false, high + INT_PTR(kAt) - 1, 0, high - INT_PTR(kChunk) + INT_PTR(kAt)},
        {false, high + INT_PTR(kAt), high, high + INT_PTR(kAt)},
        {false, high + INT_PTR(kAt) - 1, high, SEARCH_NONE},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.forward << " " << c.from << " " << c.to);
      EXPECT_EQ(c.forward ? SearchForward(text, c.from, c.to, &f) : SearchBackward(text, c.from, c.to, &f), c.found);
    }
  }
  munmap(base, bytes + kChunk * 2);
}
