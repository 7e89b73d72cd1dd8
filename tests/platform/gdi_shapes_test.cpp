// Shapes, fills, clipping, the save stack, rectangle helpers, system colours and icons: every
// one on exact pixels.
#include <climits>
#include <string>
#include <vector>

#include "gdi/gdi_private.h"
#include "gdi_canvas.h"

namespace {

// Draws on small white canvases and compares the result with exact pixels, mostly by counting
// those that differ from the background and probing corners on both sides of an edge. Each test
// makes its own Canvas, whose DC starts with a black pen and a white brush, so no drawing state
// passes between tests. Several tests put stock objects back before deleting their own, since a
// selected object stays in use by the DC. The last test gives up exact results and only asks that
// the DC survives extreme input.
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kBlack = RGB(0, 0, 0);

// The set of pixels in c that differ from white, as "x,y" strings, for readable failures.
std::vector<POINT> Ink(const Canvas& c) {
  // Points are collected row by row from the top. Anything drawn in white cannot be told from the
  // background and is left out.
  std::vector<POINT> out;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      if (c.At(x, y) != kWhite) out.push_back(POINT{x, y});
  return out;
}

TEST(GdiShapes, FillRectExcludesRightAndBottom) {
  Canvas c(20, 20);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT r{2, 3, 6, 8};
  EXPECT_TRUE(FillRect(c.dc, &r, red));
  // Columns 2 to 5 and rows 3 to 7 are filled, which makes 20 pixels; the probes below sit on the
  // last filled corner and just past it.
  EXPECT_EQ(c.CountNot(kWhite), 4 * 5);
  EXPECT_EQ(c.At(2, 3), RGB(255, 0, 0));
  EXPECT_EQ(c.At(5, 7), RGB(255, 0, 0));
  EXPECT_EQ(c.At(6, 7), kWhite);
  EXPECT_EQ(c.At(5, 8), kWhite);
  // A system colour index + 1 stands for its brush.
  RECT s{10, 10, 12, 12};
  // The added one keeps colour index 0 from looking like a null brush.
  EXPECT_TRUE(FillRect(c.dc, &s, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1)));
  EXPECT_EQ(c.At(10, 10), GetSysColor(COLOR_HIGHLIGHT));
  int local = 0;
  // A stack address is neither a known brush nor a small colour index, so the fill is refused.
  EXPECT_FALSE(FillRect(c.dc, &s, reinterpret_cast<HBRUSH>(&local)));
  // Filling with the null brush counts as success, not as a bad handle.
  EXPECT_TRUE(FillRect(c.dc, &s, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))));
  DeleteObject(red);
}

TEST(GdiShapes, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
  Canvas c(20, 20);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  SelectObject(c.dc, blue);
  EXPECT_TRUE(Rectangle(c.dc, 2, 2, 8, 7));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      COLORREF want = kWhite;
      // The right and bottom arguments lie outside the shape, so the outline falls on columns 2
      // and 7 and rows 2 and 6.
      if (x >= 2 && x < 8 && y >= 2 && y < 7) want = (x == 2 || x == 7 || y == 2 || y == 6) ? kBlack : RGB(0, 0, 255);
      ASSERT_EQ(c.At(x, y), want) << x << "," << y;
    }
  // No pen: the fill alone, one pixel short each way.
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  Rectangle(c.dc, 10, 10, 14, 13);
  // The box spans 4 by 3 pixels, but without a pen only 3 by 2 are filled.
  EXPECT_EQ(c.CountNot(kWhite, 10, 10, 20, 20), 3 * 2);
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(blue);
}

TEST(GdiShapes, LinesAreCrispAndLeaveOutTheirEndPoint) {
  struct Case {
    POINT from, to;
    // The starting pixel is drawn and the last one is not, so reversing a line shifts its pixels
    // by one: from 1 to 5 covers 1 to 4, from 5 to 1 covers 5 to 2.
    std::vector<std::pair<int, int>> pixels;
  } cases[] = {
      {{1, 1}, {5, 1}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {{5, 2}, {1, 2}, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
      {{3, 0}, {3, 3}, {{3, 0}, {3, 1}, {3, 2}}},
      {{3, 3}, {3, 0}, {{3, 3}, {3, 2}, {3, 1}}},
  };
  for (const Case& k : cases) {
    Canvas c(8, 8);
    MoveToEx(c.dc, k.from.x, k.from.y, nullptr);
    EXPECT_TRUE(LineTo(c.dc, k.to.x, k.to.y));
    std::vector<POINT> ink = Ink(c);
    // An equal count together with every listed pixel being black means that there is no stray
    // ink.
    ASSERT_EQ(ink.size(), k.pixels.size());
    for (auto [x, y] : k.pixels) EXPECT_EQ(c.At(x, y), kBlack) << x << "," << y;
    POINT pos;
    // MoveToEx hands back the previous position, which is the line's end point even though that
    // pixel was not drawn.
    MoveToEx(c.dc, 0, 0, &pos);
    EXPECT_EQ(pos.x, k.to.x);
    EXPECT_EQ(pos.y, k.to.y);
  }
}

TEST(GdiShapes, DiagonalsAndCurvesStayInTheirBox) {
  Canvas c(40, 40);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  SelectObject(c.dc, red);
  Ellipse(c.dc, 5, 5, 25, 15);
  EXPECT_GT(c.CountNot(kWhite), 20);
  // The strips above, below and to the right of the ellipse's box must stay white, with right and
  // bottom again excluded.
  EXPECT_EQ(c.CountNot(kWhite, 0, 0, 40, 5), 0);
  EXPECT_EQ(c.CountNot(kWhite, 0, 15, 40, 40), 0);
  EXPECT_EQ(c.CountNot(kWhite, 25, 0, 40, 40), 0);
  RoundRect(c.dc, 5, 20, 35, 35, 8, 8);
  EXPECT_EQ(c.CountNot(kWhite, 35, 15, 40, 40), 0);
  EXPECT_EQ(c.CountNot(kWhite, 0, 35, 40, 40), 0);
  POINT tri[] = {{30, 2}, {38, 2}, {34, 10}};
  EXPECT_TRUE(Polygon(c.dc, tri, 3));
  // The earlier shapes stay clear of this area, so the ink counted here is the triangle's alone.
  EXPECT_GT(c.CountNot(kWhite, 30, 2, 39, 11), 8);
  // A single point makes no polygon, so the call fails.
  EXPECT_FALSE(Polygon(c.dc, tri, 1));
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  DeleteObject(red);
}

TEST(GdiShapes, PolylineDrawsEachSegment) {
  Canvas c(10, 10);
  POINT pts[] = {{1, 1}, {6, 1}, {6, 6}};
  EXPECT_TRUE(Polyline(c.dc, pts, 3));
  // The first segment covers x 1 to 5 and leaves out the corner, which the second draws as its own
  // start; each gives 5 pixels and the final point stays white.
  EXPECT_EQ(c.CountNot(kWhite), 5 + 5);
  EXPECT_EQ(c.At(6, 1), kBlack);
  EXPECT_EQ(c.At(6, 6), kWhite);
}

TEST(GdiShapes, PatBltRasterOperations) {
  Canvas c(20, 4);
  SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(PatBlt(c.dc, 0, 0, 4, 4, PATCOPY));
  EXPECT_EQ(c.At(3, 3), kBlack);
  // The last two numbers are width and height, so this inverts columns 2 to 5: 2 and 3 turn from
  // black to white, 4 and 5 from white to black.
  EXPECT_TRUE(PatBlt(c.dc, 2, 0, 4, 4, DSTINVERT));
  EXPECT_EQ(c.At(1, 0), kBlack);
  EXPECT_EQ(c.At(2, 0), kWhite);
  EXPECT_EQ(c.At(5, 0), kBlack);
  EXPECT_TRUE(PatBlt(c.dc, 10, 0, 2, 2, BLACKNESS));
  EXPECT_EQ(c.At(11, 1), kBlack);
  EXPECT_TRUE(PatBlt(c.dc, 10, 0, 1, 1, WHITENESS));
  EXPECT_EQ(c.At(10, 0), kWhite);
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  // PATINVERT combines brush and destination by exclusive or, so a white brush flips every colour
  // bit. The two blocks overlap in column 15, which therefore returns to white.
  EXPECT_TRUE(PatBlt(c.dc, 14, 0, 2, 2, PATINVERT));
  EXPECT_TRUE(PatBlt(c.dc, 15, 0, 2, 2, PATINVERT));
  EXPECT_EQ(c.At(14, 0), kBlack);
  EXPECT_EQ(c.At(15, 0), kWhite);  // inverted twice
  EXPECT_EQ(c.At(16, 0), kBlack);
  // A raster operation that is not recognised makes the call fail.
  EXPECT_FALSE(PatBlt(c.dc, 0, 0, 1, 1, 0x12345678));
}

TEST(GdiShapes, FocusRectangleIsDottedAndUndoesItself) {
  Canvas c(20, 20);
  RECT r{2, 2, 12, 9};
  EXPECT_TRUE(DrawFocusRect(c.dc, &r));
  int ink = c.CountNot(kWhite);
  // The box is 10 wide and 7 high; the sides count 5 each because the corners belong to the top
  // and bottom rows. That gives 30 border pixels, so 14 to 16 dots are accepted.
  int border = 2 * 10 + 2 * 5;
  EXPECT_GE(ink, border / 2 - 1);
  EXPECT_LE(ink, border / 2 + 1);
  EXPECT_EQ(c.CountNot(kWhite, 3, 3, 11, 8), 0);
  EXPECT_EQ(c.CountNot(kWhite, 12, 0, 20, 20), 0);
  // The dots are drawn by inverting, so drawing the same rectangle again removes it without any
  // saved background.
  DrawFocusRect(c.dc, &r);
  EXPECT_EQ(c.CountNot(kWhite), 0);
}

TEST(GdiShapes, FrameRectAndSetPixel) {
  Canvas c(10, 10);
  RECT r{1, 1, 5, 4};
  EXPECT_TRUE(FrameRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  // The frame is 4 by 3 pixels: two full rows of 4 and one pixel at each side of the middle row.
  EXPECT_EQ(c.CountNot(kWhite), 2 * 4 + 2 * 1);
  EXPECT_EQ(c.At(2, 2), kWhite);
  EXPECT_EQ(SetPixel(c.dc, 8, 8, RGB(1, 2, 3)), RGB(1, 2, 3));
  EXPECT_EQ(c.At(8, 8), RGB(1, 2, 3));
  EXPECT_EQ(SetPixel(nullptr, 8, 8, 0), CLR_INVALID);
}

TEST(GdiShapes, EdgesUseTheThreeDColours) {
  Canvas c(20, 20);
  RECT r{0, 0, 10, 10};
  // The edge is two rings, each one pixel wide, so BF_ADJUST moves each side in by 2: left goes
  // from 0 to 2 and right from 10 to 8.
  EXPECT_TRUE(DrawEdge(c.dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST));
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.right, 8);
  EXPECT_EQ(c.At(0, 0), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(c.At(9, 9), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(c.At(1, 1), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(c.At(8, 8), GetSysColor(COLOR_3DLIGHT));
  // Without BF_MIDDLE the inside is left untouched; the raised edge below asks for it and gets the
  // button face colour.
  EXPECT_EQ(c.At(5, 5), kWhite);
  RECT s{10, 10, 20, 20};
  DrawEdge(c.dc, &s, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  EXPECT_EQ(c.At(11, 11), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(c.At(19, 19), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(c.At(15, 15), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(s.left, 10);  // not adjusted
}

TEST(GdiShapes, ClippingAndTheSaveStack) {
  Canvas c(20, 20);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RECT all{0, 0, 20, 20};
  // SaveDC returns the new depth of the stack, which RestoreDC later accepts as an absolute level,
  // while -1 means the most recent save.
  int level = SaveDC(c.dc);
  EXPECT_EQ(level, 1);
  EXPECT_EQ(IntersectClipRect(c.dc, 5, 5, 15, 15), SIMPLEREGION);
  EXPECT_EQ(ExcludeClipRect(c.dc, 8, 8, 12, 12), COMPLEXREGION);
  SetTextColor(c.dc, RGB(9, 9, 9));
  FillRect(c.dc, &all, black);
  // The clip is a 10 by 10 square with a 4 by 4 hole, so filling the whole canvas paints 84
  // pixels.
  EXPECT_EQ(c.CountNot(kWhite), 10 * 10 - 4 * 4);
  EXPECT_EQ(c.At(9, 9), kWhite);
  EXPECT_EQ(SaveDC(c.dc), 2);
  // The current clip starts at 5,5 and shares no pixel with this square, so the region becomes
  // empty.
  EXPECT_EQ(IntersectClipRect(c.dc, 0, 0, 1, 1), NULLREGION);
  EXPECT_TRUE(RestoreDC(c.dc, -1));
  EXPECT_FALSE(RestoreDC(c.dc, 5));
  // Going back to level 1 also undoes the clip and the text colour set since that save, so the
  // next fill reaches every pixel.
  EXPECT_TRUE(RestoreDC(c.dc, level));
  EXPECT_EQ(GetTextColor(c.dc), kBlack);
  FillRect(c.dc, &all, black);
  EXPECT_EQ(c.CountNot(kBlack), 0);
  // The stack is empty by now, so level 1 no longer exists.
  EXPECT_FALSE(RestoreDC(c.dc, 1));
}

TEST(GdiShapes, SaveDcKeepsSelectedObjects) {
  Canvas c;
  LOGFONTW lf = MakeLogFont(-20);
  HFONT f = CreateFontIndirectW(&lf);
  SaveDC(c.dc);
  SelectObject(c.dc, f);
  DeleteObject(f);  // selected and saved-over: lives on until the DC lets go
  EXPECT_TRUE(TextOutW(c.dc, 0, 0, u"x", 1));
  EXPECT_TRUE(plat::gdi::DcOf(c.dc)->check());
  // The state saved before the selection brings the system font back, so the deleted font is no
  // longer the current one.
  RestoreDC(c.dc, -1);
  EXPECT_EQ(plat::gdi::CurrentFont(c.dc), GetStockObject(SYSTEM_FONT));
  EXPECT_TRUE(plat::gdi::DcOf(c.dc)->check());
}

TEST(GdiShapes, RectangleHelpers) {
  RECT r;
  EXPECT_TRUE(SetRect(&r, 1, 2, 5, 7));
  EXPECT_FALSE(IsRectEmpty(&r));
  EXPECT_TRUE(PtInRect(&r, POINT{1, 2}));
  EXPECT_FALSE(PtInRect(&r, POINT{5, 2}));
  EXPECT_FALSE(PtInRect(&r, POINT{1, 7}));
  InflateRect(&r, 1, 2);
  // Inflating moves each side outwards: left 1 - 1 and right 5 + 1, top 2 - 2 and bottom 7 + 2.
  RECT want{0, 0, 6, 9};
  EXPECT_TRUE(EqualRect(&r, &want));
  OffsetRect(&r, 10, 20);
  want = RECT{10, 20, 16, 29};
  EXPECT_TRUE(EqualRect(&r, &want));
  struct Case {
    // The cases are an overlap, two boxes that only touch, an empty box and one with its sides
    // reversed. Touching boxes share no pixels, and a reversed box counts as empty, so the union
    // ignores it and returns the other one.
    RECT a, b, inter, uni;
    bool overlaps;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}, {0, 0, 15, 15}, true},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}, {0, 0, 20, 10}, false},
      {{0, 0, 0, 0}, {3, 3, 4, 4}, {0, 0, 0, 0}, {3, 3, 4, 4}, false},
      {{5, 5, 1, 1}, {0, 0, 2, 2}, {0, 0, 0, 0}, {0, 0, 2, 2}, false},
  };
  for (const Case& k : cases) {
    RECT i, u;
    EXPECT_EQ(IntersectRect(&i, &k.a, &k.b) != 0, k.overlaps);
    // Without an overlap the output must still be written, as an all-zero rectangle.
    EXPECT_TRUE(EqualRect(&i, &k.inter));
    UnionRect(&u, &k.a, &k.b);
    EXPECT_TRUE(EqualRect(&u, &k.uni));
  }
  EXPECT_TRUE(SetRectEmpty(&r));
  EXPECT_TRUE(IsRectEmpty(&r));
  RECT copy;
  EXPECT_TRUE(CopyRect(&copy, &want));
  EXPECT_TRUE(EqualRect(&copy, &want));
  EXPECT_FALSE(CopyRect(nullptr, &want));
  EXPECT_TRUE(IsRectEmpty(nullptr));
}

TEST(GdiShapes, SystemColoursArePocketPcs) {
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), kWhite);
  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), kBlack);
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHTTEXT), kWhite);
  COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
  // Bounds rather than one exact value: the highlight has to be clearly blue, and not a bright
  // blue.
  EXPECT_GT(GetBValue(hi), GetRValue(hi) + 64);
  EXPECT_LT(GetBValue(hi), 200);
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  EXPECT_GT(GetRValue(face), 160);
  EXPECT_LT(GetRValue(face), 255);
  HBRUSH b = GetSysColorBrush(COLOR_HIGHLIGHT);
  ASSERT_NE(b, nullptr);
  // The brush belongs to the system, so repeated calls give the same handle, and deleting it
  // reports success but leaves it usable.
  EXPECT_EQ(GetSysColorBrush(COLOR_HIGHLIGHT), b);
  EXPECT_TRUE(DeleteObject(b));
  LOGBRUSH lb;
  EXPECT_EQ(GetObjectW(b, sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbColor, hi);
  EXPECT_EQ(GetSysColorBrush(999), nullptr);
}

TEST(GdiShapes, ApplicationIconDrawsAtTheAskedSize) {
  HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  ASSERT_NE(icon, nullptr);
  // The stock icon is shared, so loading it again returns the same handle.
  EXPECT_EQ(LoadIconW(nullptr, IDI_APPLICATION), icon);
  for (int size : {16, 24, 32, 48}) {
    Canvas c(64, 64);
    const COLORREF back = RGB(255, 0, 255);
    HBRUSH magenta = CreateSolidBrush(back);
    RECT all{0, 0, 64, 64};
    FillRect(c.dc, &all, magenta);
    DeleteObject(magenta);
    EXPECT_TRUE(DrawIconEx(c.dc, 4, 4, icon, size, size, 0, nullptr, DI_NORMAL));
    // At size 16 more than 128 of the 256 pixels must differ from magenta.
    EXPECT_GT(c.CountNot(back, 4, 4, 4 + size, 4 + size), size * size / 2);
    EXPECT_EQ(c.CountNot(back, 4 + size, 0, 64, 64), 0);
    EXPECT_EQ(c.CountNot(back, 0, 4 + size, 64, 64), 0);
  }
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(plat::gdi::IconPixels(icon, 32, px, w, h));
  EXPECT_EQ(w, 32);
  EXPECT_EQ(px.size(), static_cast<size_t>(w * h));
  // Destroying a shared icon reports success but does not end its life, as the next load shows.
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_EQ(LoadIconW(nullptr, IDI_APPLICATION), icon);  // shared: still there
  int local = 0;
  EXPECT_FALSE(DestroyIcon(reinterpret_cast<HICON>(&local)));
  EXPECT_FALSE(plat::gdi::IconPixels(reinterpret_cast<HICON>(&local), 32, px, w, h));
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(4242)), nullptr);
  EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
}

}  // namespace

namespace {

// Seeded random calls with extreme coordinates and sizes: nothing may crash or hang, and the
// DC keeps working afterwards.
TEST(GdiShapes, ExtremeArgumentsNeitherCrashNorHang) {
  // The values gather at both ends of the int range, where adding, negating or taking a width can
  // overflow, with a few ordinary ones between them.
  const int values[] = {INT_MIN, INT_MIN + 1, -1000000, -1, 0, 1, 7, 199, 1000000, INT_MAX - 1, INT_MAX};
  uint32_t seed = 12345;
  auto next = [&] {
    // The fixed seed and unsigned wraparound make the sequence repeatable, so a failing step
    // number can be reached again. The upper bits are used because the low bits of such a
    // generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % (sizeof values / sizeof values[0]));
  };
  auto v = [&] { return values[next()]; };
  Canvas c(64, 64);
  HPEN wide = CreatePen(PS_SOLID, 5, RGB(0, 128, 0));
  HPEN dot = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  for (int i = 0; i < 400; ++i) {
    // The corners are independent, so many of these rectangles are reversed or empty.
    RECT r{v(), v(), v(), v()};
    POINT pts[3] = {{v(), v()}, {v(), v()}, {v(), v()}};
    switch (i % 14) {
      case 0: FillRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH))); break;
      case 1: FrameRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))); break;
      case 2: DrawFocusRect(c.dc, &r); break;
      case 3: DrawEdge(c.dc, &r, EDGE_SUNKEN, BF_RECT | BF_MIDDLE | BF_ADJUST); break;
      case 4: Rectangle(c.dc, r.left, r.top, r.right, r.bottom); break;
      case 5: Ellipse(c.dc, r.left, r.top, r.right, r.bottom); break;
      case 6: RoundRect(c.dc, r.left, r.top, r.right, r.bottom, v(), v()); break;
      case 7: Polygon(c.dc, pts, 3); break;
      case 8: MoveToEx(c.dc, pts[0].x, pts[0].y, nullptr); LineTo(c.dc, pts[1].x, pts[1].y); break;
      case 9: PatBlt(c.dc, r.left, r.top, r.right, r.bottom, DSTINVERT); break;
      case 10: DrawTextW(c.dc, u"Some &text to wrap\there", -1, &r, DT_WORDBREAK | DT_CENTER | DT_END_ELLIPSIS); break;
      case 11: ExtTextOutW(c.dc, r.left, r.top, ETO_OPAQUE | ETO_CLIPPED, &r, u"clip", 4, nullptr); break;
      case 12: IntersectClipRect(c.dc, r.left, r.top, r.right, r.bottom); ExcludeClipRect(c.dc, v(), v(), v(), v()); break;
      case 13: DrawIconEx(c.dc, r.left, r.top, LoadIconW(nullptr, IDI_APPLICATION), v(), v(), 0, nullptr, DI_NORMAL); break;
    }
    // Every fifth step changes the pen: multiples of 10 select the dotted one, the others the wide
    // one.
    if (i % 5 == 0) SelectObject(c.dc, i % 10 ? wide : dot);
    ASSERT_TRUE(plat::gdi::DcOf(c.dc)->check()) << "step " << i;
    // Over the 400 steps there are 58 saves and 31 restores, so states pile up and later drawing
    // runs at varying depths.
    if (i % 7 == 0) {
      SaveDC(c.dc);
    } else if (i % 11 == 0) {
      RestoreDC(c.dc, -1);
    }
    // These results are not checked; the calls only have to get through coordinates whose sums do
    // not fit in an int.
    InflateRect(&r, v(), v());
    OffsetRect(&r, v(), v());
    RECT o;
    IntersectRect(&o, &r, &r);
    UnionRect(&o, &r, &r);
  }
  // Unwinds the remaining saves until none is left. The first save was made at step 0, before any
  // clipping, so this also lifts the clip that would hide the final fill.
  while (RestoreDC(c.dc, -1)) {
  }
  // The state saved at step 0 already had the dotted pen selected, so a stock pen must replace it
  // before both pens are deleted.
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  DeleteObject(wide);
  DeleteObject(dot);
  // Still drawing where it should.
  RECT small{1, 1, 3, 3};
  FillRect(c.dc, &small, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.At(2, 2), RGB(0, 0, 0));
  // A cairo context keeps its first error and ignores later drawing, so success here means that no
  // step left it in an error state.
  EXPECT_EQ(cairo_status(plat::gdi::CairoOf(c.dc)), CAIRO_STATUS_SUCCESS);
  EXPECT_TRUE(plat::gdi::DcOf(c.dc)->check());
}

}  // namespace
