// Text: extents, per-unit extents over clusters, DrawTextW's formatting, glyphs from
// fallback fonts, background modes.
#include <string>
#include <vector>

#include "gdi_canvas.h"

namespace {

// Measures and draws text on throwaway canvases, then checks the reported numbers against one
// another and the pixels against the background. A test selects a font into its Canvas before
// measuring, because extents belong to the font selected in the DC. The widths that Extent returns
// serve as the yardstick for partial extents, for DrawTextW's calculated rectangles and for the
// areas where ink may fall. The resolution set through SetDpi outlives a canvas, so the fixture
// sets it to 96 before it creates its font.
const COLORREF kWhite = RGB(255, 255, 255);

class GdiText : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::gdi::SetDpi(96);
    // The negative height asks for an em of 16 pixels, not a line of 16. Tests that need the line
    // height therefore ask FontHeight for it.
    LOGFONTW lf = MakeLogFont(-16, u"DejaVu Sans");
    latin = CreateFontIndirectW(&lf);
  }
  void TearDown() override { DeleteObject(latin); }
  HFONT latin = nullptr;
};

// The size starts at -1 so that a call which writes nothing cannot pass for an empty text. A
// failure is recorded without ending the test, and the length is passed explicitly, so an empty
// string is measured as zero units.
SIZE Extent(HDC dc, const std::u16string& s) {
  SIZE sz{-1, -1};
  EXPECT_TRUE(GetTextExtentPoint32W(dc, s.data(), static_cast<int>(s.size()), &sz));
  return sz;
}

TEST_F(GdiText, ExtentsGrowWithTheText) {
  Canvas c;
  SelectObject(c.dc, latin);
  int last = 0;
  std::u16string s;
  for (char16_t ch : std::u16string(u"Hello, \u65E5\u672C\u8A9E!")) {
    s.push_back(ch);
    SIZE sz = Extent(c.dc, s);
    // Strict growth means that no unit may have zero width, the comma, the space and the three
    // kanji included. The height must stay that of the selected font even once the kanji are in
    // the string.
    EXPECT_GT(sz.cx, last) << "after " << s.size() << " units";
    EXPECT_EQ(sz.cy, plat::gdi::FontHeight(latin));
    last = sz.cx;
  }
  EXPECT_EQ(Extent(c.dc, u"").cx, 0);
  SIZE sz;
  // Here -1 is an invalid count, not a request to find the terminator as it is for DrawTextW.
  EXPECT_FALSE(GetTextExtentPoint32W(c.dc, u"x", -1, &sz));
}

TEST_F(GdiText, PartialExtentsEndWithTheWholeAndAgreeWithExtent) {
  Canvas c;
  SelectObject(c.dc, latin);
  std::u16string s = u"Wrap\tme, \u3042\u3044";
  std::vector<int> dx(s.size(), -1);
  int fit = -1;
  SIZE sz;
  // The limit is far wider than the text, so all 11 units must fit. Entries left at -1 would break
  // the strict growth checked below, which also requires the tab to advance.
  ASSERT_TRUE(GetTextExtentExPointW(c.dc, s.data(), static_cast<int>(s.size()), 100000, &fit, dx.data(), &sz));
  EXPECT_EQ(fit, static_cast<int>(s.size()));
  EXPECT_EQ(dx.back(), sz.cx);
  EXPECT_EQ(sz.cx, Extent(c.dc, s).cx);
  for (size_t i = 1; i < dx.size(); ++i) EXPECT_GT(dx[i], dx[i - 1]) << i;
  // Each prefix measures what the extent of that prefix says, within rounding.
  for (size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(dx[i], Extent(c.dc, s.substr(0, i + 1)).cx, 1) << i;
}

TEST_F(GdiText, PartialExtentsNeverSplitACluster) {
  Canvas c;
  SelectObject(c.dc, latin);
  struct Case {
    const char16_t* text;
    std::vector<std::pair<int, int>> clusters;  // units [first, last] that share an extent
  } cases[] = {
      {u"a\U0001F600b", {{1, 2}}},          // surrogate pair
      {u"e\u0301x", {{0, 1}}},              // combining acute
      {u"\U00020BB7\U00020BB7", {{0, 1}, {2, 3}}},  // CJK extension B, twice
  };
  for (const Case& k : cases) {
    std::u16string s = k.text;
    SCOPED_TRACE(testing::Message() << "case of " << s.size() << " units");
    std::vector<int> dx(s.size());
    SIZE sz;
    // With no fit pointer the limit of 0 is not applied, so the whole array is filled and its last
    // entry equals the full width.
    ASSERT_TRUE(GetTextExtentExPointW(c.dc, s.data(), static_cast<int>(s.size()), 0, nullptr, dx.data(), &sz));
    for (auto [a, b] : k.clusters)
      for (int i = a; i < b; ++i) EXPECT_EQ(dx[static_cast<size_t>(i)], dx[static_cast<size_t>(b)]) << i;
    EXPECT_EQ(dx.back(), sz.cx);
    // Whatever the limit, the fit never ends inside a pair or before a combining mark.
    for (int limit = 0; limit <= sz.cx + 1; ++limit) {
      int fit = -1;
      GetTextExtentExPointW(c.dc, s.data(), static_cast<int>(s.size()), limit, &fit, nullptr, nullptr);
      // The fit is a count of units, so a fit of n ends just before unit n. For the cluster {1,
      // 2}, a fit of 2 would keep unit 1 and drop unit 2; 1 and 3 are the legal stops around it.
      for (auto [a, b] : k.clusters) EXPECT_FALSE(fit > a && fit <= b) << "limit " << limit << " fit " << fit;
    }
  }
}

TEST_F(GdiText, FitCountsWhatFitsInTheLimit) {
  Canvas c;
  SelectObject(c.dc, latin);
  std::u16string s = u"mmmmmmmmmm";
  int one = Extent(c.dc, u"m").cx;
  int three = Extent(c.dc, u"mmm").cx;
  int fit = -1;
  std::vector<int> dx(s.size(), -7);
  // The limit is inclusive: a width of exactly three letters admits three. The -7 marks entries
  // the call must leave alone.
  ASSERT_TRUE(GetTextExtentExPointW(c.dc, s.data(), 10, three, &fit, dx.data(), nullptr));
  EXPECT_EQ(fit, 3);
  EXPECT_EQ(dx[2], three);
  EXPECT_EQ(dx[3], -7);  // only as many as fit are filled
  // One pixel less than a letter fits nothing, yet the call still succeeds and reports 0.
  ASSERT_TRUE(GetTextExtentExPointW(c.dc, s.data(), 10, one - 1, &fit, nullptr, nullptr));
  EXPECT_EQ(fit, 0);
}

TEST_F(GdiText, JapaneseInALatinFaceShowsGlyphs) {
  Canvas c(200, 40);
  SelectObject(c.dc, latin);
  SetBkMode(c.dc, TRANSPARENT);
  std::u16string jp = u"\u65E5\u672C\u8A9E";
  SIZE sz = Extent(c.dc, jp);
  EXPECT_GT(sz.cx, 3 * 10);  // three full-width characters, not three zero-width boxes
  ASSERT_TRUE(TextOutW(c.dc, 4, 4, jp.data(), static_cast<int>(jp.size())));
  // Each character's own cell has ink.
  for (int i = 0; i < 3; ++i) {
    // The extent is split into equal thirds, which works because the three full-width characters
    // advance alike. A width of 48 gives the cells 4 to 20, 20 to 36 and 36 to 52.
    int l = 4 + sz.cx * i / 3, r = 4 + sz.cx * (i + 1) / 3;
    EXPECT_GT(c.CountNot(kWhite, l, 4, r, 4 + sz.cy), 12) << "character " << i;
  }
  EXPECT_EQ(c.CountNot(kWhite, 4 + sz.cx + 2, 0, 200, 40), 0);
}

TEST_F(GdiText, TextLandsBelowItsTopAndInItsColour) {
  Canvas c(200, 60);
  SelectObject(c.dc, latin);
  SetBkMode(c.dc, TRANSPARENT);
  SetTextColor(c.dc, RGB(255, 0, 0));
  TextOutW(c.dc, 10, 20, u"HHHH", 4);
  SIZE sz = Extent(c.dc, u"HHHH");
  EXPECT_EQ(c.CountNot(kWhite, 0, 0, 200, 20), 0);
  EXPECT_EQ(c.CountNot(kWhite, 0, 20 + sz.cy, 200, 60), 0);
  EXPECT_EQ(c.CountNot(kWhite, 0, 0, 10, 60), 0);
  // Only exact red counts, so a pixel blended with white at a stroke's edge adds nothing.
  int red = 0;
  for (int y = 20; y < 20 + sz.cy; ++y)
    for (int x = 10; x < 10 + sz.cx; ++x) red += c.At(x, y) == RGB(255, 0, 0);
  EXPECT_GT(red, 20);
}

TEST_F(GdiText, OpaqueModeAndEtoOpaqueFillWithTheBackground) {
  Canvas c(200, 60);
  SelectObject(c.dc, latin);
  SetBkColor(c.dc, RGB(0, 0, 255));
  SetBkMode(c.dc, OPAQUE);
  TextOutW(c.dc, 0, 0, u"ab", 2);
  SIZE sz = Extent(c.dc, u"ab");
  // This corner of the cell lies below the baseline and holds no stroke, so its colour can only
  // come from the background fill.
  EXPECT_EQ(c.At(0, sz.cy - 1), RGB(0, 0, 255));
  EXPECT_EQ(c.At(sz.cx + 1, 0), kWhite);
  RECT r{100, 10, 150, 50};
  // Fourteen letters are far wider than the 50-pixel rectangle, so only clipping keeps column 150
  // white. Right and bottom are exclusive, which makes (149, 49) the last pixel filled.
  ExtTextOutW(c.dc, 100, 10, ETO_OPAQUE | ETO_CLIPPED, &r, u"WWWWWWWWWWWWWW", 14, nullptr);
  EXPECT_EQ(c.At(149, 49), RGB(0, 0, 255));
  EXPECT_EQ(c.CountNot(kWhite, 150, 0, 200, 60), 0);  // clipped at the rectangle
  EXPECT_EQ(SetBkMode(c.dc, 99), 0);
}

TEST_F(GdiText, DrawTextWrapsWordsAndMeasures) {
  Canvas c(200, 200);
  SelectObject(c.dc, latin);
  const int lineH = plat::gdi::FontHeight(latin);
  const char16_t* text = u"The quick brown fox jumps over the lazy dog";
  // DT_CALCRECT draws nothing and rewrites the rectangle: right shrinks from 1000 to the text's
  // width and bottom grows from 0.
  RECT one{0, 0, 1000, 0};
  EXPECT_EQ(DrawTextW(c.dc, text, -1, &one, DT_CALCRECT | DT_SINGLELINE), lineH);
  EXPECT_EQ(one.right, Extent(c.dc, text).cx);
  EXPECT_EQ(one.bottom, lineH);

  RECT wrapped{0, 0, 100, 0};
  int h = DrawTextW(c.dc, text, -1, &wrapped, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(h, 3 * lineH);
  EXPECT_EQ(h % lineH, 0);
  EXPECT_EQ(wrapped.bottom, h);
  EXPECT_LE(wrapped.right, 100);
  EXPECT_GT(wrapped.right, 50);

  RECT wide{0, 0, 1000, 0};  // the same text at another width wraps anew
  EXPECT_EQ(DrawTextW(c.dc, text, -1, &wide, DT_CALCRECT | DT_WORDBREAK), lineH);

  RECT lines{0, 0, 1000, 0};
  // The CR LF pair counts as one break and the lone LF as another, hence three lines and not four.
  EXPECT_EQ(DrawTextW(c.dc, u"one\r\ntwo\nthree", -1, &lines, DT_CALCRECT), 3 * lineH);
  // Drawing matches the measure: ink only within the measured height.
  RECT draw{0, 0, 100, 200};
  EXPECT_EQ(DrawTextW(c.dc, text, -1, &draw, DT_WORDBREAK), h);
  EXPECT_GT(c.CountNot(kWhite, 0, 0, 100, h), 0);
  EXPECT_EQ(c.CountNot(kWhite, 0, h, 200, 200), 0);
  EXPECT_EQ(c.CountNot(kWhite, 100, 0, 200, 200), 0);
}

TEST_F(GdiText, DrawTextAlignsAndCentres) {
  const int lineH = plat::gdi::FontHeight(latin);
  struct Case {
    UINT format;
    bool inkLeft, inkRight;
    int top;  // where the first ink row may start at the earliest
  } cases[] = {
      {DT_LEFT | DT_SINGLELINE, true, false, 0},
      {DT_RIGHT | DT_SINGLELINE, false, true, 0},
      {DT_CENTER | DT_SINGLELINE | DT_VCENTER, false, false, (100 - lineH) / 2},
      {DT_LEFT | DT_SINGLELINE | DT_BOTTOM, true, false, 100 - lineH},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "format " << k.format);
    Canvas c(300, 100);
    SelectObject(c.dc, latin);
    SetBkMode(c.dc, TRANSPARENT);
    RECT r{0, 0, 300, 100};
    int h = DrawTextW(c.dc, u"Ok", 2, &r, k.format);
    // The result runs from the rectangle's top to the text's bottom, not just over the line. With
    // a line height of 20, centring starts at 40 and returns 60, and bottom alignment starts at 80
    // and returns 100.
    EXPECT_EQ(h, k.top + lineH);
    EXPECT_EQ(c.CountNot(kWhite, 0, 0, 100, 100) > 0, k.inkLeft);
    EXPECT_EQ(c.CountNot(kWhite, 200, 0, 300, 100) > 0, k.inkRight);
    EXPECT_EQ(c.CountNot(kWhite, 0, 0, 300, k.top), 0);
    EXPECT_GT(c.CountNot(kWhite, 0, k.top, 300, k.top + lineH), 0);
  }
}

TEST_F(GdiText, MnemonicsDropTheAmpersand) {
  Canvas c;
  SelectObject(c.dc, latin);
  // Each measurement needs its own rectangle, since DT_CALCRECT overwrites the one it is given.
  RECT a{0, 0, 1000, 0}, b{0, 0, 1000, 0}, d{0, 0, 1000, 0}, e{0, 0, 1000, 0};
  DrawTextW(c.dc, u"&Cancel", -1, &a, DT_CALCRECT | DT_SINGLELINE);
  DrawTextW(c.dc, u"Cancel", -1, &b, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(a.right, b.right);
  DrawTextW(c.dc, u"A&&B", -1, &d, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(d.right, Extent(c.dc, u"A&B").cx);
  DrawTextW(c.dc, u"&Cancel", -1, &e, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(e.right, Extent(c.dc, u"&Cancel").cx);

  // The mnemonic is underlined: more ink below the baseline than without the prefix.
  Canvas u(200, 40), plain(200, 40);
  for (Canvas* k : {&u, &plain}) SelectObject(k->dc, latin);
  RECT r{0, 0, 200, 40};
  DrawTextW(u.dc, u"&C", -1, &r, DT_SINGLELINE);
  DrawTextW(plain.dc, u"C", -1, &r, DT_SINGLELINE);
  int base = plat::gdi::FontAscent(latin);
  // A round letter may itself dip below the baseline, so the underline is shown by comparison with
  // the plain letter rather than with zero.
  EXPECT_GT(u.CountNot(kWhite, 0, base, 200, 40), plain.CountNot(kWhite, 0, base, 200, 40));
}

TEST_F(GdiText, EndEllipsisKeepsTheTextInsideTheRectangle) {
  Canvas c(300, 40);
  SelectObject(c.dc, latin);
  RECT r{0, 0, 80, 40};
  // DT_NOCLIP matters here: without clipping, the blank area on the right shows that the text
  // itself was shortened.
  DrawTextW(c.dc, u"A long file name that does not fit.txt", -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
  EXPECT_GT(c.CountNot(kWhite, 0, 0, 80, 40), 0);
  EXPECT_EQ(c.CountNot(kWhite, 81, 0, 300, 40), 0);
}

TEST_F(GdiText, SystemFontFollowsTheResolution) {
  Canvas c;
  // No font is selected, so the DC's default one is measured, and the same DC must follow the
  // change of resolution.
  SIZE at96 = Extent(c.dc, u"Resolution \u89E3\u50CF\u5EA6");
  plat::gdi::SetDpi(192);
  SIZE at192 = Extent(c.dc, u"Resolution \u89E3\u50CF\u5EA6");
  // The resolution goes back before the checks, because the last one expects the original width
  // exactly.
  plat::gdi::SetDpi(96);
  // Widths need not double exactly: 160 at 96 dpi allows 300 to 340 at 192.
  EXPECT_NEAR(at192.cx, 2 * at96.cx, at96.cx / 8);
  EXPECT_NEAR(at192.cy, 2 * at96.cy, 2);
  EXPECT_EQ(Extent(c.dc, u"Resolution \u89E3\u50CF\u5EA6").cx, at96.cx);
}

TEST_F(GdiText, OriginMovesEverything) {
  // Drawing at (0, 0) must land at pixel (40, 30), while CountNot still takes its bounds from the
  // canvas's own corner.
  Canvas c(100, 60, POINT{40, 30});
  SelectObject(c.dc, latin);
  TextOutW(c.dc, 0, 0, u"X", 1);
  EXPECT_EQ(c.CountNot(kWhite, 0, 0, 100, 30), 0);
  EXPECT_EQ(c.CountNot(kWhite, 0, 0, 40, 60), 0);
  EXPECT_GT(c.CountNot(kWhite, 40, 30, 100, 60), 0);
}

}  // namespace
