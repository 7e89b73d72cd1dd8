// Input from the screen: stylus, keys, text, focus and size changes become window messages.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "display/display.h"
#include "user/caret.h"
#include "user/focus.h"
#include "user/geometry.h"
#include "user/ime.h"
#include "user/input.h"
#include "user/messages.h"
#include "user/paint.h"
#include "user/scroll.h"
#include "user/window.h"
#include "user/wm_internal.h"

namespace plat::user {
namespace {

// Turns screen events into stylus and key state and into queued window messages. InputFromScreen
// drains the backend through Handle, which sends presses to the capture or the window under the
// point, and keys and text to the focus. One process-wide State ties a press to what follows:
// ButtonDown records whether a window, a caption button or a scroll strip took it, and Motion and
// ButtonUp go by that record. The state here is the one at arrival; the one GetKeyState reports
// changes later, when a message is taken from the queue. A new screen size moves the top-levels by
// the relation NoteScreenFit stored for them.
struct State {
  StylusState stylus;                 // physical, as the screen reports it
  std::array<bool, 256> async{};      // keys down now (GetAsyncKeyState)
  HWND pressTarget = nullptr;         // where the current press went
  HWND lastDownWindow = nullptr;      // for double taps
  uint32_t lastDownTime = 0;
  POINT lastDownPos{};
  // Keeps a third quick tap from making another double: taps at 0, 200 and 400 ms give a press, a
  // double and a press.
  bool lastWasDouble = false;
  HWND okButtonWindow = nullptr;      // a caption Done button being pressed
  HWND scrollWindow = nullptr;        // a scroll strip being pressed
};
State& S() {
  static State s;
  return s;
}

// Keeping the low 16 bits preserves negative coordinates, which a captured drag can produce: -5
// becomes 0xFFFB, which reads back as a signed -5.
LPARAM Pack(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

WPARAM MouseKeys(const display::InputEvent& ev, bool button) {
  WPARAM k = button ? MK_LBUTTON : 0;
  if (ev.shift) k |= MK_SHIFT;
  if (ev.ctrl) k |= MK_CONTROL;
  return k;
}

QueuedMessage StateOf(const display::InputEvent& ev) {
  QueuedMessage q;
  q.shift = ev.shift, q.ctrl = ev.ctrl, q.alt = ev.alt;
  // An event without a time gets the present one.
  q.msg.time = ev.timeMs ? ev.timeMs : NowMs();
  return q;
}

// The caption's Done button of a top-level window, in screen coordinates.
// The caption's Done button answers as a dialog's OK button does.
bool SendCaptionOk(HWND hwnd) {
  // Posted rather than called, so the command runs from the program's message loop and not in the
  // middle of draining the screen.
  return PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0) != 0;
}

bool OkButtonRect(Window* w, RECT& r) {
  // WS_CAPTION consists of two bits, and both must be set; a window with just a border has one of
  // them.
  if (!w || w->parent || !w->captionOk || (w->style & WS_CAPTION) != WS_CAPTION) return false;
  int width = w->rect.right - w->rect.left, ch = CaptionHeight();
  // For a width of 240, a caption of 24 and a scale of one this is {200,3,236,20} within the
  // window. The inflation below widens it to {198,1,238,22}, so a near miss still counts.
  r = RECT{width - Scale(40), Scale(3), width - Scale(4), ch - Scale(4)};
  OffsetRect(&r, w->rect.left, w->rect.top);
  InflateRect(&r, Scale(2), Scale(2));
  return true;
}

HWND TargetForPointer(POINT pt) {
  HWND cap = GetCapture();
  if (cap) return cap;
  return HitTest(pt);
}

// Sends a pointer message to the window in its client coordinates.
void PostPointer(HWND h, UINT msg, POINT pt, const display::InputEvent& ev, bool buttonDown, bool buttonEvent) {
  Window* w = Find(h);
  if (!w) return;
  POINT o = ClientOrigin(w);
  QueuedMessage q = StateOf(ev);
  q.msg.pt = pt;
  // Motion passes buttonEvent as false: its buttonDown then sets only MK_LBUTTON in wParam, and
  // taking the message leaves the key state of the button alone.
  if (buttonEvent) {
    q.button = true;
    q.down = buttonDown;
  }
  PostInput(h, msg, MouseKeys(ev, buttonDown), Pack(pt.x - o.x, pt.y - o.y), q);
}

void ButtonDown(const display::InputEvent& ev, bool right) {
  auto& s = S();
  POINT pt{ev.x, ev.y};
  s.stylus.down = true;
  s.stylus.rightClick = right;
  s.stylus.downPos = pt;
  s.stylus.pos = pt;
  s.stylus.downTimeMs = ev.timeMs ? ev.timeMs : NowMs();
  ++s.stylus.pressSerial;
  // A right press counts as the left button too, as the stylus has only one.
  s.async[VK_LBUTTON] = true;
  NoteInput();
  HWND target = TargetForPointer(pt);
  // Cleared before the early returns, so that moves and the release of a press nobody took do not
  // go to the window of the press before.
  s.pressTarget = nullptr;
  if (!target) return;
  HWND top = TopLevelOf(target);
  // A disabled window (the owner of a modal dialog) takes no taps: its dialog comes forward.
  bool disabled = false;
  // Ancestors count: a child that is enabled itself takes no tap inside a disabled window.
  for (Window* x = Find(target); x; x = Find(x->parent))
    if (x->style & WS_DISABLED) disabled = true;
  if (disabled && !GetCapture()) {
    Activate(top, true, true);
    MessageBeep(0);
    return;
  }
  // A tap activates its window, except an owned strip that was never active (a menu bar,
  // a pop-up shown without activation): the window it serves keeps the keyboard.
  Window* tw = Find(top);
  bool passive = tw && tw->owner && tw->activationStamp == 0;
  if (!GetCapture() && top != GetActiveWindow() && !passive) Activate(top, false, true);
  // Looked up again after Activate, so a window destroyed meanwhile gets no press.
  if (!Find(target)) return;
  Window* w = Find(target);
  RECT ok;
  // The caption button and then the scroll strip are tried before the window. Either one returns
  // with pressTarget null, so the program gets no WM_LBUTTONDOWN.
  if (!GetCapture() && OkButtonRect(Find(top), ok) && PtInRect(&ok, pt)) {
    s.okButtonWindow = top;
    Find(top)->okPressed = true;
    InvalidateNonClient(top);
    return;
  }
  // The two flags mean press and release: true, false starts here, false, false follows a move and
  // false, true ends it.
  if (!GetCapture() && ScrollBarPress(w, pt, true, false)) {
    s.scrollWindow = target;
    return;
  }
  s.pressTarget = target;
  bool dbl = false;
  // The limits are inclusive: with GetDoubleClickTime at 500, taps at 1000 and 1500 ms still pair,
  // while 1501 starts afresh.
  if (!right && (w->cls->style & CS_DBLCLKS) && s.lastDownWindow == target && !s.lastWasDouble &&
      s.stylus.downTimeMs - s.lastDownTime <= GetDoubleClickTime() &&
      std::abs(pt.x - s.lastDownPos.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
      std::abs(pt.y - s.lastDownPos.y) <= GetSystemMetrics(SM_CYDOUBLECLK))
    dbl = true;
  s.lastWasDouble = dbl;
  s.lastDownWindow = target;
  s.lastDownTime = s.stylus.downTimeMs;
  s.lastDownPos = pt;
  PostPointer(target, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, pt, ev, true, true);
}

void ButtonUp(const display::InputEvent& ev) {
  auto& s = S();
  POINT pt{ev.x, ev.y};
  s.stylus.down = false;
  s.stylus.pos = pt;
  s.async[VK_LBUTTON] = false;
  NoteInput();
  if (s.okButtonWindow) {
    HWND top = s.okButtonWindow;
    s.okButtonWindow = nullptr;
    Window* w = Find(top);
    if (!w) return;
    w->okPressed = false;
    InvalidateNonClient(top);
    RECT ok;
    // The command goes out only if the stylus is lifted over the button; sliding off before the
    // release cancels it.
    if (OkButtonRect(w, ok) && PtInRect(&ok, pt)) SendCaptionOk(top);
    return;
  }
  if (s.scrollWindow) {
    HWND h = s.scrollWindow;
    s.scrollWindow = nullptr;
    if (Window* w = Find(h)) ScrollBarPress(w, pt, false, true);
    return;
  }
  HWND target = GetCapture() ? GetCapture() : s.pressTarget;
  // If the pressed window is gone, the release goes to whatever lies under the stylus now.
  if (!target || !Find(target)) target = HitTest(pt);
  s.pressTarget = nullptr;
  if (target && IsWindowEnabled(target)) PostPointer(target, WM_LBUTTONUP, pt, ev, false, true);
}

void Motion(const display::InputEvent& ev) {
  auto& s = S();
  POINT pt{ev.x, ev.y};
  s.stylus.pos = pt;
  // While the caption button is held, no window hears of the movement.
  if (s.okButtonWindow) return;
  if (s.scrollWindow) {
    if (Window* w = Find(s.scrollWindow)) ScrollBarPress(w, pt, false, false);
    return;
  }
  HWND target = GetCapture();
  // A drag stays with the window that took the press even without capture; hit testing serves when
  // nothing is held.
  if (!target && s.stylus.down) target = s.pressTarget;
  if (!target) target = HitTest(pt);
  if (!target || !IsWindowEnabled(target)) return;
  PostPointer(target, WM_MOUSEMOVE, pt, ev, s.stylus.down, false);
}

void Key(const display::InputEvent& ev, bool down) {
  auto& s = S();
  NoteInput();
  s.async[ev.vk & 0xFF] = down;
  // A modifier counts as down from the event's flag or from its own press, in case the flag does
  // not yet include it.
  s.async[VK_SHIFT] = ev.shift || (down && ev.vk == VK_SHIFT);
  s.async[VK_CONTROL] = ev.ctrl || (down && ev.vk == VK_CONTROL);
  s.async[VK_MENU] = ev.alt || (down && ev.vk == VK_MENU);
  HWND target = GetFocus();
  // With no focus, the active window still hears keys. Text events have no such fallback.
  if (!target) target = GetActiveWindow();
  if (!target) return;
  QueuedMessage q = StateOf(ev);
  q.keyEvent = true;
  q.vk = ev.vk;
  q.down = down;
  q.text = ev.text;
  // The low bits are a repeat count of 1, bit 29 is Alt, bit 30 the key having been down before
  // and bit 31 a release. A first press is 1, a repeat 0x40000001 and a release 0xC0000001.
  LPARAM lp = 1;
  if (ev.alt) lp |= 1 << 29;
  if (down && ev.repeat) lp |= 1 << 30;
  if (!down) lp |= (1 << 30) | (1u << 31);
  UINT msg = down ? WM_KEYDOWN : WM_KEYUP;
  // Alt pressed alone stays an ordinary key message; only another key held with it becomes a
  // system key.
  if (ev.alt && ev.vk != VK_MENU) msg = down ? WM_SYSKEYDOWN : WM_SYSKEYUP;
  // The cast through 32 bits keeps the release bit from spreading into the upper half of a wider
  // LPARAM.
  PostInput(target, msg, ev.vk, static_cast<LPARAM>(static_cast<uint32_t>(lp)), q);
}

void Handle(const display::InputEvent& ev) {
  auto& s = S();
  switch (ev.kind) {
    case display::InputEvent::ButtonDown: ButtonDown(ev, false); break;
    case display::InputEvent::ButtonUp: ButtonUp(ev); break;
    case display::InputEvent::Motion: Motion(ev); break;
    case display::InputEvent::RightDown: {
      // A right click is a tap-and-hold at once: a press marked as such, then its release.
      // The stylus stays down for the program until it takes the release, so the press is
      // seen as held when its WM_LBUTTONDOWN is handled.
      ButtonDown(ev, true);
      HWND target = s.pressTarget;
      // The release is queued right below, so later moves must not be taken as part of this press.
      s.pressTarget = nullptr;
      s.async[VK_LBUTTON] = false;
      if (target && Find(target)) {
        Window* w = Find(target);
        POINT pt{ev.x, ev.y}, o = ClientOrigin(w);
        QueuedMessage q = StateOf(ev);
        q.msg.pt = pt;
        q.button = true;
        q.down = false;
        // ApplyInputState calls EndRightClick when this message is taken, which is what lifts the
        // stylus.
        q.endsRightClick = true;
        PostInput(target, WM_LBUTTONUP, MouseKeys(ev, false), Pack(pt.x - o.x, pt.y - o.y), q);
      } else {
        // No window took the press, so no release will be queued to lift the stylus.
        s.stylus.down = false;
      }
      break;
    }
    case display::InputEvent::Wheel: {
      NoteInput();
      POINT pt{ev.x, ev.y};
      HWND target = HitTest(pt);
      if (!target) target = GetFocus();
      if (!target || !IsWindowEnabled(target)) break;
      int delta = ev.wheelDelta;
      // 1 becomes 120 and -3 becomes -360; a value of 120 or more in either direction passes as it
      // is.
      if (delta != 0 && std::abs(delta) < WHEEL_DELTA) delta *= WHEEL_DELTA;  // given in notches
      QueuedMessage q = StateOf(ev);
      q.msg.pt = pt;
      // Unlike the other pointer messages, the wheel carries screen coordinates in lParam.
      PostInput(target, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(ev, s.stylus.down), static_cast<WORD>(delta)),
                Pack(pt.x, pt.y), q);
      break;
    }
    case display::InputEvent::KeyDown: Key(ev, true); break;
    case display::InputEvent::KeyUp: Key(ev, false); break;
    case display::InputEvent::Text: {
      NoteInput();
      HWND target = GetFocus();
      if (!target) break;
      // One message per UTF-16 unit, so a character outside the basic plane arrives as two.
      for (char16_t c : ev.text) PostInput(target, WM_CHAR, c, 1, StateOf(ev));
      break;
    }
    case display::InputEvent::Close: {
      HWND main = MainWindow();
      // As a title-bar close reaches a program: the window may ask before it goes.
      if (main) PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    }
    case display::InputEvent::Resize: OnScreenResize(ev.width, ev.height); break;
    case display::InputEvent::FocusIn: Reactivate(); break;
    case display::InputEvent::FocusOut: Deactivate(); break;
    case display::InputEvent::Expose: ScreenDirty(RECT{0, 0, ScreenW(), ScreenH()}); break;
    case display::InputEvent::CompositionStart:
    case display::InputEvent::Composition:
    case display::InputEvent::CompositionEnd: ImeFromScreen(ev); break;
  }
}

}  // namespace

StylusState Stylus() { return S().stylus; }

void EndRightClick() {
  auto& s = S();
  // If an ordinary press began before the old release was taken, rightClick is already false and
  // the new press stays down.
  if (s.stylus.rightClick) s.stylus.down = false;
}

void InputFromScreen() {
  display::Backend* b = display::Current();
  if (!b) return;
  b->Drain([](const display::InputEvent& ev) { Handle(ev); });
}

namespace {
bool g_applyingFit = false;
}

bool ApplyingScreenFit() { return g_applyingFit; }

void NoteScreenFit(Window* w) {
  int sw = ScreenW(), sh = ScreenH();
  RECT r = w->rect;
  RECT wa = WorkArea();
  ScreenFit& f = w->fit;
  // Starts from nothing each time, so a window that no longer matches a pattern keeps no old fit.
  f = ScreenFit{};
  if (r.left <= 0 && r.right >= sw) {
    f.h = ScreenFit::SpanX;
    // Zero or negative here: a window reaching 2 pixels past the right edge has -2 and keeps that
    // overhang on a new screen.
    f.rightGap = sw - r.right;
  } else if (std::abs((r.left - 0) - (sw - r.right)) <= 1) {
    // One pixel of slack allows for odd sizes: a width of 101 centred on 240 leaves 69 on the left
    // and 70 on the right.
    f.h = ScreenFit::CentreX;
  }
  int gap = sh - r.bottom;
  // A window reaching below the screen has a negative gap and does not count as near the bottom.
  bool nearBottom = gap >= 0 && gap <= MenuBarHeight();
  if (nearBottom && r.top <= wa.top) {
    f.v = ScreenFit::SpanY;  // the main window, full-screen dialogs
    f.bottomGap = gap;
  } else if (nearBottom) {
    f.v = ScreenFit::BottomY;  // the menu bar, menus above it
    f.bottomGap = gap;
  } else {
    // With a screen height of 320, a work area from 26 and a menu bar of 26, a box from 110 to 210
    // has 84 above it and 84 down to the bar, so below is 26.
    for (int below : {MenuBarHeight(), 0})  // centred above the menu bar (boxes) or in the work area
      if (std::abs((r.top - wa.top) - (sh - below - r.bottom)) <= 1 && r.top >= wa.top) {
        f.v = ScreenFit::CentreY;
        f.bottomGap = below;
        break;
      }
  }
}

void OnScreenResize(int, int) {
  // The arguments are not used; the size is read from ScreenW and ScreenH after this call.
  ScreenResized();
  int sw = ScreenW(), sh = ScreenH();
  int waTop = WorkArea().top;
  g_applyingFit = true;
  // A copy, because SetWindowPos calls window procedures, which may create, destroy or reorder
  // top-levels during the loop.
  std::vector<HWND> tops = TopLevels();
  for (HWND t : tops) {
    Window* w = Find(t);
    if (!w) continue;
    RECT r = w->rect;
    const ScreenFit f = w->fit;
    // An axis without a fit keeps its present place and size. A SpanY window at top 26 with a
    // bottom gap of 26 gets a height of 188 on a screen 240 high; on a screen too small for it,
    // zero.
    int nl = r.left, nt = r.top, nw = r.right - r.left, nh = r.bottom - r.top;
    if (f.h == ScreenFit::SpanX) nw = std::max(0, sw - f.rightGap - nl);
    else if (f.h == ScreenFit::CentreX) nl = (sw - nw) / 2;
    if (f.v == ScreenFit::SpanY) nh = std::max(0, sh - f.bottomGap - nt);
    else if (f.v == ScreenFit::BottomY) nt = sh - f.bottomGap - nh;
    else if (f.v == ScreenFit::CentreY) nt = waTop + std::max(0, (sh - f.bottomGap - waTop - nh) / 2);
    if (nl != r.left || nt != r.top || nw != r.right - r.left || nh != r.bottom - r.top)
      SetWindowPos(t, nullptr, nl, nt, nw, nh, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  g_applyingFit = false;
  // Everything is composed again; windows whose size changed paint anew.
  for (HWND t : TopLevels()) InvalidateAll(t);
  ScreenDirty(RECT{0, 0, sw, sh});
}

}  // namespace plat::user

using namespace plat::user;

// Reports the key as the screen last gave it, even if the messages for it are still queued. Only
// the top bit is used.
SHORT WINAPI GetAsyncKeyState(int vk) { return S().async[static_cast<size_t>(vk) & 0xFF] ? static_cast<SHORT>(0x8000) : 0; }
UINT WINAPI GetDoubleClickTime(void) { return 500; }
BOOL WINAPI MessageBeep(UINT) { return TRUE; }
