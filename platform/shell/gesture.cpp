// Tap-and-hold: a physical press held still for about half a second (or a right click) is
// a context-menu gesture. A press that was only sent as a message is never one.
#include <windows.h>
#include <aygshell.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "controls/menu_style.h"
#include "kernel/loop.h"
#include "user/messages.h"
#include "user/wm_internal.h"

namespace {
namespace st = plat::controls::style;

constexpr int kDots = 8;

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool Near(POINT a, POINT b, int tol) { return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol; }

// The red dots drawn around the press point while it is held, one more as time passes.
struct Feedback {
  HWND hwnd = nullptr;
  POINT center{};  // client coordinates of hwnd
  int shown = 0;
  RECT bounds{};

  void show(int dots) {
    if (!hwnd || dots <= shown) return;
    HDC dc = GetDC(hwnd);
    if (!dc) return;
    int radius = st::Px(13), dot = std::max(2, st::Px(2));
    HBRUSH red = CreateSolidBrush(RGB(230, 0, 0));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(230, 0, 0));
    HGDIOBJ ob = SelectObject(dc, red), op = SelectObject(dc, pen);
    for (int i = shown; i < dots && i < kDots; ++i) {
      double a = -M_PI / 2 + 2 * M_PI * i / kDots;
      int x = center.x + static_cast<int>(std::lround(radius * std::cos(a)));
      int y = center.y + static_cast<int>(std::lround(radius * std::sin(a)));
      Ellipse(dc, x - dot, y - dot, x + dot + 1, y + dot + 1);
    }
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(red);
    DeleteObject(pen);
    ReleaseDC(hwnd, dc);
    int reach = radius + dot + 2;
    bounds = RECT{center.x - reach, center.y - reach, center.x + reach + 1, center.y + reach + 1};
    shown = dots;
  }
  ~Feedback() {
    if (hwnd && shown && IsWindow(hwnd)) InvalidateRect(hwnd, &bounds, TRUE);
  }
};

// The current press began a moment ago (a message about an older press is not about it).
bool JustPressed(const plat::user::StylusState& s) {
  uint32_t now = plat::user::NowMs();
  return now - s.downTimeMs < 1000;
}

// Lets paints through while waiting; the button-up stays queued for its window.
void ServePaints() {
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_NULL, WM_NULL, PM_NOREMOVE);
  for (int i = 0; i < 16 && PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i) DispatchMessageW(&msg);
}

}  // namespace

DWORD WINAPI SHRecognizeGesture(SHRGINFO* shrg) {
  if (!shrg || shrg->cbSize < 20) {  // 20: the record's size on the device
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  HWND client = shrg->hwndClient;
  if (client && !IsWindow(client)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  POINT at = shrg->ptDown;
  if (client) ClientToScreen(client, &at);

  plat::user::StylusState press = plat::user::Stylus();
  int tol = std::max(3, st::Px(5));
  // Only a press that is physically down, where the message says it went down.
  if (!Near(press.downPos, at, tol)) return 0;
  // A right click is over at once; it counts while its own press is the one being handled.
  if (press.rightClick) return JustPressed(press) ? GN_CONTEXTMENU : 0;
  if (!press.down) return 0;

  const int delay = (shrg->dwFlags & SHRG_LONGDELAY) ? 1000 : 500;
  const int firstDot = 150;
  Feedback feedback;
  if (client && !(shrg->dwFlags & SHRG_NOANIMATION)) {
    feedback.hwnd = client;
    feedback.center = shrg->ptDown;
  }
  int64_t start = NowMs();
  for (;;) {
    int64_t elapsed = NowMs() - start;
    if (elapsed >= delay) break;
    plat::loop::WaitOnce(static_cast<int>(std::min<int64_t>(delay - elapsed, 20)));
    ServePaints();  // also takes in what the screen reported meanwhile
    plat::user::StylusState now = plat::user::Stylus();
    if (!now.down || now.pressSerial != press.pressSerial) return 0;
    if (!Near(now.pos, press.downPos, tol)) return 0;
    if (now.rightClick) return GN_CONTEXTMENU;
    elapsed = NowMs() - start;
    if (elapsed >= firstDot)
      feedback.show(1 + static_cast<int>((elapsed - firstDot) * kDots / (delay - firstDot)));
  }
  feedback.show(kDots);
  return GN_CONTEXTMENU;
}
