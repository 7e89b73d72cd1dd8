// The caret: one per process, drawn over the composed screen and blinked by the platform.
#include "user/caret.h"
#include "user/ime.h"
#include "user/messages.h"
#include "user/paint.h"
#include "user/timers.h"
#include "user/window.h"
#include "user/wm_internal.h"

namespace plat::user {
namespace {

struct Caret {
  HWND owner = nullptr;   // none: no caret
  int width = 0, height = 0;
  POINT pos{};            // client coordinates of the owner
  int hide = 1;           // ShowCaret/HideCaret balance: drawn only at 0
  bool on = true;         // blink phase
  uint64_t timer = 0;     // blink timer, 0 when not blinking
  uint32_t lastInputMs = 0;
  RECT drawn{};           // screen rect where it was last composed
};
Caret& C() {
  static Caret c;
  return c;
}
constexpr uint32_t kIdleSolidMs = 10000;

bool Showing() {
  Caret& c = C();
  return c.owner && Find(c.owner) && c.hide <= 0 && GetFocus() == c.owner && IsWindowVisible(c.owner);
}

RECT ScreenRect() {
  Caret& c = C();
  Window* w = Find(c.owner);
  if (!w) return RECT{};
  POINT o = ClientOrigin(w);
  RECT r{o.x + c.pos.x, o.y + c.pos.y, o.x + c.pos.x + c.width, o.y + c.pos.y + c.height};
  // Only inside the owner's client area.
  RECT ci = ClientInWindow(w);
  RECT client{o.x, o.y, o.x + (ci.right - ci.left), o.y + (ci.bottom - ci.top)};
  IntersectRect(&r, &r, &client);
  return r;
}

void Redraw() {
  Caret& c = C();
  if (!IsRectEmpty(&c.drawn)) ScreenDirty(c.drawn);
  if (Showing()) {
    RECT r = ScreenRect();
    ScreenDirty(r);
    ImeCaretAt(r);
  }
}

void Blink();
void Arm() {
  Caret& c = C();
  if (c.timer || !Showing()) return;
  c.timer = AddInternalTimer(static_cast<int>(GetCaretBlinkTime()), Blink);
}
void Blink() {
  Caret& c = C();
  c.timer = 0;
  if (!Showing()) return;
  // After a while without input the caret stays solid, so an idle editor costs nothing. The
  // blink that would come at or after that time is not waited for: the last wake-up falls
  // within the idle time, and from then on the loop sleeps until something happens.
  if (NowMs() - c.lastInputMs + GetCaretBlinkTime() >= kIdleSolidMs) {
    if (!c.on) {
      c.on = true;
      Redraw();
    }
    return;
  }
  c.on = !c.on;
  Redraw();
  Arm();
}

void Restart() {
  Caret& c = C();
  c.on = true;
  Redraw();
  Arm();
}

}  // namespace

void NoteInput() {
  Caret& c = C();
  c.lastInputMs = NowMs();
  if (Showing()) {
    if (!c.on) {
      c.on = true;
      Redraw();
    }
    Arm();
  }
}

void CaretPaintOverlay(cairo_t* cr, const RECT& dirty) {
  Caret& c = C();
  c.drawn = RECT{};
  if (!Showing() || !c.on) return;
  RECT r = ScreenRect(), x;
  if (IsRectEmpty(&r)) return;
  // Drawn only where its window shows: inside every ancestor's client area, below the top bar,
  // and never over a window above its own (a menu, a pop-up list, a box).
  Window* w = Find(c.owner);
  for (Window* a = Find(w->parent); a; a = Find(a->parent)) {
    POINT o = ClientOrigin(a);
    RECT ci = ClientInWindow(a);
    RECT client{o.x, o.y, o.x + (ci.right - ci.left), o.y + (ci.bottom - ci.top)};
    IntersectRect(&r, &r, &client);
  }
  RECT below{0, TopBarHeight(), ScreenW(), ScreenH()};
  IntersectRect(&r, &r, &below);
  if (IsRectEmpty(&r)) return;
  cairo_rectangle_int_t cr0{r.left, r.top, r.right - r.left, r.bottom - r.top};
  cairo_region_t* region = cairo_region_create_rectangle(&cr0);
  HWND top = TopLevelOf(c.owner);
  for (HWND t : TopLevels()) {
    if (t == top) break;
    Window* above = Find(t);
    if (!above || !IsWindowVisible(t)) continue;
    cairo_rectangle_int_t a{above->rect.left, above->rect.top, above->rect.right - above->rect.left,
                            above->rect.bottom - above->rect.top};
    cairo_region_subtract_rectangle(region, &a);
  }
  c.drawn = r;
  if (IntersectRect(&x, &r, &dirty) && !cairo_region_is_empty(region)) {
    cairo_save(cr);
    ClipToRegion(cr, region, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_region_destroy(region);
}

void CaretOnDestroy(HWND hwnd) {
  if (C().owner == hwnd) DestroyCaret();
}

void CaretFocusChanged() {
  Redraw();
  Arm();
}

}  // namespace plat::user

using namespace plat::user;

BOOL WINAPI CreateCaret(HWND hwnd, HBITMAP, int width, int height) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  DestroyCaret();
  Caret& c = C();
  c.owner = w->hwnd;
  c.width = width > 0 ? width : 1;
  c.height = height > 0 ? height : Scale(16);
  c.pos = POINT{0, 0};
  c.hide = 1;  // created hidden
  c.on = true;
  c.lastInputMs = NowMs();
  return TRUE;
}

BOOL WINAPI DestroyCaret(void) {
  Caret& c = C();
  if (!c.owner) return FALSE;
  Redraw();
  if (c.timer) KillInternalTimer(c.timer);
  c.timer = 0;
  c.owner = nullptr;
  return TRUE;
}

BOOL WINAPI SetCaretPos(int x, int y) {
  Caret& c = C();
  if (!c.owner) return FALSE;
  if (c.pos.x == x && c.pos.y == y) return TRUE;
  Redraw();
  c.pos = POINT{x, y};
  Restart();
  return TRUE;
}

BOOL WINAPI GetCaretPos(LPPOINT p) {
  Caret& c = C();
  if (!p || !c.owner) return FALSE;
  *p = c.pos;
  return TRUE;
}

BOOL WINAPI ShowCaret(HWND hwnd) {
  Caret& c = C();
  if (!c.owner || (hwnd && Find(hwnd) && Find(hwnd)->hwnd != c.owner)) return FALSE;
  if (c.hide > 0) --c.hide;
  Restart();
  return TRUE;
}

BOOL WINAPI HideCaret(HWND hwnd) {
  Caret& c = C();
  if (!c.owner || (hwnd && Find(hwnd) && Find(hwnd)->hwnd != c.owner)) return FALSE;
  Redraw();
  ++c.hide;
  return TRUE;
}

UINT WINAPI GetCaretBlinkTime(void) { return 530; }
