// The caret blinks while the user works, then stays shown: after the idle time no timer is left
// and the loop sleeps until input comes; the next key starts the blinking again.
#include <gtest/gtest.h>
#include <windows.h>

#include <unistd.h>

#include <set>
#include <vector>

#include "automation/automation.h"
#include "user/messages.h"
#include "user/timers.h"

namespace {

constexpr uint32_t kIdleMs = 10000;  // the time without input after which the caret stays shown
constexpr uint32_t kGuardMs = 15000;

class CaretBlink : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"CaretBlinkParent";
    RegisterClassW(&wc);
    parent_ = CreateWindowExW(0, u"CaretBlinkParent", u"blink", WS_VISIBLE, 0, 0, 480, 600, nullptr, nullptr,
                              nullptr, nullptr);
    edit_ = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 20, 200, 300, 200, parent_, nullptr,
                            nullptr, nullptr);
    SetFocus(edit_);
    plat::automation::PumpUntilIdle();
  }
  void TearDown() override { DestroyWindow(parent_); }

  // Whether the caret is drawn now: the pixel in its middle is no longer the white page.
  bool CaretShown() {
    POINT p{};
    EXPECT_TRUE(GetCaretPos(&p));
    ClientToScreen(edit_, &p);
    std::vector<uint32_t> px = plat::automation::ScreenPixels();
    size_t i = size_t(p.y + 4) * 480 + size_t(p.x);
    return i < px.size() && (px[i] & 0xFFFFFF) != 0xFFFFFF;
  }

  // Serves the loop like the program's own, until no timer is left or the guard runs out.
  // Records the phases seen and the latest time, after the input, that a timer was due.
  void RunUntilNoTimer(uint32_t inputMs, std::set<bool>& phases, uint32_t& lastDueMs) {
    lastDueMs = 0;
    for (;;) {
      plat::automation::PumpUntilIdle();
      phases.insert(CaretShown());
      int d = plat::user::NextTimerDelayMs();
      if (d < 0) return;
      lastDueMs = std::max(lastDueMs, plat::user::NowMs() + uint32_t(d) - inputMs);
      ASSERT_LT(plat::user::NowMs() - inputMs, kGuardMs) << "the caret still blinks";
      usleep(useconds_t(d) * 1000 + 1000);
    }
  }

  HWND parent_ = nullptr, edit_ = nullptr;
};

TEST_F(CaretBlink, StopsShownWithinTheIdleTimeAndStartsAgainOnAKey) {
  plat::automation::PressKey(VK_END);
  plat::automation::PumpUntilIdle();
  uint32_t input = plat::user::NowMs();
  std::set<bool> phases;
  uint32_t lastDue = 0;
  RunUntilNoTimer(input, phases, lastDue);
  EXPECT_EQ(phases, (std::set<bool>{false, true})) << "it blinked";
  EXPECT_TRUE(CaretShown()) << "shown once it stops";
  EXPECT_EQ(plat::user::NextTimerDelayMs(), -1) << "nothing left to wake the loop";
  // No wake-up is planned at or past the idle time (a planned time, not a measured speed).
  EXPECT_LT(lastDue, kIdleMs);
  EXPECT_GT(lastDue, kIdleMs - 2 * GetCaretBlinkTime()) << "it blinked until about the idle time";

  // A key brings the blinking back, from the shown phase.
  plat::automation::PressKey(VK_HOME);
  plat::automation::PumpUntilIdle();
  EXPECT_TRUE(CaretShown());
  int d = plat::user::NextTimerDelayMs();
  ASSERT_GE(d, 0) << "blinking again";
  usleep(useconds_t(d) * 1000 + 20000);
  plat::automation::PumpUntilIdle();
  EXPECT_FALSE(CaretShown()) << "the first blink hides it";
}

// While the caret is away (another window has the focus) nothing blinks at all.
TEST_F(CaretBlink, NoTimerWithoutTheFocus) {
  SetFocus(parent_);
  plat::automation::PumpUntilIdle();
  EXPECT_EQ(plat::user::NextTimerDelayMs(), -1);
}

}  // namespace
