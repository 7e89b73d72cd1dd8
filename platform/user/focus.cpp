// Focus, activation and capture: which window takes the keys, which top-level is active,
// which window holds the stylus.
#include "display/display.h"
#include "station/station.h"
#include "user/caret.h"
#include "user/focus.h"
#include "user/geometry.h"
#include "user/handles.h"
#include "user/messages.h"
#include "user/paint.h"
#include "user/window.h"
#include "user/wm_internal.h"

namespace plat::user {
namespace {

struct Focus {
  HWND focus = nullptr;     // the keyboard focus (local), or none
  HWND active = nullptr;    // the active top-level window
  HWND capture = nullptr;
  bool foreground = true;   // the screen has the desktop's focus
  uint64_t stampCounter = 0;
};
Focus& F() {
  static Focus f;
  return f;
}

}  // namespace

void OnDestroyFocus(HWND hwnd) {
  auto& f = F();
  if (f.focus == hwnd) f.focus = nullptr;
  if (f.capture == hwnd) f.capture = nullptr;
  if (f.active == hwnd) f.active = nullptr;
}

void Activate(HWND hwnd, bool withOwned, bool fromClick, bool stamp) {
  auto& f = F();
  HWND top = TopLevelOf(hwnd);
  if (!top) return;
  // A window with an enabled owned popup (a modal dialog) hands activation to it.
  // With its owned windows, the one of them that was active last (an open dialog) gets the
  // activation; a window that is not, such as its menu bar, only comes along.
  if (withOwned || !IsWindowEnabled(top)) {
    Window* owner = Find(top);
    bool disabled = !IsWindowEnabled(top);
    HWND best = nullptr;
    uint64_t bestStamp = 0;
    for (HWND t : TopLevels()) {
      Window* tw = Find(t);
      if (!tw || tw->owner != top || !IsWindowVisible(t) || !IsWindowEnabled(t)) continue;
      if (!disabled && tw->activationStamp <= owner->activationStamp) continue;
      if (!best || tw->activationStamp > bestStamp) best = t, bestStamp = tw->activationStamp;
    }
    if (best) {
      RaiseToTop(top);
      top = best;
    }
  }
  Window* w = Find(top);
  if (stamp || !w->activationStamp) {
    w->activationStamp = NowNs() + (++f.stampCounter);
    RaiseToTop(top);
    station::NotifyActivated();
  } else {
    RaiseToTop(top);
  }
  if (f.active == top && f.foreground) return;
  HWND old = f.active;
  f.active = top;
  f.foreground = true;
  if (old && old != top && Find(old)) Call(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(top));
  if (!Find(top)) return;
  Call(top, WM_ACTIVATE, fromClick ? WA_CLICKACTIVE : WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  if (Find(top) && F().active == top && F().focus != top && !IsChild(top, F().focus)) SetFocus(top);
  TopBarChanged();
}

void Deactivate() {
  auto& f = F();
  if (!f.foreground) return;
  f.foreground = false;
  HWND old = f.active;
  if (old && Find(old)) Call(old, WM_ACTIVATE, WA_INACTIVE, 0);
  if (f.focus && Find(f.focus)) {
    HWND was = f.focus;
    f.focus = nullptr;
    Call(was, WM_KILLFOCUS, 0, 0);
    f.focus = nullptr;
    f.active = old;  // remembered for the return
  }
  CaretFocusChanged();
}

void Reactivate() {
  auto& f = F();
  if (f.foreground) return;
  HWND h = f.active && Find(f.active) ? f.active : MainWindow();
  f.active = nullptr;
  if (h) Activate(h, true, false);
  f.foreground = true;
}

void ActivateFromOutside(HWND hwnd, bool withOwned) {
  if (!Find(hwnd)) return;
  if (display::Backend* b = display::Current()) b->Raise();
  F().foreground = true;
  Activate(hwnd, withOwned, false);
}

void FocusOnHide(Window* w) {
  HWND h = w->hwnd;
  auto& f = F();
  if (f.focus && (f.focus == h || IsChild(h, f.focus))) {
    HWND next = w->parent ? w->parent : nullptr;
    SetFocus(next);
  }
  if (!w->parent && f.active == h) {
    f.active = nullptr;
    HWND next = w->owner && IsWindowVisible(w->owner) ? w->owner : nullptr;
    for (HWND t : TopLevels())
      if (!next && t != h && IsWindowVisible(t)) next = t;
    if (next) Activate(next, false, false, false);
  }
}

void ActivateQuietly(HWND hwnd) { Activate(hwnd, false, false, false); }

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

HWND WINAPI SetFocus(HWND hwnd) {
  auto& f = F();
  HWND old = f.focus;
  if (!hwnd) {
    if (old) {
      f.focus = nullptr;
      if (Find(old)) Call(old, WM_KILLFOCUS, 0, 0);
      CaretFocusChanged();
    }
    return old;
  }
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  hwnd = w->hwnd;
  if (hwnd == old) return old;
  // A disabled window (or one inside a disabled top-level) cannot take the keyboard.
  for (Window* x = w; x; x = Find(x->parent))
    if (x->style & WS_DISABLED) return nullptr;
  HWND top = TopLevelOf(hwnd);
  if (top != f.active || !f.foreground) {
    if (!f.foreground) f.foreground = true;
    Activate(top, false, false);
    if (f.focus == hwnd) return old;
  }
  // Activation may have moved the keyboard already (a dialog focuses its first control): that
  // window is the one that loses it now.
  HWND losing = f.focus;
  f.focus = hwnd;
  if (losing && losing != hwnd && Find(losing)) Call(losing, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (f.focus == hwnd && Find(hwnd)) Call(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  CaretFocusChanged();
  return old;
}

HWND WINAPI GetFocus(void) { return F().focus && Find(F().focus) ? F().focus : nullptr; }

HWND WINAPI SetActiveWindow(HWND hwnd) {
  HWND old = F().active;
  if (!Find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  Activate(hwnd, false, false);
  return old;
}

HWND WINAPI GetActiveWindow(void) {
  auto& f = F();
  return f.foreground && f.active && Find(f.active) ? f.active : nullptr;
}

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  bool withOwned = (reinterpret_cast<uintptr_t>(hwnd) & 1) != 0;
  HWND h = handles::Clean(hwnd);
  if (Find(h)) {
    ActivateFromOutside(h, withOwned);
    return TRUE;
  }
  if (!h || IsLocal(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  station::Start();
  return station::RemoteSetForeground(h, withOwned) ? TRUE : FALSE;
}

HWND WINAPI GetForegroundWindow(void) { return GetActiveWindow(); }

HWND WINAPI SetCapture(HWND hwnd) {
  auto& f = F();
  HWND old = f.capture;
  Window* w = Find(hwnd);
  f.capture = w ? w->hwnd : nullptr;
  if (old && old != f.capture && Find(old)) Call(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(f.capture));
  return old;
}

BOOL WINAPI ReleaseCapture(void) {
  auto& f = F();
  HWND old = f.capture;
  f.capture = nullptr;
  if (old && Find(old)) Call(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND WINAPI GetCapture(void) { return F().capture && Find(F().capture) ? F().capture : nullptr; }
