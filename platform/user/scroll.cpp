// Standard scroll bars in a window's non-client strips: state, drawing, stylus dragging.
#include <algorithm>

#include "user/paint.h"
#include "user/scroll.h"
#include "user/timers.h"
#include "user/window.h"
#include "user/wm_internal.h"

namespace plat::user {
namespace {

// Draws the scroll bars in a window's non-client strips, turns stylus presses on them into
// WM_VSCROLL and WM_HSCROLL, and implements the scroll bar API. Drawing and hit testing both take
// their geometry from StripRect and LayoutOf, so what is drawn is what can be pressed. A press
// fills the one shared Drag record, which later moves, the release and the repeat timer read.
// Dragging changes only trackPos; the committed pos changes when the program calls SetScrollInfo,
// SetScrollPos or SetScrollRange. Handlers run inside Notify and may destroy the window, hence the
// repeated Find calls.
struct Drag {
  HWND hwnd = nullptr;
  int bar = SB_VERT;
  enum { None, ArrowUp, ArrowDown, PageUp, PageDown, Thumb } part = None;
  int grabOffset = 0;  // stylus position minus the thumb's start along the bar
  uint64_t repeat = 0;
};
Drag& D() {
  static Drag d;
  return d;
}

// Only the two standard bars have state here. Any other value, SB_CTL included, gives nullptr,
// which the API functions below turn into a failure.
ScrollBar* BarOf(Window* w, int bar) {
  if (bar == SB_VERT) return &w->vscroll;
  if (bar == SB_HORZ) return &w->hscroll;
  return nullptr;
}

// The last position at which a full page still fits: min 0, max 99 and page 10 give 90. A page of
// 0 leaves max itself, and a page larger than the range falls back to min.
int MaxPos(const ScrollBar& s) {
  int m = s.max - (s.page ? static_cast<int>(s.page) - 1 : 0);
  return std::max(m, s.min);
}

// Max is repaired first because std::clamp needs its lower bound not to exceed the upper one.
void Clamp(ScrollBar& s) {
  if (s.max < s.min) s.max = s.min;
  s.pos = std::clamp(s.pos, s.min, MaxPos(s));
}

// The strip of a bar in window coordinates.
bool StripRect(Window* w, int bar, RECT& r) {
  RECT c = ClientInWindow(w);
  int sw = ScrollWidth();
  if (bar == SB_VERT) {
    if (!(w->style & WS_VSCROLL)) return false;
    r = RECT{c.right, c.top, c.right + sw, c.bottom};
  } else {
    if (!(w->style & WS_HSCROLL)) return false;
    r = RECT{c.left, c.bottom, c.right, c.bottom + sw};
  }
  return true;
}

struct Layout {
  int length = 0;      // along the bar
  int arrow = 0;       // each arrow button
  int thumbStart = 0;  // from the start of the track
  int thumbLen = 0;
  int track = 0;       // the track between the arrows
  bool enabled = false;
};

// Turns range, page and position into pixels. With a track of 168, range 0..99 and page 25, the
// thumb is 168 * 25 / 100 = 42 long (if Scale(10) is not larger); position 30 of the span 75 puts
// it at 126 * 30 / 75 = 50. The products are 64-bit so that large ranges do not overflow.
Layout LayoutOf(Window* w, int bar, const RECT& strip) {
  ScrollBar& s = *BarOf(w, bar);
  Layout l;
  l.length = bar == SB_VERT ? strip.bottom - strip.top : strip.right - strip.left;
  // Half the length at most, so that on a very short bar the two arrows share the space without
  // overlapping.
  l.arrow = std::min(ScrollWidth(), l.length / 2);
  l.track = std::max(0, l.length - 2 * l.arrow);
  int range = s.max - s.min + 1;
  l.enabled = range > 0 && (s.page == 0 ? s.max > s.min : static_cast<int>(s.page) < range);
  // A bar with nothing to scroll keeps its arrows but has no thumb: thumbStart and thumbLen stay
  // 0.
  if (!l.enabled) return l;
  int page = s.page ? static_cast<int>(s.page) : 1;
  l.thumbLen = std::max(std::min(Scale(10), l.track), static_cast<int>(static_cast<int64_t>(l.track) * page / range));
  int span = MaxPos(s) - s.min;
  // While the thumb is held it follows trackPos, even if the program has not yet stored the new
  // position.
  int pos = (s.tracking ? s.trackPos : s.pos) - s.min;
  l.thumbStart = span > 0 ? static_cast<int>(static_cast<int64_t>(l.track - l.thumbLen) * pos / span) : 0;
  return l;
}

void DrawArrow(cairo_t* cr, double cx, double cy, double size, int dir, bool enabled) {
  // dir: 0 up, 1 down, 2 left, 3 right
  cairo_new_path(cr);
  double h = size / 2;
  switch (dir) {
    case 0: cairo_move_to(cr, cx - h, cy + h / 2), cairo_line_to(cr, cx + h, cy + h / 2), cairo_line_to(cr, cx, cy - h / 2); break;
    case 1: cairo_move_to(cr, cx - h, cy - h / 2), cairo_line_to(cr, cx + h, cy - h / 2), cairo_line_to(cr, cx, cy + h / 2); break;
    case 2: cairo_move_to(cr, cx + h / 2, cy - h), cairo_line_to(cr, cx + h / 2, cy + h), cairo_line_to(cr, cx - h / 2, cy); break;
    default: cairo_move_to(cr, cx - h / 2, cy - h), cairo_line_to(cr, cx - h / 2, cy + h), cairo_line_to(cr, cx + h / 2, cy); break;
  }
  cairo_close_path(cr);
  if (enabled) cairo_set_source_rgb(cr, 0, 0, 0);
  else cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_fill(cr);
}

void DrawBar(Window* w, cairo_t* cr, int bar) {
  RECT strip;
  if (!StripRect(w, bar, strip)) return;
  Layout l = LayoutOf(w, bar, strip);
  bool vert = bar == SB_VERT;
  double x = strip.left, y = strip.top, width = strip.right - strip.left, height = strip.bottom - strip.top;
  cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1);
  // Arrow buttons.
  for (int i = 0; i < 2; ++i) {
    double bx = vert ? x : (i == 0 ? x : x + width - l.arrow);
    double by = vert ? (i == 0 ? y : y + height - l.arrow) : y;
    double bw = vert ? width : l.arrow, bh = vert ? l.arrow : height;
    cairo_set_source_rgb(cr, 0.82, 0.85, 0.9);
    cairo_rectangle(cr, bx, by, bw, bh);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.5);
    // The half pixel puts the one-pixel line on pixel centres; on whole coordinates cairo would
    // spread it over two rows.
    cairo_rectangle(cr, bx + 0.5, by + 0.5, bw - 1, bh - 1);
    cairo_stroke(cr);
    DrawArrow(cr, bx + bw / 2, by + bh / 2, std::min(bw, bh) * 0.5, vert ? i : 2 + i, l.enabled);
  }
  if (l.enabled && l.thumbLen > 0) {
    double tx = vert ? x : x + l.arrow + l.thumbStart, ty = vert ? y + l.arrow + l.thumbStart : y;
    double tw = vert ? width : l.thumbLen, th = vert ? l.thumbLen : height;
    cairo_set_source_rgb(cr, 0.55, 0.65, 0.85);
    cairo_rectangle(cr, tx + 1, ty + 1, tw - 2, th - 2);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.2, 0.3, 0.55);
    cairo_rectangle(cr, tx + 1.5, ty + 1.5, tw - 3, th - 3);
    cairo_stroke(cr);
  }
  // Neither strip covers the corner, so the vertical pass paints it, once.
  if ((w->style & WS_VSCROLL) && (w->style & WS_HSCROLL) && vert) {
    // The corner between the two bars.
    cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
    cairo_rectangle(cr, strip.left, strip.bottom, ScrollWidth(), ScrollWidth());
    cairo_fill(cr);
  }
}

// The message has only 16 bits for the position: 70000 arrives as 4464. A program with a larger
// range reads the whole value with GetScrollInfo and SIF_TRACKPOS.
void Notify(HWND h, int bar, int code, int pos) {
  UINT msg = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
  SendMessageW(h, msg, MAKEWPARAM(code, static_cast<WORD>(pos)), 0);
}

// Sends one step and arms the next in 60 ms. The chain ends when the window is gone or the release
// has reset the part to None.
void RepeatTick() {
  Drag& d = D();
  // The timer that called this is one-shot and already spent, so its id is forgotten before
  // anything can try to kill it.
  d.repeat = 0;
  Window* w = Find(d.hwnd);
  if (!w || d.part == Drag::None || d.part == Drag::Thumb) return;
  int code = d.part == Drag::ArrowUp ? SB_LINEUP : d.part == Drag::ArrowDown ? SB_LINEDOWN
             : d.part == Drag::PageUp ? SB_PAGEUP : SB_PAGEDOWN;
  Notify(d.hwnd, d.bar, code, 0);
  d.repeat = AddInternalTimer(60, RepeatTick);
}

}  // namespace

void DrawScrollBars(Window* w, cairo_t* cr) {
  DrawBar(w, cr, SB_VERT);
  DrawBar(w, cr, SB_HORZ);
}

bool ScrollBarPress(Window* w, POINT screen, bool down, bool up) {
  Drag& d = D();
  POINT o = WindowOrigin(w);
  POINT p{screen.x - o.x, screen.y - o.y};
  if (down) {
    for (int bar : {SB_VERT, SB_HORZ}) {
      RECT strip;
      if (!StripRect(w, bar, strip) || !PtInRect(&strip, p)) continue;
      Layout l = LayoutOf(w, bar, strip);
      d = Drag{};
      d.hwnd = w->hwnd;
      d.bar = bar;
      if (!l.enabled) {
        d.part = Drag::None;
        return true;  // the strip takes the press, nothing moves
      }
      int along = bar == SB_VERT ? p.y - strip.top : p.x - strip.left;
      // The order of the tests matters: the arrows are ruled out first, so the remaining three
      // compare positions within the track.
      if (along < l.arrow) d.part = Drag::ArrowUp;
      else if (along >= l.length - l.arrow) d.part = Drag::ArrowDown;
      else if (along - l.arrow < l.thumbStart) d.part = Drag::PageUp;
      else if (along - l.arrow >= l.thumbStart + l.thumbLen) d.part = Drag::PageDown;
      else d.part = Drag::Thumb;
      if (d.part == Drag::Thumb) {
        // Remembering where the thumb was grabbed keeps it from jumping under the stylus on the
        // first move.
        d.grabOffset = along - l.arrow - l.thumbStart;
        ScrollBar& s = *BarOf(w, bar);
        s.tracking = true;
        s.trackPos = s.pos;
      } else {
        HWND h = w->hwnd;
        RepeatTick();  // the first step at once, then repeat while held
        // RepeatTick has armed its 60 ms timer; it is replaced by a 400 ms one so that a short tap
        // makes a single step. If the step destroyed the window, nothing is armed.
        if (D().repeat) KillInternalTimer(D().repeat);
        D().repeat = Find(h) ? AddInternalTimer(400, RepeatTick) : 0;
      }
      return true;
    }
    return false;
  }
  if (d.hwnd != w->hwnd || d.part == Drag::None) {
    if (up) d = Drag{};
    return true;
  }
  ScrollBar& s = *BarOf(w, d.bar);
  if (d.part == Drag::Thumb) {
    RECT strip;
    if (StripRect(w, d.bar, strip)) {
      Layout l = LayoutOf(w, d.bar, strip);
      int along = d.bar == SB_VERT ? p.y - strip.top : p.x - strip.left;
      int start = std::clamp(along - l.arrow - d.grabOffset, 0, std::max(0, l.track - l.thumbLen));
      int span = MaxPos(s) - s.min;
      int room = l.track - l.thumbLen;
      // The inverse of LayoutOf, rounded to the nearest position: start 50, span 75 and room 126
      // give (3750 + 63) / 126 = 30. With no room to move, the position is min.
      int pos = s.min + (room > 0 ? static_cast<int>((static_cast<int64_t>(start) * span + room / 2) / room) : 0);
      // Several pixels can map to one position; the program hears only of real changes.
      if (pos != s.trackPos) {
        s.trackPos = pos;
        InvalidateNonClient(w->hwnd);
        Notify(w->hwnd, d.bar, SB_THUMBTRACK, pos);
      }
    }
    if (up) {
      HWND h = w->hwnd;
      int pos = s.trackPos;
      // Sent while tracking is still set, so the handler can read the full position through
      // SIF_TRACKPOS.
      Notify(h, d.bar, SB_THUMBPOSITION, pos);
      if (Window* ww = Find(h)) {
        BarOf(ww, d.bar)->tracking = false;
        InvalidateNonClient(h);
      }
      Notify(h, d.bar, SB_ENDSCROLL, 0);
      D() = Drag{};
    }
    return true;
  }
  if (up) {
    if (d.repeat) KillInternalTimer(d.repeat);
    // Copied out first, because d refers to the record that is reset before the message goes out.
    HWND h = d.hwnd;
    int bar = d.bar;
    D() = Drag{};
    Notify(h, bar, SB_ENDSCROLL, 0);
  }
  return true;
}

}  // namespace plat::user

using namespace plat::user;

int WINAPI SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO si, BOOL redraw) {
  Window* w = Find(hwnd);
  ScrollBar* s = w ? BarOf(w, bar) : nullptr;
  if (!s || !si) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (si->fMask & SIF_RANGE) s->min = si->nMin, s->max = si->nMax;
  if (si->fMask & SIF_PAGE) s->page = si->nPage;
  if (si->fMask & SIF_POS) s->pos = si->nPos;
  // Runs after all the fields are stored, so the position is checked against the new range and
  // page: 95 in 0..99 with page 10 is stored and returned as 90.
  Clamp(*s);
  if (redraw) InvalidateNonClient(w->hwnd);
  else w->ncDirty = true;
  return s->pos;
}

BOOL WINAPI GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO si) {
  Window* w = Find(hwnd);
  ScrollBar* s = w ? BarOf(w, bar) : nullptr;
  if (!s || !si) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (si->fMask & SIF_RANGE) si->nMin = s->min, si->nMax = s->max;
  if (si->fMask & SIF_PAGE) si->nPage = s->page;
  if (si->fMask & SIF_POS) si->nPos = s->pos;
  // Outside a thumb drag there is no tracking position, and the committed one is given.
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = s->tracking ? s->trackPos : s->pos;
  return TRUE;
}

int WINAPI SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  Window* w = Find(hwnd);
  ScrollBar* s = w ? BarOf(w, bar) : nullptr;
  if (!s) return 0;
  int old = s->pos;
  s->pos = pos;
  Clamp(*s);
  if (redraw) InvalidateNonClient(w->hwnd);
  return old;
}

int WINAPI GetScrollPos(HWND hwnd, int bar) {
  Window* w = Find(hwnd);
  ScrollBar* s = w ? BarOf(w, bar) : nullptr;
  return s ? s->pos : 0;
}

BOOL WINAPI SetScrollRange(HWND hwnd, int bar, int lo, int hi, BOOL redraw) {
  Window* w = Find(hwnd);
  ScrollBar* s = w ? BarOf(w, bar) : nullptr;
  if (!s) return FALSE;
  s->min = lo, s->max = hi;
  Clamp(*s);
  if (redraw) InvalidateNonClient(w->hwnd);
  return TRUE;
}

BOOL WINAPI ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // An unknown bar value gives no bits, so the style stays as it is and the call still returns
  // TRUE.
  DWORD bits = bar == SB_VERT ? WS_VSCROLL : bar == SB_HORZ ? WS_HSCROLL : bar == SB_BOTH ? (WS_VSCROLL | WS_HSCROLL) : 0;
  DWORD old = w->style;
  if (show) w->style |= bits;
  else w->style &= ~bits;
  if (w->style != old) {
    // The client area changed: the window is told as after any resize.
    RECT r;
    GetClientRect(hwnd, &r);
    InvalidateAll(w->hwnd);
    if (w->parent) {
      Window* p = Find(w->parent);
      // The window's rect is in its parent's client coordinates, so it can be passed on unchanged.
      if (p) Invalidate(p->hwnd, &w->rect, true);
    }
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
  }
  return TRUE;
}
