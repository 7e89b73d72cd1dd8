// Fonts: what CreateFontIndirectW and GetObjectW make of a logical font, absurd sizes, stock
// objects, bad handles and the family listing.
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "gdi/gdi_private.h"
#include "gdi_canvas.h"

namespace {

// Checks two views of a font: the logical font it was made from, which GetObjectW returns, and the
// font realised for it, which Described reads through FillLogFont. The remaining tests cover
// handle lifetime, selection into a DC, text metrics and enumeration, where Collect gathers the
// callbacks into a Listing. The resolution is shared state outside the fixture, so it is set to 96
// dpi before and after each test, because some tests raise it to 192.
class GdiFonts : public ::testing::Test {
 protected:
  void SetUp() override { plat::gdi::SetDpi(96); }
  void TearDown() override { plat::gdi::SetDpi(96); }
};

// What the platform realised for a font (GetObjectW gives back what it was made from).
LOGFONTW Described(HGDIOBJ font) {
  LOGFONTW lf;
  // The 0xCC fill makes any byte that the calls below fail to write show up in later comparisons.
  memset(&lf, 0xCC, sizeof lf);
  EXPECT_EQ(GetObjectW(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
  // The system font keeps what GetObjectW reported; for other fonts that is only the caller's
  // request, so it is overwritten with the realised values.
  if (font != GetStockObject(SYSTEM_FONT)) {
    plat::gdi::Font* f = plat::gdi::FontOf(static_cast<HFONT>(font));
    EXPECT_NE(f, nullptr);
    if (f) plat::gdi::FillLogFont(f, lf);
  }
  return lf;
}

// Every byte after the face's terminator is zero: nothing left over from the caller's buffer.
void ExpectFaceFilled(const LOGFONTW& lf) {
  std::u16string face = FaceOf(lf);
  // An ASSERT here leaves only this helper, and the calling test carries on.
  ASSERT_FALSE(face.empty());
  ASSERT_LT(face.size(), static_cast<size_t>(LF_FACESIZE));
  for (size_t i = face.size(); i < LF_FACESIZE; ++i) EXPECT_EQ(lf.lfFaceName[i], 0) << "unit " << i;
}

TEST_F(GdiFonts, CreatedFontDescribesItselfAtTheScreenResolution) {
  struct Case {
    // Height is in pixels and must come back unchanged whatever the resolution: the last case asks
    // for -12 at 192 dpi and expects -12, not -24.
    int dpi;
    LONG height;
  } cases[] = {{96, -12}, {192, -24}, {96, -16}, {192, -12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dpi " << c.dpi << " height " << c.height);
    plat::gdi::SetDpi(c.dpi);
    LOGFONTW want = MakeLogFont(c.height, u"DejaVu Sans", FW_BOLD, 1);
    HFONT f = CreateFontIndirectW(&want);
    ASSERT_NE(f, nullptr);
    LOGFONTW got = Described(f);
    EXPECT_EQ(got.lfHeight, c.height);
    EXPECT_EQ(got.lfWidth, 0);
    EXPECT_EQ(got.lfEscapement, 0);
    EXPECT_EQ(got.lfWeight, FW_BOLD);
    EXPECT_EQ(got.lfItalic, 1);
    EXPECT_EQ(got.lfUnderline, 0);
    EXPECT_EQ(got.lfStrikeOut, 0);
    EXPECT_EQ(got.lfCharSet, ANSI_CHARSET);
    EXPECT_EQ(got.lfOutPrecision, OUT_STROKE_PRECIS);
    EXPECT_EQ(got.lfClipPrecision, CLIP_STROKE_PRECIS);
    EXPECT_EQ(got.lfPitchAndFamily, VARIABLE_PITCH | FF_SWISS);
    EXPECT_EQ(FaceOf(got), u"DejaVu Sans");
    ExpectFaceFilled(got);
    // The description makes the same font again.
    HFONT again = CreateFontIndirectW(&got);
    LOGFONTW round = Described(again);
    // Comparing whole structures also catches differences in fields not checked one by one above,
    // such as the quality.
    EXPECT_EQ(memcmp(&got, &round, sizeof got), 0);
    DeleteObject(again);
    DeleteObject(f);
  }
}

TEST_F(GdiFonts, GetObjectGivesBackTheDescriptionTheFontWasMadeFrom) {
  struct Case {
    const char* name;
    LONG height, weight;
    BYTE italic;
    const char16_t* face;
  } cases[] = {
      {"CellHeight", 20, FW_NORMAL, 0, u"DejaVu Sans"},
      {"Medium", -12, 500, 0, u"DejaVu Sans"},
      {"ItalicTwo", -12, FW_NORMAL, 2, u"DejaVu Sans"},
      {"FaceInOtherCase", -12, FW_NORMAL, 0, u"dejavu SANS"},
      {"UnknownFace", -12, FW_NORMAL, 0, u"No Such Face Anywhere"},
      {"ZeroHeight", 0, 0, 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LOGFONTW want = MakeLogFont(c.height, c.face, c.weight, c.italic);
    // MakeLogFont leaves these fields at zero, so non-zero values here prove that they are stored
    // and returned rather than cleared or replaced by realised ones.
    want.lfWidth = 3;
    want.lfUnderline = 1;
    want.lfCharSet = SHIFTJIS_CHARSET;
    want.lfQuality = 5;
    HFONT f = CreateFontIndirectW(&want);
    ASSERT_NE(f, nullptr);
    LOGFONTW got;
    memset(&got, 0xCC, sizeof got);
    ASSERT_EQ(GetObjectW(f, sizeof got, &got), static_cast<int>(sizeof got));
    EXPECT_EQ(memcmp(&got, &want, sizeof got), 0) << "byte for byte";
    LOGFONTW part;
    memset(&part, 0xCC, sizeof part);
    // Eight bytes cover lfHeight and lfWidth. Byte 8 begins lfEscapement, which is 0 in the
    // request, so finding 0xCC there shows that the copy stopped in time.
    EXPECT_EQ(GetObjectW(f, 8, &part), 8);
    EXPECT_EQ(memcmp(&part, &want, 8), 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&part)[8], 0xCC) << "nothing past the size asked for";
    DeleteObject(f);
  }
}

// Under the C locale the tests run in (a Japanese locale: locale_ja_face_test).
TEST_F(GdiFonts, SystemFontIsALatinSansAtNinePoints) {
  for (int dpi : {96, 192}) {
    plat::gdi::SetDpi(dpi);
    LOGFONTW lf = Described(GetStockObject(SYSTEM_FONT));
    // Nine points at 72 to the inch give 9 * 96 / 72 = 12 pixels, and 24 at 192 dpi. The stock
    // font therefore has to follow a later SetDpi instead of keeping its first size.
    EXPECT_EQ(lf.lfHeight, -MulDiv(9, dpi, 72));
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    EXPECT_EQ(lf.lfCharSet, ANSI_CHARSET);
    EXPECT_EQ(lf.lfPitchAndFamily, VARIABLE_PITCH | FF_SWISS);
    EXPECT_EQ(FaceOf(lf), u"DejaVu Sans");
    ExpectFaceFilled(lf);
    LOGFONTW gui = Described(GetStockObject(DEFAULT_GUI_FONT));
    EXPECT_EQ(memcmp(&lf, &gui, sizeof lf), 0);
  }
}

TEST_F(GdiFonts, UnknownOrEmptyFaceBecomesTheSystemFace) {
  std::u16string system = FaceOf(Described(GetStockObject(SYSTEM_FONT)));
  // The last name is made of two Chinese characters, so the fallback is also tried with a name
  // outside Latin script.
  for (const char16_t* face : {u"", u"No Such Face Anywhere", u"\u6F22\u5B57"}) {
    LOGFONTW want = MakeLogFont(-14, face);
    HFONT f = CreateFontIndirectW(&want);
    EXPECT_EQ(FaceOf(Described(f)), system);
    DeleteObject(f);
  }
}

TEST_F(GdiFonts, FaceNamesMatchWithoutCaseAndReportTheListedName) {
  LOGFONTW want = MakeLogFont(-12, u"dejavu sans mono");
  HFONT f = CreateFontIndirectW(&want);
  LOGFONTW got = Described(f);
  // The reported name has the family's own capitals, not those of the request.
  EXPECT_EQ(FaceOf(got), u"DejaVu Sans Mono");
  EXPECT_EQ(got.lfPitchAndFamily, FIXED_PITCH | FF_MODERN);
  DeleteObject(f);
  // A family's other-language name leads to the same family.
  want = MakeLogFont(-12, u"IPA\u30B4\u30B7\u30C3\u30AF");
  f = CreateFontIndirectW(&want);
  EXPECT_EQ(FaceOf(Described(f)), u"IPAGothic");
  DeleteObject(f);
}

TEST_F(GdiFonts, PositiveHeightIsTheCellHeight) {
  LOGFONTW want = MakeLogFont(20, u"DejaVu Sans");
  HFONT f = CreateFontIndirectW(&want);
  LOGFONTW got = Described(f);
  // A negative lfHeight is an em height, so the request for a 20 pixel cell comes back as an em of
  // 13 to 19 pixels with the sign turned.
  EXPECT_LT(got.lfHeight, 0);
  EXPECT_GT(-got.lfHeight, 12);
  EXPECT_LT(-got.lfHeight, 20);  // the em is smaller than the cell
  EXPECT_NEAR(plat::gdi::FontHeight(f), 20, 1);
  DeleteObject(f);
}

TEST_F(GdiFonts, AbsurdSizesCreateMeasureAndDraw) {
  // INT_MIN has no positive counterpart in an int, so simply negating it would overflow; the other
  // large values press on the limit from both signs.
  const LONG heights[] = {0, -1000000, 1000000, INT_MIN, INT_MAX, -1, 1};
  for (LONG h : heights) {
    SCOPED_TRACE(testing::Message() << "lfHeight " << h);
    LOGFONTW want = MakeLogFont(h);
    HFONT f = CreateFontIndirectW(&want);
    ASSERT_NE(f, nullptr);
    LOGFONTW got = Described(f);
    EXPECT_LT(got.lfHeight, 0);
    // The realised em stays between 1 and 1000 pixels, whatever was asked.
    EXPECT_GE(got.lfHeight, -1000);
    ASSERT_NE(plat::gdi::FontOf(f), nullptr);
    EXPECT_TRUE(plat::gdi::FontOf(f)->check());
    Canvas c(300, 200);
    HGDIOBJ old = SelectObject(c.dc, f);
    SIZE sz{};
    // Eight counts UTF-16 units: six for "Hello " and two for the Japanese characters, which bring
    // a second script into the measuring.
    EXPECT_TRUE(GetTextExtentPoint32W(c.dc, u"Hello \u65E5\u672C", 8, &sz));
    EXPECT_GT(sz.cx, 0);
    EXPECT_GT(sz.cy, 0);
    TEXTMETRICW tm;
    EXPECT_TRUE(GetTextMetricsW(c.dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_TRUE(TextOutW(c.dc, 0, 0, u"Hello \u65E5\u672C", 8));
    RECT rc{0, 0, 300, 200};
    // DT_CALCRECT only measures, so this exercises word wrapping at the extreme size without
    // drawing.
    EXPECT_GT(DrawTextW(c.dc, u"wrap these words", -1, &rc, DT_WORDBREAK | DT_CALCRECT), 0);
    // The font has to leave the DC before it is deleted, or the DC would go on using it.
    SelectObject(c.dc, old);
    EXPECT_TRUE(DeleteObject(f));
  }
}

TEST_F(GdiFonts, WeightIsTheOneRendered) {
  struct Case {
    const char16_t* face;
    LONG asked, rendered;
  } cases[] = {
      {u"DejaVu Sans", 0, FW_NORMAL},    {u"DejaVu Sans", FW_BOLD, FW_BOLD},
      {u"DejaVu Sans", FW_THIN, 200},  // nearest face: ExtraLight
      {u"IPAGothic", FW_BOLD, FW_BOLD},  // emboldened by fontconfig
      {u"IPAGothic", FW_NORMAL, FW_NORMAL},
  };
  for (const Case& k : cases) {
    LOGFONTW want = MakeLogFont(-12, k.face, k.asked);
    HFONT f = CreateFontIndirectW(&want);
    // Described gives the weight of the face in use, so FW_THIN, which is 100, reads back as 200,
    // while a weight of 0 means no preference and gives the normal one.
    EXPECT_EQ(Described(f).lfWeight, k.rendered) << k.asked;
    EXPECT_TRUE(plat::gdi::FontOf(f)->check());
    DeleteObject(f);
  }
}

TEST_F(GdiFonts, ZeroHeightIsTheDefaultSize) {
  LOGFONTW want = MakeLogFont(0, u"DejaVu Sans");
  HFONT f = CreateFontIndirectW(&want);
  // This equals the system font's nine points at the fixture's 96 dpi.
  EXPECT_EQ(Described(f).lfHeight, -12);
  DeleteObject(f);
}

TEST_F(GdiFonts, StockObjectsSurviveDeleteObject) {
  const int stock[] = {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH, NULL_BRUSH,
                       WHITE_PEN,   BLACK_PEN,    NULL_PEN,   SYSTEM_FONT,  DEFAULT_GUI_FONT};
  for (int id : stock) {
    HGDIOBJ h = GetStockObject(id);
    ASSERT_NE(h, nullptr) << id;
    // Deleting a stock object reports success but does nothing: the same handle comes back
    // afterwards and still describes itself.
    EXPECT_TRUE(DeleteObject(h)) << id;
    EXPECT_EQ(GetStockObject(id), h);
    // With no buffer, GetObjectW returns the size it would need, so a result above zero shows that
    // the handle is still known.
    EXPECT_GT(GetObjectW(h, 0, nullptr), 0) << id;
  }
  LOGBRUSH lb{};
  EXPECT_EQ(GetObjectW(GetStockObject(LTGRAY_BRUSH), sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_SOLID));
  EXPECT_EQ(lb.lbColor, RGB(192, 192, 192));
  EXPECT_EQ(GetStockObject(12345), nullptr);
}

TEST_F(GdiFonts, BadHandlesFailInsteadOfCrashing) {
  int local = 0;
  // The address of a live local is readable memory yet no handle, while the small number and -1
  // are not usable addresses; a handle must be recognised before anything is read through it.
  HGDIOBJ bogus[] = {nullptr, &local, reinterpret_cast<HGDIOBJ>(0x1234), reinterpret_cast<HGDIOBJ>(-1)};
  Canvas c;
  for (HGDIOBJ h : bogus) {
    LOGFONTW lf;
    EXPECT_EQ(GetObjectW(h, sizeof lf, &lf), 0);
    EXPECT_FALSE(DeleteObject(h));
    EXPECT_EQ(SelectObject(c.dc, h), nullptr);
    // Here the object is good and the DC is the bogus part, the reverse of the line above.
    EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(h), GetStockObject(BLACK_PEN)), nullptr);
    EXPECT_EQ(GetDeviceCaps(reinterpret_cast<HDC>(h), LOGPIXELSY), 0);
    EXPECT_EQ(plat::gdi::FontDescription(reinterpret_cast<HFONT>(h)), nullptr);
  }
  // A deleted font is gone for good.
  LOGFONTW want = MakeLogFont(-12);
  HFONT f = CreateFontIndirectW(&want);
  EXPECT_TRUE(DeleteObject(f));
  EXPECT_FALSE(DeleteObject(f));
  EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
}

TEST_F(GdiFonts, DeletingASelectedFontKeepsTheDcWorking) {
  Canvas c;
  LOGFONTW want = MakeLogFont(-20, u"DejaVu Serif");
  HFONT f = CreateFontIndirectW(&want);
  HGDIOBJ old = SelectObject(c.dc, f);
  // Deletion succeeds while the font is selected, but the DC keeps it usable, as the text drawn
  // next shows.
  EXPECT_TRUE(DeleteObject(f));
  EXPECT_TRUE(TextOutW(c.dc, 2, 2, u"still here", 10));
  EXPECT_GT(c.CountNot(RGB(255, 255, 255)), 0);
  // The old handle value is still returned as the previous object, although it no longer names a
  // font.
  EXPECT_EQ(SelectObject(c.dc, old), f);
  LOGFONTW lf;
  EXPECT_EQ(GetObjectW(f, sizeof lf, &lf), 0);  // but it is no longer a font
}

TEST_F(GdiFonts, SelectObjectReturnsThePreviousObject) {
  Canvas c;
  // A new DC starts with the system font, the white brush and the black pen, which the first
  // selection of each kind below hands back.
  EXPECT_EQ(plat::gdi::CurrentFont(c.dc), GetStockObject(SYSTEM_FONT));
  LOGFONTW want = MakeLogFont(-30);
  HFONT f = CreateFontIndirectW(&want);
  EXPECT_EQ(SelectObject(c.dc, f), GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(plat::gdi::CurrentFont(c.dc), f);
  HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
  // Each kind of object has its own slot, so selecting a brush returns the earlier brush and
  // leaves the font alone.
  EXPECT_EQ(SelectObject(c.dc, b), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SelectObject(c.dc, GetStockObject(NULL_PEN)), GetStockObject(BLACK_PEN));
  // The stock objects go back in first, so that neither the font nor the brush is selected when it
  // is deleted.
  EXPECT_EQ(SelectObject(c.dc, GetStockObject(SYSTEM_FONT)), f);
  EXPECT_EQ(SelectObject(c.dc, GetStockObject(WHITE_BRUSH)), b);
  DeleteObject(f);
  DeleteObject(b);
}

TEST_F(GdiFonts, TextMetricsFollowTheFont) {
  Canvas c;
  LOGFONTW want = MakeLogFont(-24, u"DejaVu Sans");
  HFONT f = CreateFontIndirectW(&want);
  SelectObject(c.dc, f);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  // The cell has to hold the whole 24 pixel em, and the upper bound catches a height scaled twice.
  EXPECT_GE(tm.tmHeight, 24);
  EXPECT_LT(tm.tmHeight, 40);
  EXPECT_GT(tm.tmAscent, tm.tmDescent);
  EXPECT_GT(tm.tmAveCharWidth, 5);
  EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
  EXPECT_EQ(tm.tmWeight, FW_NORMAL);
  EXPECT_EQ(tm.tmHeight, plat::gdi::FontHeight(f));
  EXPECT_EQ(tm.tmAscent, plat::gdi::FontAscent(f));
  WCHAR face[LF_FACESIZE];
  // The count is that of "DejaVu Sans" without its terminator.
  EXPECT_EQ(GetTextFaceW(c.dc, LF_FACESIZE, face), 11);
  EXPECT_EQ(std::u16string(face), u"DejaVu Sans");
  // With room for four units, three are copied and the fourth is the terminator, which the string
  // built below relies on.
  EXPECT_EQ(GetTextFaceW(c.dc, 4, face), 3);
  EXPECT_EQ(std::u16string(face), u"Dej");
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
  EXPECT_EQ(GetDeviceCaps(c.dc, LOGPIXELSY), 96);
  // A DC on a surface reports the canvas size as its resolution, not that of a screen.
  EXPECT_EQ(GetDeviceCaps(c.dc, HORZRES), c.w);
  EXPECT_EQ(GetDeviceCaps(c.dc, VERTRES), c.h);
  EXPECT_EQ(GetDeviceCaps(c.dc, BITSPIXEL), 32);
}

struct Listing {
  std::vector<std::u16string> faces;
  std::vector<LOGFONTW> fonts;
  std::vector<DWORD> types;
  // A negative value means the callback never asks to stop.
  int stopAfter = -1;
};

int CALLBACK Collect(const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD type, LPARAM lp) {
  auto* l = reinterpret_cast<Listing*>(lp);
  EXPECT_NE(tm, nullptr);
  // Collect returns int, and a fatal ASSERT works only in void functions, so the pointer is tested
  // again before it is read.
  if (tm) {
    EXPECT_EQ(tm->tmHeight, tm->tmAscent + tm->tmDescent);
  }
  l->faces.push_back(FaceOf(*lf));
  l->fonts.push_back(*lf);
  l->types.push_back(type);
  // The entry is stored before this test, so a limit of 3 leaves exactly three faces in the
  // listing.
  if (l->stopAfter >= 0 && static_cast<int>(l->faces.size()) >= l->stopAfter) return 0;
  // Any non-zero value continues; 7 is distinctive enough to show that EnumFontsW returns the last
  // callback's result.
  return 7;
}

TEST_F(GdiFonts, EnumFontsListsEveryFamilyOnce) {
  Canvas c;
  Listing all;
  EXPECT_EQ(EnumFontsW(c.dc, nullptr, Collect, reinterpret_cast<LPARAM>(&all)), 7);
  EXPECT_GE(all.faces.size(), 5u);
  // A set drops repeats, so equal sizes mean that no family was listed twice.
  std::set<std::u16string> unique(all.faces.begin(), all.faces.end());
  EXPECT_EQ(unique.size(), all.faces.size());
  EXPECT_TRUE(unique.count(u"IPAGothic"));
  EXPECT_TRUE(unique.count(u"DejaVu Sans"));
  for (size_t i = 0; i < all.fonts.size(); ++i) {
    const LOGFONTW& lf = all.fonts[i];
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    EXPECT_LT(lf.lfHeight, 0);
    ExpectFaceFilled(lf);
    // What is listed can be created and comes back under the same name.
    HFONT f = CreateFontIndirectW(&lf);
    // Described reads the realised font, so a listed family that fell back to the system face
    // would fail here.
    EXPECT_EQ(FaceOf(Described(f)), all.faces[i]);
    DeleteObject(f);
  }
  auto ipa = std::find(all.faces.begin(), all.faces.end(), u"IPAGothic") - all.faces.begin();
  EXPECT_EQ(all.fonts[static_cast<size_t>(ipa)].lfCharSet, SHIFTJIS_CHARSET);
  EXPECT_EQ(all.types[static_cast<size_t>(ipa)], static_cast<DWORD>(TRUETYPE_FONTTYPE));

  // EnumFontFamiliesW gives the same list.
  Listing families;
  EnumFontFamiliesW(c.dc, nullptr, Collect, reinterpret_cast<LPARAM>(&families));
  EXPECT_EQ(families.faces, all.faces);
}

TEST_F(GdiFonts, EnumFontsStopsWhenTheCallbackSaysSo) {
  Canvas c;
  Listing some;
  some.stopAfter = 3;
  EXPECT_EQ(EnumFontsW(c.dc, nullptr, Collect, reinterpret_cast<LPARAM>(&some)), 0);
  EXPECT_EQ(some.faces.size(), 3u);
  // Without a callback the call returns 0 instead of jumping through null.
  EXPECT_EQ(EnumFontsW(c.dc, nullptr, nullptr, 0), 0);
}

TEST_F(GdiFonts, EnumFontsWithAFaceListsThatFamilysStyles) {
  Canvas c;
  Listing dv;
  EnumFontsW(c.dc, u"DejaVu Sans", Collect, reinterpret_cast<LPARAM>(&dv));
  ASSERT_GE(dv.faces.size(), 2u);  // at least book and bold
  std::set<std::pair<LONG, BYTE>> styles;
  for (const LOGFONTW& lf : dv.fonts) {
    EXPECT_EQ(FaceOf(lf), u"DejaVu Sans");
    // Each weight and italic pair goes into a set, and the size check below then fails if two
    // entries describe the same style.
    styles.insert({lf.lfWeight, lf.lfItalic});
  }
  EXPECT_EQ(styles.size(), dv.fonts.size());
  EXPECT_TRUE(styles.count({FW_BOLD, 0}));
  Listing none;
  // Enumeration has no fallback: an unknown face lists nothing, whereas creating a font with that
  // name gives the system face.
  EnumFontsW(c.dc, u"No Such Face Anywhere", Collect, reinterpret_cast<LPARAM>(&none));
  EXPECT_TRUE(none.faces.empty());
}

}  // namespace
