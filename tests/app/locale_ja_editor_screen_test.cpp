// Under ja_JP.UTF-8 the editor shows U+005C and U+007E as the Japanese face draws them (a yen
// sign, a raised tilde), read from the screen's pixels where the editor puts them.
#include "editor_glyphs.h"

#include "gdi/gdi_private.h"

using namespace glyphs;

TEST(EditorScreenJapanese, BackslashAndTildeOnTheScreenAreTheJapaneseFaces) {
  editorglyphs::ShowInEditor(kFaceText);
  for (const FaceGlyph& k : BackslashAndTilde(plat::gdi::SystemFont()->emPx)) {
    SCOPED_TRACE(int(k.ch[0]));
    Ink shown = editorglyphs::InkOnScreen(k.index);
    ASSERT_FALSE(shown.grey.empty()) << "nothing drawn there";
    EXPECT_LE(Distance(shown, k.japanese), 8) << "shown " << shown.w << "x" << shown.h << ", Japanese "
                                              << k.japanese.w << "x" << k.japanese.h;
    EXPECT_GT(Distance(shown, k.latin), 20);
  }
}
