// The "static" class: labels (with & prefixes) and icons.
#include <windows.h>

#include <string>

#include "controls/controls.h"

namespace {

// Implements the "static" window class, which shows either wrapped text or an icon. StaticProc
// allocates this state in WM_NCCREATE and frees it in WM_NCDESTROY; in between, messages change
// the font, icon, text or enabled state and invalidate the window, and OnPaint draws it from the
// state and the style bits. The font and icon handles are merely held here and are not destroyed
// with the state.
struct StaticState {
  HFONT font = nullptr;
  HICON icon = nullptr;
};

StaticState* StateOf(HWND h) { return plat::controls::WindowState<StaticState>(h); }

void OnPaint(HWND h, StaticState* st) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(h, &ps);
  if (!hdc) return;
  RECT r;
  GetClientRect(h, &r);
  DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  HWND parent = GetParent(h);
  // The parent may set text colours in the DC and return a brush, so it is asked before anything
  // is drawn. The brush is not deleted here.
  HBRUSH bg = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc),
                                                             reinterpret_cast<LPARAM>(h)))
                     : nullptr;
  if (!bg) bg = GetSysColorBrush(COLOR_WINDOW);
  FillRect(hdc, &r, bg);
  if ((style & SS_TYPEMASK) == SS_ICON) {
    if (st->icon) {
      int size = GetSystemMetrics(SM_CXICON);
      DrawIconEx(hdc, 0, 0, st->icon, size, size, 0, nullptr, DI_NORMAL);
    }
    EndPaint(h, &ps);
    return;
  }
  int len = GetWindowTextLengthW(h);
  // One unit more than the length, because GetWindowTextW also writes a terminating null. Its
  // return value then replaces the first length.
  std::u16string text(static_cast<size_t>(len) + 1, u'\0');
  len = GetWindowTextW(h, text.data(), len + 1);
  const WCHAR* buf = text.c_str();
  UINT fmt = DT_WORDBREAK | DT_EXPANDTABS;
  switch (style & SS_TYPEMASK) {
    case SS_CENTER: fmt |= DT_CENTER; break;
    case SS_RIGHT: fmt |= DT_RIGHT; break;
    // Assigned and not added, which drops the word breaking set above.
    case SS_LEFTNOWORDWRAP: fmt = DT_EXPANDTABS | DT_SINGLELINE; break;
    default: break;
  }
  if (style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
  // Ellipsis and vertical centring apply to a single line, so word breaking is removed in these
  // cases. They come after the alignment switch and keep its DT_CENTER or DT_RIGHT.
  if ((style & SS_ELLIPSISMASK) == SS_PATHELLIPSIS) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_PATH_ELLIPSIS;
  else if ((style & SS_ELLIPSISMASK) == SS_ENDELLIPSIS) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_END_ELLIPSIS;
  if (style & SS_CENTERIMAGE) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  HGDIOBJ old = st->font ? SelectObject(hdc, st->font) : nullptr;
  SetBkMode(hdc, TRANSPARENT);
  // Set after WM_CTLCOLORSTATIC, so grey wins over a colour the parent chose.
  if (!IsWindowEnabled(h)) SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
  DrawTextW(hdc, buf, len, &r, fmt);
  if (old) SelectObject(hdc, old);
  EndPaint(h, &ps);
}

LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null until WM_NCCREATE has stored the state, and messages such as WM_GETMINMAXINFO can arrive
  // before that; hence the checks on st below.
  StaticState* st = StateOf(h);
  switch (msg) {
    case WM_NCCREATE: {
      st = new StaticState;
      plat::controls::SetWindowState(h, st);
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      if ((cs->style & SS_TYPEMASK) == SS_ICON) {
        // The icon is named by the text: an ordinal (0xFFFF, id) or a resource name.
        if (cs->lpszName && cs->lpszName[0] == 0xFFFF)
          st->icon = LoadIconW(cs->hInstance, MAKEINTRESOURCEW(cs->lpszName[1]));
        else if (cs->lpszName && cs->lpszName[0])
          st->icon = LoadIconW(cs->hInstance, cs->lpszName);
        // Skipping DefWindowProcW keeps the resource name from being stored as the window text,
        // and TRUE lets creation go on.
        return TRUE;  // no text for an icon
      }
      return DefWindowProcW(h, msg, wParam, lParam);
    }
    case WM_CREATE: {
      DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
      if ((style & SS_TYPEMASK) == SS_ICON && st->icon) {
        RECT r;
        GetWindowRect(h, &r);
        int size = GetSystemMetrics(SM_CXICON);
        // An icon control takes the system icon size, whatever size it was created with; its
        // position stays.
        SetWindowPos(h, nullptr, 0, 0, size, size, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    }
    case WM_NCDESTROY:
      // Cleared before the delete, so a later StateOf cannot return a freed pointer.
      plat::controls::SetWindowState(h, nullptr);
      delete st;
      return 0;
    case WM_PAINT:
      if (st) OnPaint(h, st);
      return 0;
    case WM_ERASEBKGND: return 1;  // painted whole in WM_PAINT
    case WM_SETTEXT: {
      // The new text is stored first, and then the repaint is asked for.
      LRESULT r = DefWindowProcW(h, msg, wParam, lParam);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_SETFONT:
      if (st) st->font = reinterpret_cast<HFONT>(wParam);
      // The low word of lParam tells whether the sender wants a redraw now.
      if (LOWORD(lParam)) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return st ? reinterpret_cast<LRESULT>(st->font) : 0;
    case STM_SETICON: {
      // The previous icon goes back to the sender and is not destroyed.
      HICON old = st ? st->icon : nullptr;
      if (st) st->icon = reinterpret_cast<HICON>(wParam);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON: return st ? reinterpret_cast<LRESULT>(st->icon) : 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN:
      // Clicks are reported to the parent only with SS_NOTIFY; without it they are dropped here.
      if (GetWindowLongW(h, GWL_STYLE) & SS_NOTIFY)
        SendMessageW(GetParent(h), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), STN_CLICKED), reinterpret_cast<LPARAM>(h));
      return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

namespace plat::controls {
void RegisterStaticClass() {
  WNDCLASSW wc{};
  // A global class can be used by name from any module in the process.
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = StaticProc;
  wc.cbWndExtra = kStateBytes;
  wc.lpszClassName = u"static";
  RegisterClassW(&wc);
}
}  // namespace plat::controls
