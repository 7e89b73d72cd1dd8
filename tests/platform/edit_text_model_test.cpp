// The edit control's text model: line index over CR LF / LF / CR, edits against a plain model.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "controls/edit/text_model.h"

using plat::controls::edit::TextModel;

namespace {

std::vector<size_t> Starts(const TextModel& m) {
  std::vector<size_t> v;
  for (size_t i = 0; i < m.lineCount(); ++i) v.push_back(m.lineStart(i));
  return v;
}

void ExpectValid(const TextModel& m) {
  std::string why;
  EXPECT_TRUE(m.check(&why)) << why;
}

}  // namespace

TEST(EditTextModel, LineStartsForEachKindOfLineEnd) {
  struct Case {
    std::u16string text;
    std::vector<size_t> starts;
    std::u16string firstEnd;
  } cases[] = {
      {u"", {0}, u"\n"},
      {u"abc", {0}, u"\n"},
      {u"a\r\nb", {0, 3}, u"\r\n"},
      {u"a\nb\rc\r\nd", {0, 2, 4, 7}, u"\n"},
      {u"a\rb", {0, 2}, u"\r"},
      {u"\r\n", {0, 2}, u"\r\n"},
      {u"\r", {0, 1}, u"\r"},
      {u"\n\r", {0, 1, 2}, u"\n"},
      {u"\r\r\n\n", {0, 1, 3, 4}, u"\r"},
  };
  for (const auto& c : cases) {
    TextModel m;
    ASSERT_TRUE(m.setText(c.text.data(), c.text.size()));
    EXPECT_EQ(Starts(m), c.starts);
    EXPECT_EQ(m.firstLineEnd(), c.firstEnd);
    ExpectValid(m);
  }
}

TEST(EditTextModel, LineEndAndLineFromPos) {
  std::u16string t = u"ab\r\ncd\ne\rf";
  TextModel m;
  ASSERT_TRUE(m.setText(t.data(), t.size()));
  ASSERT_EQ(m.lineCount(), 4u);
  EXPECT_EQ(m.lineEnd(0), 2u);
  EXPECT_EQ(m.lineEnd(1), 6u);
  EXPECT_EQ(m.lineEnd(2), 8u);
  EXPECT_EQ(m.lineEnd(3), 10u);
  EXPECT_EQ(m.lineFromPos(0), 0u);
  EXPECT_EQ(m.lineFromPos(3), 0u);  // between CR and LF: still the first line
  EXPECT_EQ(m.lineFromPos(4), 1u);
  EXPECT_EQ(m.lineFromPos(9), 3u);
  EXPECT_EQ(m.lineFromPos(10), 3u);
}

TEST(EditTextModel, EditsJoinAndSplitCrLf) {
  TextModel m;
  std::u16string t = u"a\r\nb";
  ASSERT_TRUE(m.setText(t.data(), t.size()));
  // Typing between CR and LF makes two line ends.
  ASSERT_TRUE(m.replace(2, 0, u"x", 1));
  EXPECT_EQ(m.substr(0, m.length()), u"a\rx\nb");
  EXPECT_EQ(Starts(m), (std::vector<size_t>{0, 2, 4}));
  ExpectValid(m);
  // Removing it joins them into one CR LF again.
  ASSERT_TRUE(m.replace(2, 1, nullptr, 0));
  EXPECT_EQ(Starts(m), (std::vector<size_t>{0, 3}));
  // A CR typed before an LF joins with it.
  ASSERT_TRUE(m.replace(3, 1, u"", 0));  // drops the b
  ASSERT_TRUE(m.replace(0, 3, u"x\ny", 3));
  ASSERT_TRUE(m.replace(1, 0, u"\r", 1));
  EXPECT_EQ(m.substr(0, m.length()), u"x\r\ny");
  EXPECT_EQ(Starts(m), (std::vector<size_t>{0, 3}));
  ExpectValid(m);
  EXPECT_FALSE(m.replace(5, 0, u"z", 1));  // beyond the end: refused, unchanged
  EXPECT_FALSE(m.replace(2, 9, u"z", 1));
  EXPECT_EQ(m.substr(0, m.length()), u"x\r\ny");
}

TEST(EditTextModel, LongLineScanCrossesVectorBlocks) {
  std::u16string t(100000, u'x');
  t[31] = u'\r';
  t[32] = u'\n';
  t[16383] = u'\r';  // a CR LF split across the copy blocks
  t[16384] = u'\n';
  t[64] = u'\r';
  t.back() = u'\r';
  TextModel m;
  ASSERT_TRUE(m.setText(t.data(), t.size()));
  EXPECT_EQ(Starts(m), (std::vector<size_t>{0, 33, 65, 16385, 100000}));
  ExpectValid(m);
}

// Random edits against a plain string, with the index checked after every step.
TEST(EditTextModel, RandomEditsMatchPlainModel) {
  std::mt19937 rng(12345);
  const char16_t alphabet[] = u"ab \r\n\r\n\xD83D\xDE00";
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  for (int round = 0; round < 20; ++round) {
    TextModel m;
    std::u16string plain;
    for (size_t i = 0, n = pick(200); i < n; ++i) plain += alphabet[pick(9)];
    ASSERT_TRUE(m.setText(plain.data(), plain.size()));
    for (int step = 0; step < 400; ++step) {
      size_t pos = pick(plain.size() + 1);
      size_t rem = pick(std::min<size_t>(plain.size() - pos, 12) + 1);
      std::u16string ins;
      for (size_t i = 0, n = pick(8); i < n; ++i) ins += alphabet[pick(9)];
      // Now and then a far jump or a large block, so the lazy shift moves both ways.
      if (step % 50 == 7) ins.append(300, u'\n');
      ASSERT_TRUE(m.replace(pos, rem, ins.data(), ins.size()));
      plain.replace(pos, rem, ins);
      ASSERT_EQ(m.length(), plain.size());
      ASSERT_EQ(m.substr(0, m.length()), plain) << "round " << round << " step " << step;
      std::string why;
      ASSERT_TRUE(m.check(&why)) << why << " round " << round << " step " << step;
    }
  }
}

TEST(EditTextModel, MemoryStaysCloseToTwoBytesPerUnit) {
  std::u16string line(59, u'w');
  line += u'\n';
  std::u16string t;
  for (int i = 0; i < 20000; ++i) t += line;
  TextModel m;
  ASSERT_TRUE(m.setText(t.data(), t.size()));
  EXPECT_LE(m.memoryBytes(), size_t(2 * t.size() * 1.1));
  // Typing keeps it bounded too.
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(m.replace(t.size() / 2, 0, u"z", 1));
  EXPECT_LE(m.memoryBytes(), size_t(2 * (t.size() + 5000) * 1.1));
}

TEST(EditTextModel, MemoryFollowsLargeReplacementsAndDeletions) {
  std::u16string big(2000000, u'a');
  for (size_t i = 50; i < big.size(); i += 61) big[i] = u'\n';
  TextModel m;
  ASSERT_TRUE(m.setText(big.data(), big.size()));
  // Replace all with something smaller, then something larger.
  std::u16string small(300000, u'b');
  ASSERT_TRUE(m.replace(0, m.length(), small.data(), small.size()));
  EXPECT_EQ(m.substr(0, m.length()), small);
  EXPECT_LE(m.memoryBytes(), size_t(2 * small.size() * 1.1));
  ASSERT_TRUE(m.replace(0, m.length(), big.data(), big.size()));
  EXPECT_LE(m.memoryBytes(), size_t(2 * big.size() * 1.1));
  ExpectValid(m);
  // Deleting most of the text gives the room back.
  ASSERT_TRUE(m.replace(1000, big.size() - 2000, nullptr, 0));
  EXPECT_EQ(m.length(), 2000u);
  EXPECT_EQ(m.substr(0, 1000), big.substr(0, 1000));
  EXPECT_EQ(m.substr(1000, 1000), big.substr(big.size() - 1000));
  EXPECT_LE(m.memoryBytes(), 200000u);
  ExpectValid(m);
  // A large insertion in the middle grows by about what it adds.
  ASSERT_TRUE(m.replace(1000, 0, big.data(), big.size()));
  EXPECT_LE(m.memoryBytes(), size_t(2 * m.length() * 1.1));
  ExpectValid(m);
}

// Big texts live in mappings; a whole new text of another size moves those pages to the new
// size instead of holding the old text and the new one at once. Its source may even lie in
// the text itself (the block the control lends).
TEST(EditTextModel, WholeNewBigTextsOfEverySizeKeepTextAndIndex) {
  auto make = [](size_t n, char16_t c) {
    std::u16string t(n, c);
    for (size_t i = 40; i < n; i += 57) t[i] = i % 3 ? u'\n' : u'\r';
    return t;
  };
  TextModel m;
  std::u16string first = make(5000000, u'a');
  ASSERT_TRUE(m.setText(first.data(), first.size()));
  for (size_t n : {size_t(9000000), size_t(4500000), size_t(6000000), size_t(100000), size_t(5000000)}) {
    SCOPED_TRACE(n);
    std::u16string t = make(n, char16_t(u'a' + n % 7));
    ASSERT_TRUE(m.setText(t.data(), t.size()));
    ASSERT_EQ(m.length(), n);
    EXPECT_TRUE(m.substr(0, n) == t);
    EXPECT_LE(m.memoryBytes(), size_t(2 * n * 1.1) + (n / 57 + 1) * 4 * 2 + 65536);
    ExpectValid(m);
  }
  // The lent block as the source, whole and from an offset.
  for (size_t from : {size_t(0), size_t(1234567)}) {
    SCOPED_TRACE(from);
    std::u16string expect = m.substr(from, m.length() - from);
    const char16_t* lent = m.lendTerminated();
    ASSERT_NE(lent, nullptr);
    ASSERT_TRUE(m.setText(lent + from, expect.size()));
    EXPECT_TRUE(m.substr(0, m.length()) == expect);
    ExpectValid(m);
  }
  // Typing after a move still shifts the following lines right.
  ASSERT_TRUE(m.replace(10, 0, u"x\ny", 3));
  ASSERT_TRUE(m.replace(m.length() - 10, 0, u"\r\n", 2));
  ExpectValid(m);
}
