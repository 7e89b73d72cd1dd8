// Window geometry and visibility, Z order and hit testing.
#include <algorithm>
#include <vector>

#include "user/focus.h"
#include "user/geometry.h"
#include "user/handles.h"
#include "user/input.h"
#include "user/paint.h"
#include "user/window.h"

namespace plat::user {
namespace {

// Keeps window rectangles, style bits and Z order in step with what the screen shows. Z order is
// the order of the lists themselves: TopLevels() and a parent's children run from front to back,
// so raising a window means erasing its handle and inserting it nearer the beginning, and hit
// testing takes the first match. A top-level's rectangle is in screen coordinates, a child's is
// relative to its parent's client area. ShowWindow and SetWindowPos change this state, mark the
// affected areas dirty and call the window procedure.
void RemoveFrom(std::vector<HWND>& v, HWND h) { v.erase(std::remove(v.begin(), v.end(), h), v.end()); }

void DirtyScreenOf(Window* w) {
  POINT o = WindowOrigin(w);
  ScreenDirty(RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)});
}

// The area a child covered, handed back to its parent (and to siblings under it).
void Uncover(Window* w, const RECT& oldRect) {
  if (!w->parent) {
    // Only the size is taken from oldRect; the place is the window's present one. A caller that
    // moves a window must therefore call this before it stores the new rectangle.
    POINT o = WindowOrigin(w);
    ScreenDirty(RECT{o.x, o.y, o.x + (oldRect.right - oldRect.left), o.y + (oldRect.bottom - oldRect.top)});
    return;
  }
  Window* p = Find(w->parent);
  if (!p) return;
  RECT r = oldRect;
  // A child's rectangle is already in the parent's client coordinates, so it needs no conversion.
  Invalidate(p->hwnd, &r, true);
  for (HWND s : p->children) {
    Window* sw = Find(s);
    if (!sw || sw == w) continue;
    RECT x;
    // Z order is not looked at: siblings above the window are painted again too. With an old area
    // of {10,10,50,50}, a sibling at {40,40,80,80} overlaps, but one starting at x = 50 does not,
    // as right edges are exclusive.
    if (IntersectRect(&x, &sw->rect, &oldRect)) InvalidateAll(s);
  }
}

// Owned windows stay above their owner.
void RaiseOwned(HWND owner) {
  auto& tops = TopLevels();
  // Collected first, because the next loop reorders the list being searched.
  std::vector<HWND> owned;
  for (HWND t : tops)
    if (Window* w = Find(t); w && w->owner == owner) owned.push_back(t);
  // Going backwards keeps their order: for owned A, B, putting B in front and then A gives A, B.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
    RemoveFrom(tops, *it);
    tops.insert(tops.begin(), *it);
  }
  // Windows owned by these rise last and so end above their own owners: O, A, C, where O owns A
  // and A owns C, becomes C, A, O.
  for (HWND o : owned) RaiseOwned(o);
}

bool Topmost(HWND h) {
  Window* w = Find(h);
  return w && (w->exStyle & WS_EX_TOPMOST);
}

}  // namespace

void RaiseToTop(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w || w->parent) return;
  auto& tops = TopLevels();
  RemoveFrom(tops, hwnd);
  // Above every window that is not topmost (topmost ones keep the top unless this is one).
  auto pos = tops.begin();
  // With topmost T and U, raising B in T, U, A, B leaves T, U, A after the removal; pos stops at A
  // and the result is T, U, B, A.
  if (!Topmost(hwnd))
    while (pos != tops.end() && Topmost(*pos)) ++pos;
  tops.insert(pos, hwnd);
  RaiseOwned(hwnd);
  // Owned windows may have moved as well, so the top-levels are all composed again.
  for (HWND t : tops)
    if (Window* tw = Find(t)) DirtyScreenOf(tw);
}

// Deepest visible window under a screen point, enabled or not.
HWND HitTest(POINT pt) {
  for (HWND t : TopLevels()) {
    Window* w = Find(t);
    if (!w || !(w->style & WS_VISIBLE) || !PtInRect(&w->rect, pt)) continue;
    // From here the answer lies in this top-level; those behind it are not tried. Each turn goes
    // one level down.
    for (;;) {
      POINT c = ClientOrigin(w);
      // pt stays in screen coordinates and is converted anew at each level. With a client origin
      // of (10,30), the point (25,50) becomes (15,20).
      POINT local{pt.x - c.x, pt.y - c.y};
      RECT cr = ClientInWindow(w);
      RECT client{0, 0, cr.right - cr.left, cr.bottom - cr.top};
      // A point in the frame or caption belongs to the window itself, since children live in the
      // client area.
      if (!PtInRect(&client, local)) return w->hwnd;
      Window* next = nullptr;
      for (HWND ch : w->children) {
        Window* cw = Find(ch);
        if (cw && (cw->style & WS_VISIBLE) && PtInRect(&cw->rect, local)) {
          next = cw;
          break;
        }
      }
      if (!next) return w->hwnd;
      w = next;
    }
  }
  return nullptr;
}

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  HWND h = w->hwnd;
  // The result tells whether the window was visible before, not whether the call worked.
  BOOL was = (w->style & WS_VISIBLE) != 0;
  if (cmd == SW_HIDE) {
    if (!was) return FALSE;
    Call(h, WM_SHOWWINDOW, FALSE, 0);
    // The window procedure may have destroyed the window, so the old pointer is not used again.
    if (!(w = Find(h))) return was;
    w->style &= ~WS_VISIBLE;
    Uncover(w, w->rect);
    FocusOnHide(w);
    return was;
  }
  if (!was) {
    Call(h, WM_SHOWWINDOW, TRUE, 0);
    if (!(w = Find(h))) return was;
    w->style |= WS_VISIBLE;
    InvalidateAll(h);
    if (!w->parent) DirtyScreenOf(w);
  }
  // This is also reached when the window was visible already: showing it again still activates it.
  if (!w->parent && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINIMIZED) Activate(h, false, false);
  return was;
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  HWND h = w->hwnd;
  RECT old = w->rect;
  RECT nr = old;
  if (!(flags & SWP_NOMOVE)) OffsetRect(&nr, x - old.left, y - old.top);
  // The size is measured from the moved corner, so the move comes first. {10,10,110,60} moved to
  // (30,20) is {30,20,130,70}; a size of 80 by 40 then makes it {30,20,110,60}.
  if (!(flags & SWP_NOSIZE)) {
    nr.right = nr.left + std::max(cx, 0);
    nr.bottom = nr.top + std::max(cy, 0);
  }
  // Compared by value, not by flags, so a call that repeats the present place and size causes no
  // repainting.
  bool moved = nr.left != old.left || nr.top != old.top;
  bool sized = (nr.right - nr.left) != (old.right - old.left) || (nr.bottom - nr.top) != (old.bottom - old.top);
  if (!(flags & SWP_NOZORDER)) {
    std::vector<HWND>& list = w->parent ? Find(w->parent)->children : TopLevels();
    if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
    if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    RemoveFrom(list, h);
    if (after == HWND_BOTTOM) {
      list.push_back(h);
    } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
      list.insert(list.begin(), h);
    } else {
      // The window goes just behind the given one: moving C after A in A, B, C gives A, C, B. A
      // handle that is not in the list puts it in front.
      auto it = std::find(list.begin(), list.end(), handles::Clean(after));
      list.insert(it == list.end() ? list.begin() : it + 1, h);
    }
    if (!w->parent) RaiseOwned(h);
    if (w->parent) InvalidateAll(h);
    else DirtyScreenOf(w);
  }
  if (moved || sized) {
    if (w->style & WS_VISIBLE) Uncover(w, old);
    w->rect = nr;
    if (!w->parent) {
      ResizeSurface(w);  // invalidates everything when the size changed
      DirtyScreenOf(w);
      // Moves made by OnScreenResize are not noted, so a window keeps the relation to the screen
      // that its program chose.
      if (!ApplyingScreenFit()) NoteScreenFit(w);
    } else {
      InvalidateAll(h);
    }
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(h, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
  // Showing or hiding ran the window procedure, which may have destroyed the window.
  if (!Find(h)) return TRUE;
  if (moved || sized || !(flags & SWP_NOZORDER)) {
    WINDOWPOS wp{h, after, nr.left, nr.top, nr.right - nr.left, nr.bottom - nr.top, flags};
    // The flags tell the procedure what really changed, even where the caller left them out.
    if (!moved) wp.flags |= SWP_NOMOVE;
    if (!sized) wp.flags |= SWP_NOSIZE;
    Call(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  }
  if (!(flags & SWP_NOACTIVATE) && !w->parent && Find(h) && IsWindowVisible(h) && !(flags & SWP_NOZORDER))
    Activate(h, false, false);
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT r) {
  Window* w = Find(hwnd);
  if (!w || !r) {
    // When both arguments are bad, the handle is the one reported.
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  POINT o = WindowOrigin(w);
  *r = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT r) {
  Window* w = Find(hwnd);
  if (!w || !r) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RECT c = ClientInWindow(w);
  *r = RECT{0, 0, c.right - c.left, c.bottom - c.top};
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT p) {
  Window* w = Find(hwnd);
  if (!w || !p) return FALSE;
  POINT o = ClientOrigin(w);
  p->x += o.x, p->y += o.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT p) {
  Window* w = Find(hwnd);
  if (!w || !p) return FALSE;
  POINT o = ClientOrigin(w);
  p->x -= o.x, p->y -= o.y;
  return TRUE;
}

// A null window stands for the screen. From a client origin of (100,50) to one of (30,20) the
// offset is (70,30), so the point (5,5) becomes (75,35). The offset is also the result, so 0 can
// mean either no shift or an unknown window.
int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
  POINT a{0, 0}, b{0, 0};
  if (from) {
    Window* w = Find(from);
    if (!w) return 0;
    a = ClientOrigin(w);
  }
  if (to) {
    Window* w = Find(to);
    if (!w) return 0;
    b = ClientOrigin(w);
  }
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; pts && i < count; ++i) pts[i].x += dx, pts[i].y += dy;
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

HWND WINAPI WindowFromPoint(POINT pt) {
  // The climb below stops at a window without WS_CHILD, so a disabled top-level is itself
  // returned.
  HWND h = HitTest(pt);
  // Disabled children hand the point to their parent.
  while (h && !IsWindowEnabled(h) && GetParent(h) && (GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) h = GetParent(h);
  return h;
}

// Looks one level down only, with pt in client coordinates, and counts hidden and disabled
// children too.
HWND WINAPI ChildWindowFromPoint(HWND parent, POINT pt) {
  Window* w = Find(parent);
  if (!w) return nullptr;
  RECT c;
  GetClientRect(parent, &c);
  if (!PtInRect(&c, pt)) return nullptr;
  for (HWND ch : w->children)
    if (Window* cw = Find(ch); cw && PtInRect(&cw->rect, pt)) return ch;
  return w->hwnd;
}
