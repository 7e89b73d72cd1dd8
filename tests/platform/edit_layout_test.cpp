// Rows of the edit control: wrapping at a width, tabs, characters that must stay whole, and
// long lines laid out one bounded segment at a time.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string>

#include "controls/edit/layout.h"
#include "controls/edit/text_model.h"

using namespace plat::controls::edit;

namespace {

class EditLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
    font_ = pango_font_description_from_string("IPAGothic 12");
    layout_.setContext(context_);
    layout_.setFont(font_, 20, 16);
    PangoLayout* probe = pango_layout_new(context_);
    pango_layout_set_font_description(probe, font_);
    pango_layout_set_text(probe, "xxxxxxxxxx", -1);
    int w = 0, h = 0;
    pango_layout_get_size(probe, &w, &h);
    charW_ = w / 10.0 / PANGO_SCALE;
    g_object_unref(probe);
  }
  void TearDown() override {
    pango_font_description_free(font_);
    g_object_unref(context_);
  }
  void Set(const std::u16string& t) {
    layout_.clear();
    ASSERT_TRUE(model_.setText(t.data(), t.size()));
  }
  // Wraps at a width of `chars` monospaced characters (plus a little slack).
  void WrapAt(int chars) { layout_.setWrap(true, int(chars * charW_ + charW_ / 2)); }
  std::vector<size_t> RowStarts() {
    std::vector<size_t> v;
    RowRef r = layout_.rowAt(0);
    v.push_back(r.start);
    RowRef next;
    while (layout_.nextRow(r, next)) {
      r = next;
      v.push_back(r.start);
    }
    return v;
  }

  PangoContext* context_ = nullptr;
  PangoFontDescription* font_ = nullptr;
  double charW_ = 8;
  TextModel model_;
  Layout layout_{model_};
};

}  // namespace

TEST_F(EditLayout, WrapsAtWordBoundaries) {
  Set(u"aaaa bbbb cccc dd");
  WrapAt(10);
  EXPECT_EQ(RowStarts(), (std::vector<size_t>{0, 10}));
  RowRef first = layout_.rowAt(3);
  EXPECT_EQ(first.start, 0u);
  EXPECT_EQ(first.end, 10u);
  EXPECT_FALSE(first.lastOfLine);
  EXPECT_TRUE(layout_.rowAt(12).lastOfLine);
}

TEST_F(EditLayout, WordLongerThanTheRowBreaksAnywhere) {
  Set(std::u16string(25, u'x') + u" y");
  WrapAt(10);
  EXPECT_EQ(RowStarts(), (std::vector<size_t>{0, 10, 20}));
}

TEST_F(EditLayout, LineEndsStartNewRowsAndStayOutOfThem) {
  Set(u"ab\r\ncd\ref\n");
  WrapAt(10);
  EXPECT_EQ(RowStarts(), (std::vector<size_t>{0, 4, 7, 10}));
  RowRef r = layout_.rowAt(3);  // between CR and LF
  EXPECT_EQ(r.start, 0u);
  EXPECT_EQ(r.end, 2u);
}

TEST_F(EditLayout, SurrogatePairsAndCombiningMarksAreNeverSplit) {
  std::u16string t;
  for (int i = 0; i < 40; ++i) t += (i % 3 == 0) ? u"\xD83D\xDE00" : (i % 3 == 1) ? u"e\x0301" : u"\x6F22";
  Set(t);
  for (int chars = 1; chars <= 7; ++chars) {
    WrapAt(chars);
    auto starts = RowStarts();
    EXPECT_GT(starts.size(), 3u);
    for (size_t p : starts) {
      if (p == 0 || p >= t.size()) continue;
      EXPECT_FALSE(t[p] >= 0xDC00 && t[p] <= 0xDFFF) << "row starts inside a pair at " << p;
      EXPECT_NE(t[p], u'\x0301') << "row starts with a combining mark at " << p;
    }
  }
  // Caret stops skip whole pairs and marks.
  EXPECT_EQ(NextCaretPos(model_, 0), 2u);
  EXPECT_EQ(NextCaretPos(model_, 2), 4u);
  EXPECT_EQ(PrevCaretPos(model_, 4), 2u);
  EXPECT_EQ(PrevCodePoint(model_, 4), 3u);  // Backspace takes one code point: the mark
}

TEST_F(EditLayout, TabsStopEveryEightCharacters) {
  Set(u"\tx\nab\tx\nabcdefghi\tx");
  layout_.setWrap(false, 1000);
  RowRef r0 = layout_.rowAt(0), r1 = layout_.rowAt(3), r2 = layout_.rowAt(8);
  int stop = layout_.xOf(r0, 1);
  EXPECT_NEAR(stop, 8 * charW_, 2);
  EXPECT_EQ(layout_.xOf(r1, 6), stop);
  EXPECT_NEAR(layout_.xOf(r2, 18), 16 * charW_, 2);
}

TEST_F(EditLayout, PointAndPositionRoundTrip) {
  Set(u"hello world\nsecond line here");
  for (bool wrap : {true, false}) {
    if (wrap) WrapAt(8);
    else layout_.setWrap(false, 100);
    for (size_t p = 0; p <= model_.length(); ++p) {
      RowRef r = layout_.rowAt(p);
      if (p == r.end && !r.lastOfLine) continue;
      EXPECT_EQ(layout_.posAtX(r, layout_.xOf(r, p)), p) << "wrap " << wrap << " at " << p;
    }
  }
}

TEST_F(EditLayout, LongLineIsLaidOutOnlyWhereLookedAt) {
  std::u16string t;
  while (t.size() < 2000000) t += u"lorem ipsum dolor sit amet ";
  Set(t);
  WrapAt(40);
  RowRef r = layout_.rowAt(1500000);
  EXPECT_LE(layout_.cachedSegments(), 2u);
  // Rows run on without gaps or overlaps across segment boundaries.
  size_t expected = r.start;
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(r.start, expected);
    ASSERT_GT(r.end, r.start);
    expected = r.end;
    RowRef next;
    ASSERT_TRUE(layout_.nextRow(r, next));
    r = next;
  }
  RowRef back = r;
  for (int i = 0; i < 2000; ++i) {
    RowRef prev;
    ASSERT_TRUE(layout_.prevRow(back, prev));
    EXPECT_EQ(prev.end, back.start);
    back = prev;
  }
  EXPECT_LT(layout_.cachedSegments(), 200u);
  // An edit far before keeps nothing stale: rows still tile the text.
  layout_.beforeReplace(10, 0, 3);
  ASSERT_TRUE(model_.replace(10, 0, u"abc", 3));
  RowRef a = layout_.rowAt(1500003), b;
  ASSERT_TRUE(layout_.nextRow(a, b));
  EXPECT_EQ(a.end, b.start);
  EXPECT_LE(b.start - a.start, 45u);
  // Without wrap the same line is one row, measured only near the point asked for.
  layout_.setWrap(false, 300);
  RowRef whole = layout_.rowAt(1999000);
  EXPECT_EQ(whole.start, 0u);
  EXPECT_EQ(whole.end, model_.length());
  int x = layout_.xOf(whole, 1999000);
  EXPECT_GT(x, 0);
  EXPECT_EQ(layout_.posAtX(whole, x), 1999000u);
  EXPECT_LT(layout_.cachedSegments(), 40u);
}

TEST_F(EditLayout, ScrollEstimatesFollowTheText) {
  std::u16string t;
  for (int i = 0; i < 100; ++i) t += u"short\n";
  t += std::u16string(4000, u'x');
  Set(t);
  WrapAt(40);
  EXPECT_EQ(layout_.estimateRowsBefore(50), 50u);
  size_t perRow = layout_.charsPerRow();
  EXPECT_GE(layout_.estimateRows(), std::max<size_t>(101, 4600 / perRow));
  EXPECT_LE(layout_.estimateRows(), 101 + 4600 / perRow + 1);
  EXPECT_EQ(layout_.lineForEstimatedRow(50), 50u);
  layout_.setWrap(false, 300);
  EXPECT_EQ(layout_.estimateRows(), 101u);
}

// A blank typed shortly before a segment's nominal end moves that end: the rows before the
// edit follow it.
TEST_F(EditLayout, BlankNearASegmentEndRelaysItOut) {
  std::u16string t(5000, u'x');
  t[Layout::kSegment - 100] = u' ';
  Set(t);
  WrapAt(30);
  RowRef first = layout_.rowAt(0);
  layout_.rowAt(Layout::kSegment - 200);
  EXPECT_EQ(first.start, 0u);
  size_t at = Layout::kSegment - 40;
  layout_.beforeReplace(at, 0, 1);
  ASSERT_TRUE(model_.replace(at, 0, u" ", 1));
  Layout fresh(model_);
  fresh.setContext(context_);
  fresh.setFont(font_, 20, 16);
  fresh.setWrap(true, layout_.wrapWidth());
  for (size_t p : {size_t(0), Layout::kSegment - 200, Layout::kSegment - 90, Layout::kSegment - 39}) {
    RowRef a = layout_.rowAt(p), b = fresh.rowAt(p);
    EXPECT_EQ(a.start, b.start) << p;
    EXPECT_EQ(a.end, b.end) << p;
  }
}

// Edits in and around long lines keep the cached rows equal to a fresh layout's.
TEST_F(EditLayout, CachedRowsFollowRandomEditsInLongLines) {
  std::u16string t;
  while (t.size() < 7000) t += u"some words \x6F22\x5B57 and more ";
  t += u"\r\nshort line\r\n";
  t += std::u16string(5000, u'y');
  Set(t);
  WrapAt(30);
  auto all = [](Layout& l) {
    std::vector<std::pair<size_t, size_t>> rows;
    RowRef r = l.rowAt(0), next;
    rows.emplace_back(r.start, r.end);
    while (l.nextRow(r, next)) {
      r = next;
      rows.emplace_back(r.start, r.end);
    }
    return rows;
  };
  all(layout_);  // fill the cache everywhere
  uint32_t seed = 99;
  auto rnd = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const std::u16string pieces[] = {u"x", u" ", u"\r\n", u"long-unbroken-piece", u"\xD83D\xDE00", u" "};
  for (int step = 0; step < 150; ++step) {
    size_t n = model_.length();
    // Mostly near segment boundaries, where stale rows would show first.
    size_t near = (rnd(4) + 1) * Layout::kSegment;
    size_t pos = rnd(3) == 0 ? rnd(uint32_t(n + 1)) : std::min(n, near - std::min(near, size_t(rnd(200))));
    size_t rem = std::min<size_t>(n - pos, rnd(4));
    const std::u16string& ins = pieces[rnd(6)];
    layout_.beforeReplace(pos, rem, ins.size());
    ASSERT_TRUE(model_.replace(pos, rem, ins.data(), ins.size()));
    if (step % 10 == 0) {
      Layout fresh(model_);
      fresh.setContext(context_);
      fresh.setFont(font_, 20, 16);
      fresh.setWrap(true, layout_.wrapWidth());
      ASSERT_EQ(all(layout_), all(fresh)) << "step " << step;
    }
  }
}

TEST_F(EditLayout, RowEstimatesLearnFromWhatWasLaidOut) {
  std::u16string t;
  for (int i = 0; i < 200; ++i) t += std::u16string(60, u'\x6F22') + u"\r\n";
  Set(t);
  WrapAt(40);
  RowRef r = layout_.rowAt(0), next;
  size_t rows = 1;
  for (int i = 0; i < 30 && layout_.nextRow(r, next); ++i, ++rows) r = next;
  size_t truth = 0;
  {
    RowRef a = layout_.rowAt(0), b;
    truth = 1;
    while (layout_.nextRow(a, b)) a = b, ++truth;
  }
  EXPECT_GT(truth, 400u);  // wide characters: more rows than the font's average suggests
  size_t est = layout_.estimateRows();
  EXPECT_GE(est, truth * 9 / 10);
  EXPECT_LE(est, truth * 11 / 10);
  // Text that never wraps is estimated exactly.
  Set(std::u16string(100, u'\n'));
  WrapAt(40);
  for (size_t i = 0; i < 20; ++i) layout_.rowAt(i);
  EXPECT_EQ(layout_.estimateRows(), 101u);
  EXPECT_EQ(layout_.estimateRowsBefore(50), 50u);
}

// Without wrap, a long line without blanks (CJK prose) keeps the layouts of the segments after
// a keystroke, and what it measures stays equal to a fresh layout's.
TEST_F(EditLayout, UnwrappedLineWithoutBlanksKeepsItsLaterSegmentsAcrossEdits) {
  const std::u16string sentence =
      u"\u543E\u8F29\u306F\u732B\u3067\u3042\u308B\u3002\u540D\u524D\u306F\u307E\u3060\u7121\u3044\u3001"
      u"\U00020BB7\u3069\u3053\u3067\u751F\u308C\u305F\u304B\u3068\u3093\u3068\u898B\u5F53\u304C\u3064\u304B\u306C";
  std::u16string t;
  while (t.size() < 10 * Layout::kSegment) t += sentence;
  t += u"\r\n";
  Set(t);
  layout_.setWrap(false, 0);
  auto widths = [](Layout& l, const TextModel& m) {
    RowRef r = l.rowAt(0);
    std::vector<int> v{l.rowWidth(r)};
    for (size_t p = 0; p < r.end; p += 997) v.push_back(l.xOf(r, p));
    v.push_back(l.xOf(r, r.end));
    (void)m;
    return v;
  };
  widths(layout_, model_);
  uint32_t seed = 7;
  auto rnd = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const std::u16string pieces[] = {u"\u6F22", u"x", u"\u3002", u"\U00020BB7", u""};
  const int steps = 24;  // few enough that the cache never fills
  size_t added = 0;  // layouts made for the edits (nothing is evicted at this size)
  for (int step = 0; step < steps; ++step) {
    size_t line = model_.lineEnd(0);
    size_t pos = rnd(uint32_t(line));
    if (pos > 0 && model_.at(pos) >= 0xDC00 && model_.at(pos) <= 0xDFFF) --pos;  // not inside a pair
    const std::u16string& ins = pieces[rnd(5)];
    size_t rem = ins.empty() ? NextCodePoint(model_, pos) - pos : 0;
    size_t before = layout_.cachedSegments();
    layout_.beforeReplace(pos, rem, ins.size());
    ASSERT_TRUE(model_.replace(pos, rem, ins.data(), ins.size()));
    std::vector<int> got = widths(layout_, model_);
    added += layout_.cachedSegments() - before;
    if (step % 4 == 0) {
      Layout fresh(model_);
      fresh.setContext(context_);
      fresh.setFont(font_, 20, 16);
      fresh.setWrap(false, 0);
      ASSERT_EQ(got, widths(fresh, model_)) << "step " << step;
    }
  }
  // About one per edit (the edited segment, now and then a neighbour whose cut moved); laying
  // out every segment after each edit would make five or so.
  EXPECT_LE(added, size_t(steps * 3 / 2));
}

// With wrap, an edit lays out again only the rows around it where it can: what each row then
// draws (its breaks and its pixels) must equal a fresh layout's, in wrapped prose, CJK text,
// brackets pairing across rows, numbers, tabs and pairs.
TEST_F(EditLayout, WrappedRowsAfterEditsDrawAsAFreshLayout) {
  struct Case {
    const char* name;
    std::u16string sentence;
  };
  const Case cases[] = {
      {"prose", u"Some words run on (and on, in brackets) for 1,234.5 units\tand more. "},
      {"cjk", u"\u543E\u8F29\u306F\u732B\u3067\u3042\u308B\u3002\u300C\u540D\u524D\u306F\u307E\u3060\u7121\u3044\u300D"
              u"\U00020BB7\u3069\u3053\u3067\u751F\u308C\u305F\u304B\uFF08\u3068\u3093\u3068\uFF09\u898B\u5F53"},
      {"mixed", u"Quillet \u306F 12 \u500B\u306E (\u30C6\u30B9\u30C8) words, \u6F22\u5B57 and e\u0301 too. "},
  };
  const std::u16string inserts[] = {u"x", u" ", u"\u6F22", u"\u3002", u"12", u"(", u")", u"\U00020BB7", u"", u"\t"};
  constexpr int kW = 400, kH = 20;
  auto pixels = [&](Layout& l, const RowRef& r) {
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
    cairo_t* cr = cairo_create(surf);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    l.paintRow(cr, r, 0, 0, 0, kW, r.start + 3, r.start + 7, PaintColors{});
    cairo_surface_flush(surf);
    const unsigned char* d = cairo_image_surface_get_data(surf);
    std::vector<unsigned char> v(d, d + size_t(cairo_image_surface_get_stride(surf)) * kH);
    cairo_destroy(cr);
    cairo_surface_destroy(surf);
    return v;
  };
  for (const Case& c : cases) {
    std::u16string t;
    for (int line = 0; line < 2; ++line) {
      while (t.size() < size_t(line + 1) * 5000) t += c.sentence;
      t += u"\r\n";
    }
    Set(t);
    WrapAt(24);
    uint32_t seed = 5;
    auto rnd = [&](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % n;
    };
    size_t pos = 1000;
    for (int step = 0; step < 60; ++step) {
      // Typing runs on in one place, now and then the caret jumps (near a cut, too).
      if (rnd(5) == 0) pos = rnd(4) == 0 ? Layout::kSegment - rnd(40) : 1 + rnd(uint32_t(model_.length() - 2));
      pos = std::min(pos, model_.lineEnd(model_.lineFromPos(pos)));
      if (pos > 0 && model_.at(pos) >= 0xDC00 && model_.at(pos) <= 0xDFFF) --pos;
      for (size_t p = pos; p + 60 > pos && p > 0; p -= 20) layout_.rowAt(p);  // what the view shows
      layout_.rowAt(pos + 40);
      const std::u16string& ins = inserts[rnd(10)];
      size_t rem = ins.empty() && pos > 0 ? pos - PrevCodePoint(model_, pos) : 0;
      size_t at = pos - rem;
      layout_.beforeReplace(at, rem, ins.size());
      ASSERT_TRUE(model_.replace(at, rem, ins.data(), ins.size()));
      pos = at + ins.size();
      Layout fresh(model_);
      fresh.setContext(context_);
      fresh.setFont(font_, 20, 16);
      fresh.setWrap(true, layout_.wrapWidth());
      size_t ls = model_.lineStart(model_.lineFromPos(pos));
      RowRef a = layout_.rowAt(pos > 200 ? pos - 200 : ls), b = fresh.rowAt(pos > 200 ? pos - 200 : ls);
      for (int row = 0; row < 24; ++row) {
        ASSERT_EQ(a.start, b.start) << c.name << " step " << step << " row " << row;
        ASSERT_EQ(a.end, b.end) << c.name << " step " << step << " row " << row;
        ASSERT_EQ(layout_.xOf(a, a.end), fresh.xOf(b, b.end)) << c.name << " step " << step;
        ASSERT_TRUE(pixels(layout_, a) == pixels(fresh, b)) << c.name << " step " << step << " row " << row;
        RowRef na, nb;
        bool more = layout_.nextRow(a, na);
        ASSERT_EQ(more, fresh.nextRow(b, nb));
        if (!more) break;
        a = na, b = nb;
      }
    }
  }
}
