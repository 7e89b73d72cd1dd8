// The font dialog at two screen densities, the Options dialog and the About box.
#include "app_harness.h"

#include <cstdlib>

using namespace harness;
namespace am = plat::automation;

namespace {

// These tests choose the screen's density themselves.
const int kNoHeadless = (setenv("QUILLET_NO_HEADLESS", "1", 1), 0);

std::vector<std::u16string> g_faces;

// Returning 1 goes on with the enumeration; 0 would end it after the first face.
int CALLBACK CollectFace(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM) {
  g_faces.push_back(lf->lfFaceName);
  return 1;
}

std::u16string ComboText(HWND dlg, int id, LRESULT index) {
  WCHAR buf[256];
  buf[0] = 0;
  SendDlgItemMessageW(dlg, id, CB_GETLBTEXT, WPARAM(index), LPARAM(buf));
  return buf;
}

// Compares whole texts with case, which the combo box's own string search would not. A miss
// returns CB_ERR, and CB_SETCURSEL given that value clears the selection, so a missing entry never
// picks another one.
LRESULT ComboFind(HWND dlg, int id, const std::u16string& text) {
  LRESULT n = SendDlgItemMessageW(dlg, id, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i)
    if (ComboText(dlg, id, i) == text) return i;
  return CB_ERR;
}

// What the font dialog shows at one moment. The check states start at -1, which is no BST_ value,
// so a record Look never filled cannot pass for an unticked box.
struct Shown {
  std::u16string face;  // empty: none selected
  std::u16string size;
  LRESULT bold = -1, italic = -1;
  std::vector<std::u16string> sizes;
};

Shown Look(HWND dlg) {
  Shown s;
  LRESULT f = SendDlgItemMessageW(dlg, IDC_FACE, CB_GETCURSEL, 0, 0);
  if (f != CB_ERR) s.face = ComboText(dlg, IDC_FACE, f);
  LRESULT z = SendDlgItemMessageW(dlg, IDC_SIZE, CB_GETCURSEL, 0, 0);
  if (z != CB_ERR) s.size = ComboText(dlg, IDC_SIZE, z);
  LRESULT n = SendDlgItemMessageW(dlg, IDC_SIZE, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) s.sizes.push_back(ComboText(dlg, IDC_SIZE, i));
  s.bold = SendDlgItemMessageW(dlg, IDC_BOLD, BM_GETCHECK, 0, 0);
  s.italic = SendDlgItemMessageW(dlg, IDC_ITALIC, BM_GETCHECK, 0, 0);
  return s;
}

// Runs each test at the density given as its parameter. Run calls the font dialog directly on a
// test's own LOGFONTW; the font command tests go through the main window instead.
class Appearance : public ::testing::TestWithParam<int> {
 protected:
  int dpi = 96;
  std::u16string face;

  void SetUp() override {
    (void)kNoHeadless;
    dpi = GetParam();
    // The screen must exist at the wanted density before Start creates windows on it; the
    // GetDeviceCaps check below confirms that it took effect.
    am::StartHeadless(480, 640, dpi);
    ASSERT_EQ(Start(nullptr), 1);
    AnswerBoxes({IDOK});
    HDC dc = GetDC(g_app.hwndMain);
    ASSERT_EQ(GetDeviceCaps(dc, LOGPIXELSY), dpi);
    g_faces.clear();
    EnumFontsW(dc, nullptr, CollectFace, 0);
    ReleaseDC(g_app.hwndMain, dc);
    ASSERT_FALSE(g_faces.empty());
    face = g_faces[0];
  }

  // Points to a character height in pixels, negative as LOGFONTW has it: 9 points give 9 * 96 / 72
  // = 12, so -12 at 96 dpi and -24 at 192.
  LONG HeightFor(int points) { return -MulDivRound(points, dpi, 72); }

  // Runs the dialog on lf; act sees what it shows and may change it before Done.
  int Run(LOGFONTW* lf, std::function<void(HWND)> act, Shown* shown = nullptr, bool done = true) {
    // The handler runs inside RunFontDialog, so the locals it captures by reference are still
    // alive. Look comes before act, so shown holds what the dialog opened with.
    am::OnDialog([&, act](HWND dlg) {
      if (shown) *shown = Look(dlg);
      if (act) act(dlg);
      if (done) am::ClickDone(dlg);
    });
    CHOOSEFONTW cf;
    memset(&cf, 0, sizeof cf);
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = g_app.hwndMain;
    cf.lpLogFont = lf;
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_LIMITSIZE;
    cf.hInstance = g_app.hInst;
    cf.nSizeMin = 3;
    cf.nSizeMax = 72;
    // The tests expect 1 when the accepted font differs from lf as passed in, and 0 when it is the
    // same or the dialog was cancelled.
    return RunFontDialog(&cf);
  }
};

TEST_P(Appearance, NinePointsShownAndAcceptedUnchanged) {
  LOGFONTW lf = MakeFont(HeightFor(9), 400, 0, face.c_str());
  LOGFONTW before = lf;
  Shown s;
  EXPECT_EQ(Run(&lf, nullptr, &s), 0);
  EXPECT_EQ(s.face, face);
  EXPECT_EQ(s.size, u"9");
  EXPECT_EQ(s.bold, BST_UNCHECKED);
  EXPECT_EQ(s.italic, BST_UNCHECKED);
  std::vector<std::u16string> table = {u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11", u"12",
                                       u"14", u"16", u"18", u"20", u"24", u"28", u"32", u"48", u"72"};
  EXPECT_EQ(s.sizes, table);
  EXPECT_EQ(memcmp(&lf, &before, sizeof lf), 0);
  EXPECT_EQ(g_app.fontList, nullptr);
  // A fixed number checks HeightFor itself, on which the other expectations rest.
  if (dpi == 96) {
    EXPECT_EQ(HeightFor(9), -12);
  }
}

// A positive height has the same size, so 9 is selected, but Done rewrites it in the negative
// form: at 96 dpi 12 becomes -12. That differs from the input, hence 1 although nobody touched the
// dialog.
TEST_P(Appearance, PositiveHeightCountsAsAChange) {
  LOGFONTW lf = MakeFont(-HeightFor(9), 400, 0, face.c_str());
  Shown s;
  EXPECT_EQ(Run(&lf, nullptr, &s), 1);
  EXPECT_EQ(s.size, u"9");
  EXPECT_EQ(lf.lfHeight, HeightFor(9));
  EXPECT_EQ(lf.lfWidth, 0);
}

TEST_P(Appearance, WeightsAndItalicNormalised) {
  // Weight and italic come back in one of two forms each: 300 shows unticked and returns 400, 500
  // shows ticked and returns 700, and italic 2 returns 1. Only 700 with italic 1 is already in
  // that form, so it alone counts as unchanged.
  struct Case {
    LONG weight;
    BYTE italic;
    LRESULT boldShown, italicShown;
    LONG weightAfter;
    BYTE italicAfter;
    int result;
  } cases[] = {
      {300, 0, BST_UNCHECKED, BST_UNCHECKED, 400, 0, 1},
      {500, 0, BST_CHECKED, BST_UNCHECKED, 700, 0, 1},
      {700, 1, BST_CHECKED, BST_CHECKED, 700, 1, 0},
      {400, 2, BST_UNCHECKED, BST_CHECKED, 400, 1, 1},
  };
  for (const Case& c : cases) {
    LOGFONTW lf = MakeFont(HeightFor(12), c.weight, c.italic, face.c_str());
    Shown s;
    EXPECT_EQ(Run(&lf, nullptr, &s), c.result) << c.weight << "/" << int(c.italic);
    EXPECT_EQ(s.bold, c.boldShown);
    EXPECT_EQ(s.italic, c.italicShown);
    EXPECT_EQ(lf.lfWeight, c.weightAfter);
    EXPECT_EQ(lf.lfItalic, c.italicAfter);
  }
}

// 13 falls between the list's 12 and 14, so no size is selected; Done must still close the dialog
// and keep the height, unlike a missing face, which holds it open.
TEST_P(Appearance, SizeOutsideTheTableSelectsNoneAndIsKept) {
  LOGFONTW lf = MakeFont(HeightFor(13), 400, 0, face.c_str());
  LONG height = lf.lfHeight;
  Shown s;
  EXPECT_EQ(Run(&lf, nullptr, &s), 0);
  EXPECT_EQ(s.size, u"");
  EXPECT_EQ(lf.lfHeight, height);
}

TEST_P(Appearance, ChoosingASizeAndStyles) {
  LOGFONTW lf = MakeFont(HeightFor(9), 400, 0, face.c_str());
  EXPECT_EQ(Run(&lf, [](HWND dlg) {
              SendDlgItemMessageW(dlg, IDC_SIZE, CB_SETCURSEL, ComboFind(dlg, IDC_SIZE, u"24"), 0);
              am::ClickButton(dlg, IDC_BOLD);
              am::ClickButton(dlg, IDC_ITALIC);
            }),
            1);
  EXPECT_EQ(lf.lfHeight, HeightFor(24));
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(lf.lfItalic, 1);
  EXPECT_EQ(std::u16string(lf.lfFaceName), face);
}

TEST_P(Appearance, FaceNamesComparedWithCase) {
  // Swaps the case of each ASCII letter, Sans to sANS, by the distance of 32 between the two
  // cases. The test needs a name that is not itself a listed face, otherwise it would be selected.
  std::u16string other = face;
  for (auto& c : other) {
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    else if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  }
  if (std::find(g_faces.begin(), g_faces.end(), other) != g_faces.end() || other == face)
    GTEST_SKIP() << "no face whose case can be changed";
  LOGFONTW lf = MakeFont(HeightFor(9), 400, 0, other.c_str());
  Shown s;
  bool stayedOpen = false;
  // Run clicks Done again after this handler, so the first click must be refused and the second,
  // with a face chosen, must succeed.
  EXPECT_EQ(Run(&lf, [&](HWND dlg) {
              am::ClickDone(dlg);  // no face selected: the dialog stays
              stayedOpen = IsWindow(dlg) && IsWindowVisible(dlg);
              SendDlgItemMessageW(dlg, IDC_FACE, CB_SETCURSEL, ComboFind(dlg, IDC_FACE, face), 0);
            }, &s),
            1);
  EXPECT_EQ(s.face, u"");
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(std::u16string(lf.lfFaceName), face);
}

TEST_P(Appearance, WithoutFacesOnlyCancelCloses) {
  LOGFONTW lf = MakeFont(HeightFor(9), 400, 0, face.c_str());
  LOGFONTW before = lf;
  bool stayedOpen = false;
  int r = Run(&lf, [&](HWND dlg) {
    // As if the platform had enumerated no face at all.
    SendDlgItemMessageW(dlg, IDC_FACE, CB_RESETCONTENT, 0, 0);
    am::ClickDone(dlg);
    stayedOpen = IsWindow(dlg) && IsWindowVisible(dlg);
    am::ClickButton(dlg, IDCANCEL);
  }, nullptr, false);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(memcmp(&lf, &before, sizeof lf), 0);
  EXPECT_EQ(g_app.fontList, nullptr);
}

TEST_P(Appearance, FontCommandAppliesAndStoresThePlatformsDescription) {
  HFONT before = g_app.hFont;
  am::OnDialog([](HWND dlg) {
    SendDlgItemMessageW(dlg, IDC_SIZE, CB_SETCURSEL, ComboFind(dlg, IDC_SIZE, u"16"), 0);
    am::ClickButton(dlg, IDC_BOLD);
    am::ClickDone(dlg);
  });
  Command(IDM_FONT);
  ASSERT_NE(g_app.hFont, before);
  EXPECT_EQ(HFONT(SendMessageW(g_app.hwndEdit, WM_GETFONT, 0, 0)), g_app.hFont);
  // g_app.logFont must hold what GetObjectW reports for the new font, not the record the dialog
  // filled in; the two may differ in fields the platform settles.
  LOGFONTW reported;
  GetObjectW(g_app.hFont, sizeof reported, &reported);
  EXPECT_EQ(memcmp(&reported, &g_app.logFont, sizeof reported), 0);
  EXPECT_EQ(g_app.logFont.lfWeight, 700);
  DWORD type;
  std::vector<BYTE> data;
  ASSERT_TRUE(ReadValue(u"FontInfo", &type, &data));
  EXPECT_EQ(type, DWORD(REG_BINARY));
  // Five 4-byte fields, eight single bytes and 32 face units of two bytes: 20 + 8 + 64 = 92.
  ASSERT_EQ(data.size(), 92u);
  EXPECT_EQ(memcmp(data.data(), &g_app.logFont, 92), 0);
  ASSERT_TRUE(ReadValue(u"NoWordWrap", &type, &data));
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(data, (std::vector<BYTE>{0, 0, 0, 0}));
}

TEST_P(Appearance, FontCommandUnchangedOrCancelledSavesNothing) {
  HFONT before = g_app.hFont;
  am::OnDialog([](HWND dlg) { am::ClickDone(dlg); });
  Command(IDM_FONT);
  am::OnDialog([](HWND dlg) {
    am::ClickButton(dlg, IDC_BOLD);
    am::ClickButton(dlg, IDCANCEL);
  });
  Command(IDM_FONT);
  EXPECT_EQ(g_app.hFont, before);
  DWORD type;
  std::vector<BYTE> data;
  EXPECT_FALSE(ReadValue(u"FontInfo", &type, &data));
}

INSTANTIATE_TEST_SUITE_P(Dpi, Appearance, ::testing::Values(96, 192),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param); });

class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    am::StartHeadless(480, 640, 192);
  }
  // The registry must be filled before Start, which reads the settings; SetUp has already made the
  // screen.
  void StartWith(DWORD noWordWrap) {
    LOGFONTW lf = MakeFont(-20, 400, 0, u"Sans");
    WriteValue(u"FontInfo", REG_BINARY, &lf, sizeof lf);
    WriteValue(u"NoWordWrap", REG_DWORD, &noWordWrap, 4);
    ASSERT_EQ(Start(nullptr), 1);
    AnswerBoxes({IDOK});
  }
  LRESULT RunOptions(std::function<void(HWND)> act) {
    LRESULT shown = -1;
    am::OnDialog([&, act](HWND dlg) {
      // Read before act runs, so this is the state the dialog opened with.
      shown = SendDlgItemMessageW(dlg, IDC_NO_WORD_WRAP, BM_GETCHECK, 0, 0);
      act(dlg);
    });
    Command(IDM_OPTIONS);
    return shown;
  }
  DWORD StoredNoWordWrap() {
    DWORD type;
    std::vector<BYTE> data;
    if (!ReadValue(u"NoWordWrap", &type, &data) || data.size() != 4) return 0xDEAD;
    // REG_DWORD bytes are little-endian: 1, 0, 0, 0 gives 1.
    return DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
  }
};

// A stored 2 opens ticked, and Done without a click writes 1. Because 2 differs from 1, this
// counts as a change and brings up the restart message.
TEST_F(Options, TwoShowsTickedAndIsRewrittenAsOne) {
  StartWith(2);
  HWND dialog = nullptr;
  EXPECT_EQ(RunOptions([&](HWND dlg) {
              dialog = dlg;
              am::ClickDone(dlg);
            }),
            BST_CHECKED);
  EXPECT_EQ(g_app.noWordWrap, 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"You will need to restart the application to reflect these change(s).");
  EXPECT_EQ(Boxes()[0].owner, dialog);
  EXPECT_EQ(Boxes()[0].caption, u"Quillet");
  EXPECT_EQ(Boxes()[0].style, UINT(MB_OK));
  EXPECT_EQ(StoredNoWordWrap(), 1u);
  DWORD type;
  std::vector<BYTE> data;
  ASSERT_TRUE(ReadValue(u"FontInfo", &type, &data));
  EXPECT_EQ(memcmp(data.data(), &g_app.logFont, 92), 0);
  // The running editor keeps the style it was made with.
  EXPECT_EQ(DWORD(GetWindowLongW(g_app.hwndEdit, GWL_STYLE)), 0x503001C4u);
}

TEST_F(Options, UnchangedOrToggledBackSavesNothing) {
  StartWith(0);
  EXPECT_EQ(RunOptions([](HWND dlg) { am::ClickDone(dlg); }), BST_UNCHECKED);
  // Two clicks bring the box back to its stored state; what counts at Done is the final state, not
  // whether anything was clicked.
  EXPECT_EQ(RunOptions([](HWND dlg) {
              am::ClickButton(dlg, IDC_NO_WORD_WRAP);
              am::ClickButton(dlg, IDC_NO_WORD_WRAP);
              am::ClickDone(dlg);
            }),
            BST_UNCHECKED);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(StoredNoWordWrap(), 0u);
}

TEST_F(Options, CancelNeverSaves) {
  StartWith(0);
  RunOptions([](HWND dlg) {
    am::ClickButton(dlg, IDC_NO_WORD_WRAP);
    am::ClickButton(dlg, IDCANCEL);
  });
  EXPECT_EQ(g_app.noWordWrap, 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(StoredNoWordWrap(), 0u);
}

TEST_F(Options, TickingSavesOne) {
  StartWith(0);
  RunOptions([](HWND dlg) {
    am::ClickButton(dlg, IDC_NO_WORD_WRAP);
    am::ClickDone(dlg);
  });
  EXPECT_EQ(g_app.noWordWrap, 1);
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(StoredNoWordWrap(), 1u);
}

// lp carries the caller's vector; EnumChildWindows finishes before it returns, so a local one will
// do. TRUE continues to the next child.
BOOL CALLBACK CollectText(HWND child, LPARAM lp) {
  reinterpret_cast<std::vector<std::u16string>*>(lp)->push_back(WindowText(child));
  return TRUE;
}

TEST_F(Options, AboutShowsTheVersion) {
  ASSERT_EQ(Start(nullptr), 1);
  std::vector<std::u16string> texts;
  HWND owner = nullptr;
  am::OnDialog([&](HWND dlg) {
    // Asked while the dialog exists; after Command returns its handle is no longer valid.
    owner = GetWindow(dlg, GW_OWNER);
    EnumChildWindows(dlg, CollectText, LPARAM(&texts));
    am::ClickDone(dlg);
  });
  Command(IDM_ABOUT);
  EXPECT_EQ(owner, g_app.hwndMain);
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"Quillet Version 1.3"), texts.end());
}

}  // namespace
