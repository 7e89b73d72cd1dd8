// Under ja_JP.UTF-8 the editor shows U+005C and U+007E as the Japanese face draws them (a yen
// sign, a raised tilde), read from the screen's pixels where the editor puts them.
#include "editor_glyphs.h"

#include "gdi/gdi_private.h"

using namespace glyphs;

TEST(EditorScreenJapanese, BackslashAndTildeOnTheScreenAreTheJapaneseFaces) {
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
    EXPECT_LE(Distance(shown, japanese), 8) << "shown " << shown.w << "x" << shown.h << ", Japanese " << japanese.w
                                            << "x" << japanese.h;
    EXPECT_GT(Distance(shown, latin), 20);
  }
}
