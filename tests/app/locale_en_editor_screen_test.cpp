// Under en_US.UTF-8 the editor shows `\` and `~` as the Latin face draws them: read from the
// screen's pixels where the editor puts them, never from the drawing calls.
#include "editor_glyphs.h"

#include "gdi/gdi_private.h"

using namespace glyphs;

TEST(EditorScreenLatin, BackslashAndTildeOnTheScreenAreTheLatinFaces) {
  editorglyphs::ShowInEditor(u"C:\\path ~");
  int em = plat::gdi::SystemFont()->emPx;
  struct Case {
    int index;
    const char16_t* ch;
  };
  for (const Case& k : {Case{2, u"\\"}, Case{8, u"~"}}) {
    SCOPED_TRACE(int(k.ch[0]));
    Ink shown = editorglyphs::InkOnScreen(k.index);
    Ink latin = Reference(u"DejaVu Sans", em, k.ch), japanese = Reference(u"IPAPGothic", em, k.ch);
    ASSERT_FALSE(shown.grey.empty()) << "nothing drawn there";
    // The Japanese face draws these two differently (a yen sign, a raised tilde): the check can tell.
    EXPECT_GT(Distance(latin, japanese), 20);
    EXPECT_LE(Distance(shown, latin), 8) << "shown " << shown.w << "x" << shown.h << ", Latin " << latin.w << "x"
                                         << latin.h;
    EXPECT_GT(Distance(shown, japanese), 20);
  }
  // The letters around them are there too: the whole text was drawn, not just the two cells.
  EXPECT_LE(Distance(editorglyphs::InkOnScreen(3), Reference(u"DejaVu Sans", em, u"p")), 8);
}
