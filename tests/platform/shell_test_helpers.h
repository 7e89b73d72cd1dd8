// Helpers for the tests of menus, the menu bar, gestures, list and combo boxes and the file
// dialogs: a window that records what reaches it, physical input, and acting later from the
// loop (inside a menu's or a dialog's own loop).
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "../support/files.h"
#include "../support/message_log.h"
#include "automation/automation.h"
#include "display/headless/headless.h"
#include "user/messages.h"
#include "user/timers.h"
#include "user/wm_internal.h"

namespace shelltest {

using Seen = msglog::Entry;

// One recording window class; every instance appends to Log().
inline msglog::MessageLog& Log() {
  static msglog::MessageLog log;
  return log;
}
inline std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool&)>& Hook() {
  static std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool&)> hook;
  return hook;
}
inline LRESULT CALLBACK RecorderProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND || m == WM_KEYDOWN || m == WM_CHAR || m == WM_LBUTTONDOWN || m == WM_LBUTTONUP ||
      m == WM_PAINT)
    Log().Add({"", m, w, l});
  if (Hook()) {
    bool handled = false;
    LRESULT r = Hook()(h, m, w, l, handled);
    if (handled) return r;
  }
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}
inline HWND MakeRecorder(DWORD style = WS_POPUP | WS_VISIBLE, HWND parent = nullptr, int x = 0, int y = -1,
                         int w = -1, int h = -1) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecorderProc;
    wc.lpszClassName = u"ShellTestRecorder";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassW(&wc);
    registered = true;
  }
  RECT wa = plat::user::WorkArea();
  if (y < 0) y = wa.top;
  if (w < 0) w = wa.right - wa.left;
  if (h < 0) h = wa.bottom - wa.top;
  return CreateWindowExW(0, u"ShellTestRecorder", u"Recorder", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
}
inline std::vector<Seen> Commands() { return Log().Only(WM_COMMAND); }

inline void Inject(plat::display::InputEvent::Kind kind, int x, int y) {
  plat::display::InputEvent ev;
  ev.kind = kind;
  ev.x = x;
  ev.y = y;
  ev.timeMs = plat::user::NowMs();
  plat::display::Headless()->Inject(ev);
}
// Runs fn from the loop after ms, wherever the program is waiting then.
inline void After(int ms, std::function<void()> fn) { plat::user::AddInternalTimer(ms, std::move(fn)); }
// Pumps until pred holds (a hang guard, not a timing assertion).
inline bool PumpUntil(const std::function<bool()>& pred, int guardMs = 10000) {
  uint32_t start = plat::user::NowMs();
  while (!pred()) {
    if (plat::user::NowMs() - start > static_cast<uint32_t>(guardMs)) return false;
    plat::automation::PumpUntilIdle();
    if (!pred()) plat::user::PumpWait(10);
  }
  return true;
}
inline POINT CenterOf(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The screen point at the middle of item i of a list box.
inline POINT ListItemCenter(HWND list, int i) {
  RECT r{};
  EXPECT_EQ(SendMessageW(list, LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r)), 1);
  POINT c = CenterOf(r);
  ClientToScreen(list, &c);
  return c;
}

// Controls made as children of a recording window, with the log cleared first.
class RecorderParentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log().clear();
    parent = MakeRecorder();
    ASSERT_TRUE(parent);
  }
  void TearDown() override { DestroyWindow(parent); }
  HWND parent = nullptr;
};
inline HWND FindVisible(const char16_t* cls) {
  for (const auto& w : plat::user::LocalTopLevels()) {
    if (!w.visible) continue;
    std::u16string a = w.className, b = cls;
    if (a.size() != b.size()) continue;
    bool same = true;
    for (size_t i = 0; i < a.size(); ++i) same = same && (towlower(a[i]) == towlower(b[i]));
    if (same) return w.hwnd;
  }
  return nullptr;
}
inline void Shot(const std::string& name) {
  std::string dir = std::string(QUILLET_BINARY_DIR) + "/screenshots";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return;
  plat::automation::Screenshot(dir + "/" + name);
}

}  // namespace shelltest
