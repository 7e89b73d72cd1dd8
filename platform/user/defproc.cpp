// Default window processing: what a window procedure hands on to DefWindowProcW.
#include <algorithm>

#include "user/paint.h"
#include "user/window.h"

namespace {

using plat::user::Window;

// A class background is either a real brush or a system colour index plus one, the plus one
// keeping index 0 apart from no brush. COLOR_WINDOW (5) is registered as 6 and comes back as the
// brush for 5; null passes through as null.
HBRUSH ClassBrush(Window* w) {
  HBRUSH b = w->cls->background;
  uintptr_t v = reinterpret_cast<uintptr_t>(b);
  if (v > 0 && v <= COLOR_STATICTEXT + 1) return GetSysColorBrush(static_cast<int>(v - 1));  // (COLOR_x + 1)
  return b;
}

}  // namespace

using namespace plat;
using namespace plat::user;

LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      // The name may be an integer resource id instead of a pointer; reading through that would
      // fault, so the text is then left alone.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
        w->text.clear();
        for (LPCWSTR p = cs->lpszName; *p; ++p) w->text.push_back(*p);
      }
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT: {
      w->text.clear();
      if (lParam)
        for (auto p = reinterpret_cast<LPCWSTR>(lParam); *p; ++p) w->text.push_back(*p);
      // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a plain border has
      // no title to redraw.
      if ((w->style & WS_CAPTION) == WS_CAPTION) InvalidateNonClient(hwnd);
      if (w->hwnd == MainWindow()) TopBarChanged();
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPWSTR>(lParam);
      if (!out || wParam == 0) return 0;
      // wParam counts the terminator: for 7 units of text and wParam 5, 4 are copied, out[4] ends
      // them and 4 is returned. The zero check above keeps wParam - 1 from wrapping.
      size_t n = std::min<size_t>(w->text.size(), wParam - 1);
      std::copy_n(w->text.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The pair validates the update region even though nothing is drawn; otherwise WM_PAINT
      // would keep coming.
      if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH b = ClassBrush(w);
      if (!b) return 0;
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, b);
      return 1;
    }
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!wp) return 0;
      if (!(wp->flags & SWP_NOMOVE)) {
        // WM_MOVE carries the client origin relative to the parent's client area, or the screen
        // for a top-level: 130,90 inside a parent at 100,50 gives 30,40.
        POINT o = ClientOrigin(w);
        if (w->parent)
          if (Window* p = Find(w->parent)) {
            POINT po = ClientOrigin(p);
            o.x -= po.x, o.y -= po.y;
          }
        Call(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(o.x), static_cast<WORD>(o.y)));
      }
      // The WM_MOVE handler may have destroyed the window, so it is looked up again and w is not
      // used from here on.
      if (!(wp->flags & SWP_NOSIZE) && Find(hwnd)) {
        RECT r;
        GetClientRect(hwnd, &r);
        Call(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        HWND f = GetFocus();
        // Focus already on a child stays there. Activate sets the active window before sending
        // this message, so SetFocus does not activate again.
        if (f != hwnd && !IsChild(hwnd, f)) SetFocus(hwnd);
      }
      return 0;
    case WM_MOUSEWHEEL:
      // Unhandled wheel turns climb parent by parent until a procedure takes them or the top-level
      // returns 0.
      if (w->parent) return SendMessageW(w->parent, msg, wParam, lParam);
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
      SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_GETICON: return reinterpret_cast<LRESULT>(w->cls->icon);
    case WM_CANCELMODE:
      // Another window's capture is left untouched.
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits are the system's own.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hwnd, WM_CLOSE, 0, 0);
      return 0;
  }
  return 0;
}
