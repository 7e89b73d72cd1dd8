// Dialog texts stay inside their controls at both densities: labels are not cut at their right
// edge, and a message box's last line keeps its descenders. Read back from the screen.
#include "app_harness.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "user/timers.h"

using namespace harness;
namespace am = plat::automation;

namespace {

const int kNoHeadless = (setenv("QUILLET_NO_HEADLESS", "1", 1), 0);

bool Ink(uint32_t px) { return ((px >> 16) & 0xFF) < 0x90 && ((px >> 8) & 0xFF) < 0x90 && (px & 0xFF) < 0x90; }

// Ink pixels on one edge of a window's rect on screen (the column just inside its right edge,
// or the row just inside its bottom edge).
int InkOnEdge(HWND h, bool right) {
  RECT r;
  GetWindowRect(h, &r);
  std::vector<uint32_t> px = am::ScreenPixels();
  int sw = GetSystemMetrics(SM_CXSCREEN), n = 0;
  if (right)
    for (int y = r.top; y < r.bottom; ++y) n += Ink(px[size_t(y) * sw + size_t(r.right - 1)]);
  else
    for (int x = r.left; x < r.right; ++x) n += Ink(px[size_t(r.bottom - 1) * sw + size_t(x)]);
  return n;
}

class TextFit : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    (void)kNoHeadless;
    am::StartHeadless(480, 640, GetParam());
    ASSERT_EQ(Start(nullptr), 1);
  }
};

TEST_P(TextFit, LabelsOfEveryDialogEndInsideTheirControls) {
  for (int command : {IDM_FONT, IDM_FIND, IDM_REPLACE, IDM_WINDOW_SELECT}) {
    SCOPED_TRACE(command);
    int labels = 0;
    am::OnDialog([&](HWND dlg) {
      am::PumpUntilIdle();
      for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        WCHAR cls[32] = {}, text[64] = {};
        GetClassNameW(c, cls, 32);
        if (lstrcmpiW(cls, u"static") != 0 || GetWindowTextW(c, text, 64) == 0) continue;
        ++labels;
        EXPECT_EQ(InkOnEdge(c, true), 0) << Narrow(text) << ": cut at its right edge";
      }
      if (GetDlgItem(dlg, IDCANCEL)) am::ClickButton(dlg, IDCANCEL);
      else am::ClickDone(dlg);
    });
    Command(command);
    EXPECT_GT(labels, 0);
  }
}

TEST_P(TextFit, TheLastLineOfABoxKeepsItsDescenders) {
  int inkAtBottom = -1;
  std::u16string shown;
  am::OnMessageBox([&](const am::MessageBoxRecord&) {
    plat::user::AddInternalTimer(40, [&] {
      HWND box = GetActiveWindow();
      HWND text = GetDlgItem(box, 0xFFFF);
      if (text) inkAtBottom = InkOnEdge(text, false);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    return 0;
  });
  // Ticking the word-wrap option asks for a restart: "...these change(s)." ends in descenders.
  am::OnDialog([](HWND dlg) {
    am::ClickButton(dlg, IDC_NO_WORD_WRAP);
    am::ClickDone(dlg);
  });
  Command(IDM_OPTIONS);
  am::OnMessageBox(nullptr);
  EXPECT_EQ(inkAtBottom, 0);
}

INSTANTIATE_TEST_SUITE_P(Densities, TextFit, ::testing::Values(96, 192));

}  // namespace
