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

  const std::u16string text = u"C:\\path ~";
  Canvas c(400, 100);
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  SetBkMode(c.dc, TRANSPARENT);
  SetTextColor(c.dc, RGB(0, 0, 0));
  ASSERT_TRUE(TextOutW(c.dc, 10, 10, reinterpret_cast<LPCWSTR>(text.c_str()), int(text.size())));
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
  auto advance = [&](int n) {
    SIZE sz{};
    GetTextExtentPoint32W(c.dc, reinterpret_cast<LPCWSTR>(text.c_str()), n, &sz);
    return int(sz.cx);
  };
  auto grey = [&](int x, int y) { return int(GetGValue(c.At(x, y))); };
  struct Case {
    int index;
    const char16_t* ch;
  };
  for (const Case& k : {Case{2, u"\\"}, Case{8, u"~"}}) {
    SCOPED_TRACE(int(k.ch[0]));
    int x0 = 10 + advance(k.index), x1 = 10 + advance(k.index + 1);
    ASSERT_GT(x1, x0);
    Ink shown = InkIn(x0, 10, x1, 10 + tm.tmHeight, grey);
    Ink latin = Reference(u"DejaVu Sans", sys->emPx, k.ch), japanese = Reference(u"IPAPGothic", sys->emPx, k.ch);
    ASSERT_FALSE(shown.grey.empty());
    EXPECT_GT(Distance(latin, japanese), 20);
    EXPECT_LE(Distance(shown, japanese), 8) << "shown " << shown.w << "x" << shown.h << ", Japanese " << japanese.w
                                            << "x" << japanese.h;
    EXPECT_GT(Distance(shown, latin), 20);
  }
}
