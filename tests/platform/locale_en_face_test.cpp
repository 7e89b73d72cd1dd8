// Under en_US.UTF-8 the system face is the Latin sans with the Japanese face behind it: `\` and
// `~` draw as themselves on the screen, Greek is proportional, and every line has one height.
#include <vector>

#include "gdi/gdi_private.h"
#include "glyph_ink.h"
#include "kernel/resources.h"

using namespace glyphs;

TEST(LatinFace, SystemFaceIsTheLatinSansWithJapaneseBehindIt) {
  plat::gdi::Font* sys = plat::gdi::SystemFont();
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->face, u"DejaVu Sans");
  EXPECT_EQ(sys->charSet, ANSI_CHARSET);
  EXPECT_FALSE(sys->fallback.empty());
  // The English resources come with it.
  EXPECT_EQ(plat::resources::Language(), 1033);

  Canvas c;
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
  // One line height for Latin and Japanese: the taller of the two faces, both ways.
  for (const char16_t* face : {u"DejaVu Sans", u"IPAPGothic"}) {
    LOGFONTW lf = MakeLogFont(-sys->emPx, face);
    HFONT f = CreateFontIndirectW(&lf);
    TEXTMETRICW one{};
    HGDIOBJ old = SelectObject(c.dc, f);
    ASSERT_TRUE(GetTextMetricsW(c.dc, &one));
    SelectObject(c.dc, old);
    DeleteObject(f);
    EXPECT_GE(tm.tmAscent, one.tmAscent);
    EXPECT_GE(tm.tmDescent, one.tmDescent);
  }
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);

  SIZE latin{}, japanese{}, iota{}, omega{};
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"Cab", 3, &latin));
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"\u65E5\u672C\u8A9E", 3, &japanese));
  EXPECT_EQ(latin.cy, tm.tmHeight);
  EXPECT_EQ(japanese.cy, tm.tmHeight);
  // Greek in the Latin face: proportional, narrower than an ideograph.
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"\u03B9", 1, &iota));
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"\u03C9", 1, &omega));
  EXPECT_LT(iota.cx, omega.cx);
  EXPECT_LT(omega.cx, japanese.cx / 3);
}

TEST(LatinFace, SystemFaceDrawsBackslashAndTildeOfTheLatinFace) {
  // The text drawn in the system font as every control draws it.
  for (const FaceGlyph& k : BackslashAndTilde(plat::gdi::SystemFont()->emPx)) {
    SCOPED_TRACE(int(k.ch[0]));
    Ink shown = SystemFontInk(k.index);
    ASSERT_FALSE(shown.grey.empty());
    // The Japanese face draws these two differently: the check can tell.
    EXPECT_GT(Distance(k.latin, k.japanese), 20);
    EXPECT_LE(Distance(shown, k.latin), 8) << "shown " << shown.w << "x" << shown.h << ", Latin " << k.latin.w << "x"
                                           << k.latin.h;
    EXPECT_GT(Distance(shown, k.japanese), 20);
  }
}
