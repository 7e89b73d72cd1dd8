// Tap-and-hold recognition: only a physical press held still is a gesture (or a right
// click); a short tap, a press that moves and a press only sent as a message are not.
#include <gtest/gtest.h>
#include <windows.h>
#include <aygshell.h>

#include "shell_test_helpers.h"

using namespace shelltest;
namespace am = plat::automation;
using Kind = plat::display::InputEvent::Kind;

namespace {

// Presses the stylus on a recorder window and checks what SHRecognizeGesture answers from inside
// the button-down message. The hook installed in SetUp makes that call for left and right presses
// and appends the answer to results, which the tests then read. Recognition waits in its own loop
// while the press is held, so whatever must happen during the wait is queued with After before the
// press or right behind it. The hook captures the fixture, so TearDown removes it before
// destroying the window.
class Gesture : public ::testing::Test {
 protected:
  void SetUp() override {
    Log().clear();
    results.clear();
    Hook() = [this](HWND h, UINT m, WPARAM, LPARAM l, bool& handled) -> LRESULT {
      if (m != WM_LBUTTONDOWN && m != WM_RBUTTONDOWN) return 0;
      SHRGINFO rg;
      memset(&rg, 0, sizeof rg);
      rg.cbSize = sizeof rg;
      rg.hwndClient = h;
      rg.ptDown.x = LOWORD(l);
      rg.ptDown.y = HIWORD(l);
      // With this flag the answer comes back as the return value, so results can hold
      // GN_CONTEXTMENU or 0.
      rg.dwFlags = SHRG_RETURNCMD;
      results.push_back(SHRecognizeGesture(&rg));
      handled = true;
      return 0;
    };
    win = MakeRecorder();
    ASSERT_TRUE(win);
    am::PumpUntilIdle();
    RECT r;
    GetWindowRect(win, &r);
    at = POINT{r.left + plat::user::Scale(60), r.top + plat::user::Scale(80)};
  }
  void TearDown() override {
    Hook() = nullptr;
    DestroyWindow(win);
  }
  LPARAM ClientParam() {
    POINT c = at;
    ScreenToClient(win, &c);
    return MAKELPARAM(c.x, c.y);
  }
  HWND win = nullptr;
  POINT at{};
  std::vector<DWORD> results;
};

TEST_F(Gesture, HeldStillIsAContextMenuGesture) {
  std::vector<uint32_t> before = am::ScreenPixels(), during;
  // Runs 430 ms into the 800 ms hold, while the recognizer is still waiting, so the picture shows
  // the dots.
  After(430, [&] {
    during = am::ScreenPixels();
    Shot("tap_and_hold.png");
  });
  am::Hold(at.x, at.y, 800);
  am::PumpUntilIdle();
  // The red dots were drawn around the point while held, and are gone afterwards.
  auto reddish = [](const std::vector<uint32_t>& px) {
    size_t n = 0;
    // Counts strongly red pixels: 0xFFFF0000 has red 255 and green and blue 0, so it adds one;
    // white fails on green and blue.
    for (uint32_t p : px) n += ((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60;
    return n;
  };
  EXPECT_GT(reddish(during), reddish(before) + 20);
  EXPECT_EQ(reddish(am::ScreenPixels()), reddish(before));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], static_cast<DWORD>(GN_CONTEXTMENU));
}

TEST_F(Gesture, ShortTapIsNot) {
  am::Tap(at.x, at.y);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], 0u);
}

TEST_F(Gesture, ReleasedBeforeTheDelayIsNotAndTheReleaseStillArrives) {
  am::Hold(at.x, at.y, 150);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], 0u);
  bool up = false;
  for (const auto& s : Log()) up = up || s.msg == WM_LBUTTONUP;
  EXPECT_TRUE(up) << "the button-up was swallowed by the wait";
}

TEST_F(Gesture, APressThatMovesIsNot) {
  Inject(Kind::ButtonDown, at.x, at.y);
  After(120, [&] { Inject(Kind::Motion, at.x + plat::user::Scale(20), at.y); });
  bool released = false;
  After(900, [&] {
    Inject(Kind::ButtonUp, at.x + plat::user::Scale(20), at.y);
    released = true;
  });
  // Both conditions are needed: the answer may come as soon as the move is seen, but the queued
  // release still uses this test's locals and must have run before they go away.
  ASSERT_TRUE(PumpUntil([&] { return released && !results.empty(); }));
  EXPECT_EQ(results[0], 0u);
}

TEST_F(Gesture, ASentPressIsNeverOne) {
  EXPECT_EQ(SendMessageW(win, WM_LBUTTONDOWN, MK_LBUTTON, ClientParam()), 0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], 0u);

  // Also while the stylus is really down somewhere else.
  Inject(Kind::ButtonDown, at.x + plat::user::Scale(100), at.y + plat::user::Scale(100));
  bool released = false;
  After(100, [&] {
    // The real press may already be waiting in the recognizer and add its own answer later.
    // Clearing just before the send puts the sent press's answer first, which is why only front()
    // is checked.
    results.clear();
    SendMessageW(win, WM_LBUTTONDOWN, MK_LBUTTON, ClientParam());
  });
  After(900, [&] {
    Inject(Kind::ButtonUp, at.x + plat::user::Scale(100), at.y + plat::user::Scale(100));
    released = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return released; }));
  am::PumpUntilIdle();
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.front(), 0u);  // the sent press, at another place than the real one
}

TEST_F(Gesture, RightClickIsOneAtOnce) {
  results.clear();
  Inject(Kind::RightDown, at.x, at.y);
  am::PumpUntilIdle();
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0], static_cast<DWORD>(GN_CONTEXTMENU));
}

TEST_F(Gesture, OtherWindowsArePaintedWhileItWaits) {
  HWND other = MakeRecorder(WS_POPUP | WS_VISIBLE, nullptr, 0, plat::user::WorkArea().bottom - 60, 60, 60);
  am::PumpUntilIdle();
  size_t paintsBefore = 0, paintsDuring = 0;
  for (const auto& s : Log()) paintsBefore += s.msg == WM_PAINT;
  // Invalidation at 200 ms and counting at 450 ms both fall inside the 800 ms hold. Both counts
  // cover the whole log, so a larger second one means a paint was handled during the wait.
  After(200, [&] { InvalidateRect(other, nullptr, TRUE); });
  After(450, [&] {
    for (const auto& s : Log()) paintsDuring += s.msg == WM_PAINT;
  });
  am::Hold(at.x, at.y, 800);
  EXPECT_EQ(results.at(0), static_cast<DWORD>(GN_CONTEXTMENU));
  EXPECT_GT(paintsDuring, paintsBefore);
  DestroyWindow(other);
}

TEST_F(Gesture, BadArguments) {
  SHRGINFO rg{};
  EXPECT_EQ(SHRecognizeGesture(nullptr), 0u);
  // A record whose cbSize is too small is refused with 0, like a null pointer.
  rg.cbSize = 4;
  EXPECT_EQ(SHRecognizeGesture(&rg), 0u);
}

}  // namespace
