// The Font command on a stored font description the platform would not make exactly: the
// dialog shows the description itself, so its edge cases behave as for any request.
#include "app_harness.h"

using namespace harness;
namespace am = plat::automation;

namespace {

// Nothing here empties the list, so tests run in one process append the same names again. That is
// harmless, as they use only the first entry and search for names.
std::vector<std::u16string> g_faces;
// A nonzero result asks for the next face; returning 0 would end the enumeration after the first
// one.
int CALLBACK CollectFace(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM) {
  g_faces.push_back(lf->lfFaceName);
  return 1;
}

// An empty result means that no entry is selected. CB_GETLBTEXT is given no buffer size, so
// entries must fit in 256 units with their terminator.
std::u16string Selected(HWND dlg, int id) {
  LRESULT i = SendDlgItemMessageW(dlg, id, CB_GETCURSEL, 0, 0);
  if (i == CB_ERR) return u"";
  WCHAR buf[256] = {};
  SendDlgItemMessageW(dlg, id, CB_GETLBTEXT, WPARAM(i), LPARAM(buf));
  return buf;
}

// Only ASCII letters change. A name without any comes back as it was, and the search for a usable
// face skips it.
std::u16string SwapCase(std::u16string s) {
  for (auto& c : s) {
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    else if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  }
  return s;
}

// One row: what is stored, what the dialog shows, what accepting it as shown stores.
struct StoredCase {
  const char* name;
  int height;  // in twelfths of 12 points: +1 a cell height, -1 a character height
  LONG weight;
  BYTE italic;
  LRESULT bold, italicShown;
  bool changed;  // accepting as shown counts as a change
  LONG weightAfter;
  BYTE italicAfter;
};
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredFont : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredFont, TheFontDialogSeesTheStoredDescription) {
  const StoredCase& c = GetParam();
  // Faces as the platform lists them, before the instance starts.
  HDC dc = GetDC(nullptr);
  EnumFontsW(dc, nullptr, CollectFace, 0);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  ASSERT_FALSE(g_faces.empty());
  std::u16string face = g_faces[0];
  // Points become pixels: at 96 dpi this is 12 * 96 / 72 = 16. The rows then store +16 as a cell
  // height or -16 as a character height.
  LONG twelve = MulDivRound(12, dpi, 72);
  LOGFONTW stored = MakeFont(c.height * twelve, c.weight, c.italic, face.c_str());
  WriteValue(u"FontInfo", REG_BINARY, &stored, sizeof stored);
  ASSERT_EQ(Start(nullptr), 1);
  HFONT before = g_app.hFont;
  // The callback copies the control states out because the controls exist only while the dialog is
  // open. The start value -1 is no check state, so a callback that never ran fails the
  // comparisons.
  std::u16string faceShown, sizeShown;
  LRESULT bold = -1, italic = -1;
  am::OnDialog([&](HWND dlg) {
    faceShown = Selected(dlg, IDC_FACE);
    sizeShown = Selected(dlg, IDC_SIZE);
    bold = SendDlgItemMessageW(dlg, IDC_BOLD, BM_GETCHECK, 0, 0);
    italic = SendDlgItemMessageW(dlg, IDC_ITALIC, BM_GETCHECK, 0, 0);
    am::ClickDone(dlg);
  });
  Command(IDM_FONT);
  EXPECT_EQ(faceShown, face);
  EXPECT_EQ(sizeShown, u"12");
  EXPECT_EQ(bold, c.bold);
  EXPECT_EQ(italic, c.italicShown);
  EXPECT_EQ(g_app.hFont != before, c.changed);
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_TRUE(ReadValue(u"FontInfo", &type, &data));
  ASSERT_EQ(data.size(), sizeof(LOGFONTW));
  LOGFONTW saved;
  memcpy(&saved, data.data(), sizeof saved);
  // A counted change stores the font as the dialog describes it: a height of +16 becomes -16,
  // weight 500 becomes 700 and italic 2 becomes 1. In the Unchanged row the font handle and the
  // stored values stay.
  EXPECT_EQ(saved.lfHeight, c.changed ? -twelve : stored.lfHeight);
  EXPECT_EQ(saved.lfWeight, c.weightAfter);
  EXPECT_EQ(saved.lfItalic, c.italicAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredFont,
    ::testing::Values(StoredCase{"PositiveHeight", +1, 400, 0, BST_UNCHECKED, BST_UNCHECKED, true, 400, 0},
                      StoredCase{"Weight500", -1, 500, 0, BST_CHECKED, BST_UNCHECKED, true, 700, 0},
                      StoredCase{"ItalicTwo", -1, 400, 2, BST_UNCHECKED, BST_CHECKED, true, 400, 1},
                      StoredCase{"Unchanged", -1, 700, 1, BST_CHECKED, BST_CHECKED, false, 700, 1}),
    [](const ::testing::TestParamInfo<StoredCase>& i) { return std::string(i.param.name); });

TEST(StoredFontFace, AFaceNameStoredInOtherCaseSelectsNoFace) {
  HDC dc = GetDC(nullptr);
  EnumFontsW(dc, nullptr, CollectFace, 0);
  ReleaseDC(nullptr, dc);
  // This needs a spelling that is not itself an installed face, or the dialog could rightly select
  // it. When several qualify, the last one is taken.
  std::u16string other;
  for (const auto& f : g_faces)
    if (SwapCase(f) != f && std::find(g_faces.begin(), g_faces.end(), SwapCase(f)) == g_faces.end()) other = SwapCase(f);
  ASSERT_FALSE(other.empty()) << "no installed face whose name changes with case";
  LOGFONTW stored = MakeFont(-24, 400, 0, other.c_str());
  WriteValue(u"FontInfo", REG_BINARY, &stored, sizeof stored);
  ASSERT_EQ(Start(nullptr), 1);
  // The question mark differs from the expected empty string, so the check also proves that the
  // callback ran.
  std::u16string faceShown = u"?";
  bool stayedOpen = false;
  am::OnDialog([&](HWND dlg) {
    faceShown = Selected(dlg, IDC_FACE);
    am::ClickDone(dlg);  // no face selected: the dialog stays
    stayedOpen = IsWindow(dlg) && IsWindowVisible(dlg);
    // The dialog refused Done, so it has to be cancelled here for the Font command to return.
    am::ClickButton(dlg, IDCANCEL);
  });
  Command(IDM_FONT);
  EXPECT_EQ(faceShown, u"");
  EXPECT_TRUE(stayedOpen);
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_TRUE(ReadValue(u"FontInfo", &type, &data));
  EXPECT_EQ(memcmp(data.data(), &stored, sizeof stored), 0) << "Cancel keeps what was stored";
}

}  // namespace
