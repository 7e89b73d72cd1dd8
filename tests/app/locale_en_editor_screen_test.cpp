// Under en_US.UTF-8 the editor shows `\` and `~` as the Latin face draws them: read from the
// screen's pixels where the editor puts them, never from the drawing calls.
#include "editor_glyphs.h"

#include "gdi/gdi_private.h"

using namespace glyphs;

TEST(EditorScreenLatin, BackslashAndTildeOnTheScreenAreTheLatinFaces) {
  editorglyphs::ShowInEditor(kFaceText);
  for (const FaceGlyph& k : BackslashAndTilde(plat::gdi::SystemFont()->emPx)) {
    SCOPED_TRACE(int(k.ch[0]));
    Ink shown = editorglyphs::InkOnScreen(k.index);
    ASSERT_FALSE(shown.grey.empty()) << "nothing drawn there";
    // The Japanese face draws these two differently: the check can tell.
    EXPECT_GT(Distance(k.latin, k.japanese), 20);
    EXPECT_LE(Distance(shown, k.latin), 8) << "shown " << shown.w << "x" << shown.h << ", Latin " << k.latin.w << "x"
                                           << k.latin.h;
    EXPECT_GT(Distance(shown, k.japanese), 20);
  }
}
