// Under ja_JP.UTF-8 the system face stays the Japanese face: U+005C draws as that face draws it
// (a yen sign), as a Japanese device shows it, with the Japanese resources.
#include <vector>

#include "gdi/gdi_private.h"
#include "glyph_ink.h"
#include "kernel/resources.h"

using namespace glyphs;

TEST(JapaneseFace, SystemFaceIsTheJapaneseFaceAndDrawsItsBackslashAndTilde) {
  plat::gdi::Font* sys = plat::gdi::SystemFont();
  ASSERT_NE(sys, nullptr);
  // The family by either of its names (fontconfig gives the Japanese one under this locale).
  EXPECT_TRUE(sys->face == u"IPAPGothic" || sys->face == u"IPA P\u30B4\u30B7\u30C3\u30AF") << sys->face.size();
  EXPECT_EQ(sys->charSet, SHIFTJIS_CHARSET);
  EXPECT_EQ(plat::resources::Language(), 1041);

  for (const FaceGlyph& k : BackslashAndTilde(sys->emPx)) {
    SCOPED_TRACE(int(k.ch[0]));
    Ink shown = SystemFontInk(k.index);
    ASSERT_FALSE(shown.grey.empty());
    EXPECT_GT(Distance(k.latin, k.japanese), 20);
    EXPECT_LE(Distance(shown, k.japanese), 8) << "shown " << shown.w << "x" << shown.h << ", Japanese "
                                              << k.japanese.w << "x" << k.japanese.h;
    EXPECT_GT(Distance(shown, k.latin), 20);
  }
}
