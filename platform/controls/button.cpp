// The "button" class: push buttons (Pocket PC look), check boxes and radio buttons.
#include <windows.h>

#include <algorithm>

#include "controls/controls.h"
#include "dialogs/dialog_internal.h"
#include "gdi/gdi_internal.h"

namespace {

// Draws and runs the "button" window class. ButtonProc makes a ButtonState when the window is
// created, ties it to the window and deletes it when the window goes. The stylus and the Space key
// both work through the pushed flag and end in Click, which updates the check of the auto types
// and then tells the parent. Changes of state only invalidate the window; OnPaint later draws from
// the state and the style bits. RegisterButtonClass has to run before a button can be created.
struct ButtonState {
  // Set by WM_SETFONT and never deleted here, so its owner must keep it alive while the button
  // uses it. Null leaves the font of the device context in place.
  HFONT font = nullptr;
  UINT check = BST_UNCHECKED;
  bool pushed = false;   // shown pressed (stylus or Space held on it)
  bool tracking = false; // the stylus went down on it and has not come up
  bool focused = false;
};

ButtonState* StateOf(HWND h) { return plat::controls::WindowState<ButtonState>(h); }
LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
// The type is a number in the low style bits, not a set of flags, so it is compared for equality.
DWORD TypeOf(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & BS_TYPEMASK; }
bool IsRadio(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }
bool IsCheck(DWORD t) {
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE || IsRadio(t);
}
bool IsPush(DWORD t) { return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON; }

void Notify(HWND h, WORD code) {
  HWND parent = GetParent(h);
  // Sent, not posted: the parent's handler has finished by the time this returns.
  if (parent) SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code), reinterpret_cast<LPARAM>(h));
}

void SetCheck(HWND h, ButtonState* st, UINT v) {
  if (st->check == v) return;
  st->check = v;
  InvalidateRect(h, nullptr, TRUE);
}

// An auto radio button that becomes checked clears the other auto radio buttons of its group
// (the siblings from the WS_GROUP control before it up to the next WS_GROUP control).
void ClearGroup(HWND h) {
  HWND parent = GetParent(h);
  if (!parent) return;
  HWND first = h;
  // Walks back to the control that starts the group; when none has WS_GROUP, the first sibling
  // starts it.
  while (!(GetWindowLongW(first, GWL_STYLE) & WS_GROUP)) {
    HWND prev = GetWindow(first, GW_HWNDPREV);
    if (!prev) break;
    first = prev;
  }
  for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT)) {
    // The first control may carry WS_GROUP itself, so only a later one ends the group.
    if (c != first && (GetWindowLongW(c, GWL_STYLE) & WS_GROUP)) break;
    if (c == h || TypeOf(c) != BS_AUTORADIOBUTTON) continue;
    // A sibling of another class may carry a button's style bits: its extra bytes are not ours.
    if (auto* other = plat::controls::WindowStateOfClass<ButtonState>(c, ButtonProc)) SetCheck(c, other, BST_UNCHECKED);
  }
}

void Click(HWND h) {
  ButtonState* st = StateOf(h);
  DWORD t = TypeOf(h);
  // The plain check box, three-state and radio types match none of these cases: their check stays
  // as it is until BM_SETCHECK changes it.
  if (st && t == BS_AUTOCHECKBOX) st->check = st->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  // Goes round unchecked 0, checked 1, indeterminate 2 and back to 0.
  if (st && t == BS_AUTO3STATE) st->check = (st->check + 1) % 3;
  if (st && t == BS_AUTORADIOBUTTON) {
    st->check = BST_CHECKED;
    ClearGroup(h);
  }
  InvalidateRect(h, nullptr, TRUE);
  // Comes last because the parent may destroy the button while handling it, which frees the state.
  Notify(h, BN_CLICKED);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Starts afresh, so no line is drawn from an earlier point to the first corner. Each arc is a
  // quarter turn, and cairo joins one to the next with the straight sides.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -1.5707963, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, 1.5707963);
  cairo_arc(cr, x + r, y + h - r, r, 1.5707963, 3.1415926);
  cairo_arc(cr, x + r, y + r, r, 3.1415926, 4.712389);
  cairo_close_path(cr);
}

void Color(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void OnPaint(HWND h, ButtonState* st) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(h, &ps);
  if (!hdc) return;
  RECT r;
  GetClientRect(h, &r);
  DWORD t = TypeOf(h);
  bool enabled = IsWindowEnabled(h);
  HWND parent = GetParent(h);
  // The parent may choose the background by returning a brush; without a parent or a brush the
  // window colour is used.
  HBRUSH bg = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(hdc),
                                                             reinterpret_cast<LPARAM>(h)))
                     : nullptr;
  if (!bg) bg = GetSysColorBrush(COLOR_WINDOW);
  FillRect(hdc, &r, bg);
  int len = GetWindowTextLengthW(h);
  WCHAR text[512];
  // The buffer holds 512 units with the closing zero, so a longer label is cut to 511.
  if (len > 511) len = 511;
  GetWindowTextW(h, text, len + 1);
  HGDIOBJ oldFont = st->font ? SelectObject(hdc, st->font) : nullptr;
  SetBkMode(hdc, TRANSPARENT);
  cairo_t* cr = plat::gdi::CairoOf(hdc);
  int dpi = plat::gdi::Dpi() > 0 ? plat::gdi::Dpi() : 96;
  // Device pixels for one pixel at 96 dpi: at 192 dpi it is 2, which makes the 13-pixel box 26
  // wide.
  double px = dpi / 96.0;
  if (IsCheck(t)) {
    // A control smaller than the box shrinks it to fit.
    int box = std::min<int>(static_cast<int>(13 * px), std::min<int>(r.bottom, r.right));
    int top = (r.bottom - box) / 2;
    RECT boxRect{0, top, box, top + box};
    if (cr && IsRadio(t)) {
      double cx = boxRect.left + box / 2.0, cy = boxRect.top + box / 2.0;
      Color(cr, GetSysColor(COLOR_WINDOW));
      // The radius is short by half the line width so the outline stays inside the box: with a box
      // of 26 and a line of 2 the radius is 12, and the outer edge lies at 13.
      cairo_arc(cr, cx, cy, box / 2.0 - px / 2, 0, 6.2831853);
      cairo_fill_preserve(cr);
      Color(cr, enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT));
      cairo_set_line_width(cr, px);
      cairo_stroke(cr);
      if (st->check == BST_CHECKED) {
        // The dot takes the outline's colour, still set from above, so it turns grey with a
        // disabled button.
        cairo_arc(cr, cx, cy, box * 0.22, 0, 6.2831853);
        cairo_fill(cr);
      }
    } else if (cr) {
      Color(cr, GetSysColor(COLOR_WINDOW));
      cairo_rectangle(cr, boxRect.left, boxRect.top, box, box);
      cairo_fill(cr);
      Color(cr, enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT));
      cairo_set_line_width(cr, px);
      cairo_rectangle(cr, boxRect.left + px / 2, boxRect.top + px / 2, box - px, box - px);
      cairo_stroke(cr);
      if (st->check == BST_CHECKED || st->check == BST_INDETERMINATE) {
        // The indeterminate state shows the same tick as the checked one, only in grey.
        if (st->check == BST_INDETERMINATE) Color(cr, GetSysColor(COLOR_GRAYTEXT));
        cairo_set_line_width(cr, 2 * px);
        cairo_move_to(cr, boxRect.left + box * 0.22, boxRect.top + box * 0.52);
        cairo_line_to(cr, boxRect.left + box * 0.42, boxRect.top + box * 0.74);
        cairo_line_to(cr, boxRect.left + box * 0.80, boxRect.top + box * 0.26);
        cairo_stroke(cr);
      }
      if (st->pushed) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0.2);
        cairo_rectangle(cr, boxRect.left, boxRect.top, box, box);
        cairo_fill(cr);
      }
    }
    RECT tr{box + static_cast<int>(5 * px), 0, r.right, r.bottom};
    SetTextColor(hdc, enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(hdc, text, len, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (st->focused && tr.right - tr.left >= static_cast<int>(8 * px) && len > 0) {
      RECT fr = tr;
      // DT_CALCRECT draws nothing and only fits the rectangle to the label, so the focus frame
      // hugs the text and not the whole control.
      DrawTextW(hdc, text, len, &fr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_CALCRECT);
      fr.top = tr.top + (tr.bottom - tr.top - (fr.bottom - fr.top)) / 2;
      fr.bottom = fr.top + (fr.bottom - fr.top);
      InflateRect(&fr, 2, 1);
      DrawFocusRect(hdc, &fr);
    } else if (st->focused) {
      // No room for a label (it is a separate static): the focus shows on the box itself.
      RECT fr = boxRect;
      int inset = std::max(2, static_cast<int>(2 * px));
      InflateRect(&fr, -inset, -inset);
      DrawFocusRect(hdc, &fr);
    }
  } else {
    // Push buttons: a rounded frame, inverted while pressed; the default one drawn heavier.
    bool def = t == BS_DEFPUSHBUTTON;
    double lw = (def ? 2 : 1) * px;
    if (cr) {
      // Moved in by half the line and made smaller by a whole one, so the heavier default frame is
      // not clipped at the window's edge.
      RoundedRect(cr, lw / 2, lw / 2, r.right - lw, r.bottom - lw, 3 * px);
      Color(cr, st->pushed ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE));
      cairo_fill_preserve(cr);
      Color(cr, enabled ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT));
      cairo_set_line_width(cr, lw);
      cairo_stroke(cr);
    }
    // Disabled is tested first, so a disabled button stays grey even while pushed.
    SetTextColor(hdc, !enabled      ? GetSysColor(COLOR_GRAYTEXT)
                      : st->pushed ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                   : GetSysColor(COLOR_BTNTEXT));
    RECT tr = r;
    DrawTextW(hdc, text, len, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (st->focused && !st->pushed) {
      RECT fr = r;
      InflateRect(&fr, -static_cast<int>(3 * px), -static_cast<int>(3 * px));
      DrawFocusRect(hdc, &fr);
    }
  }
  // Put back before EndPaint so the device context does not keep the button's font selected.
  if (oldFont) SelectObject(hdc, oldFont);
  EndPaint(h, &ps);
}

void SetPushed(HWND h, ButtonState* st, bool pushed) {
  // Stylus moves call this again and again, so an unchanged value must not cause a repaint.
  if (st->pushed == pushed) return;
  st->pushed = pushed;
  InvalidateRect(h, nullptr, TRUE);
}

LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  ButtonState* st = StateOf(h);
  switch (msg) {
    case WM_NCCREATE:
      st = new ButtonState;
      plat::controls::SetWindowState(h, st);
      return DefWindowProcW(h, msg, wParam, lParam);
    case WM_NCDESTROY:
      // The link is cleared before the delete, so a message that still arrives finds no state and
      // takes the default path below.
      plat::controls::SetWindowState(h, nullptr);
      delete st;
      return 0;
  }
  if (!st) return DefWindowProcW(h, msg, wParam, lParam);
  switch (msg) {
    case WM_PAINT: OnPaint(h, st); return 0;
    // Claims the erase as done: OnPaint fills the whole client area itself, and erasing first
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETTEXT: {
      // The new text has to be stored first, because painting reads it back from the window.
      LRESULT r = DefWindowProcW(h, msg, wParam, lParam);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st->font);
    case WM_GETDLGCODE: {
      DWORD t = TypeOf(h);
      if (t == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (t == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (IsRadio(t)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      // A group box answers as a static, so dialog code does not take it for something to press.
      if (t == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    }
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click; handled alike, two fast taps
    // give two clicks.
    case WM_LBUTTONDBLCLK:
      st->tracking = true;
      // With the capture, moves and the release still arrive here once the stylus has left the
      // button.
      SetCapture(h);
      if (GetFocus() != h) SetFocus(h);
      SetPushed(h, st, true);
      return 0;
    case WM_MOUSEMOVE:
      if (st->tracking) {
        RECT r;
        GetClientRect(h, &r);
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Sliding off lifts the button but keeps tracking, so sliding back on presses it again.
        SetPushed(h, st, PtInRect(&r, p) != 0);
      }
      return 0;
    case WM_LBUTTONUP:
      if (st->tracking) {
        // Cleared before the capture is released, because the release sends WM_CAPTURECHANGED,
        // which must not see a press still going on.
        st->tracking = false;
        RECT r;
        GetClientRect(h, &r);
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        bool inside = PtInRect(&r, p) != 0;
        SetPushed(h, st, false);
        if (GetCapture() == h) ReleaseCapture();
        if (inside) Click(h);
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Losing the capture to another window drops the press without a click.
      if (st->tracking && reinterpret_cast<HWND>(lParam) != h) {
        st->tracking = false;
        SetPushed(h, st, false);
      }
      return 0;
    case WM_KEYDOWN:
      // Bit 30 is set when the key was already down, so the repeats of a held Space are ignored.
      if (wParam == VK_SPACE && !(lParam & (1 << 30))) SetPushed(h, st, true);
      return 0;
    case WM_KEYUP:
      // A Space pressed elsewhere and let go here does not click, and neither does one whose press
      // was dropped when the focus left.
      if (wParam == VK_SPACE && st->pushed) {
        SetPushed(h, st, false);
        Click(h);
      }
      return 0;
    case WM_CHAR: return 0;
    case WM_SETFOCUS:
      st->focused = true;
      InvalidateRect(h, nullptr, TRUE);
      // In a dialog the focused push button shows the default border (Enter presses it).
      if (IsPush(TypeOf(h)))
        if (HWND dlg = plat::dialogs::DialogOf(h)) plat::dialogs::FocusMoved(dlg, h);
      return 0;
    case WM_KILLFOCUS: {
      st->focused = false;
      st->pushed = false;
      InvalidateRect(h, nullptr, TRUE);
      // Leaving the push buttons gives the border back to the dialog's default button.
      HWND to = reinterpret_cast<HWND>(wParam);
      // A push button under the same parent reports its own focus in WM_SETFOCUS, so nothing is
      // reported here when the focus goes to one.
      bool toPush = to && GetParent(to) == GetParent(h) &&
                    (SendMessageW(to, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON));
      if (IsPush(TypeOf(h)) && !toPush)
        if (HWND dlg = plat::dialogs::DialogOf(h)) plat::dialogs::FocusMoved(dlg, to);
      return 0;
    }
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case BM_GETCHECK: return IsCheck(TypeOf(h)) ? st->check : BST_UNCHECKED;
    case BM_SETCHECK: {
      DWORD t = TypeOf(h);
      if (!IsCheck(t)) return 0;
      UINT v = static_cast<UINT>(wParam);
      // Types with two states cannot hold indeterminate, so 2 becomes checked; the next line does
      // the same for values out of range, such as 7.
      if (v == BST_INDETERMINATE && t != BS_3STATE && t != BS_AUTO3STATE) v = BST_CHECKED;
      if (v > BST_INDETERMINATE) v = BST_CHECKED;
      SetCheck(h, st, v);
      // Setting a radio button checked is no click: the rest of its group keeps its state.
      return 0;
    }
    case BM_GETSTATE:
      // The check takes the low two bits, pushed adds 4 and focus adds 8, so a checked box with
      // the focus gives 9.
      return (IsCheck(TypeOf(h)) ? st->check : 0) | (st->pushed ? BST_PUSHED : 0) | (st->focused ? BST_FOCUS : 0);
    case BM_SETSTATE: SetPushed(h, st, wParam != 0); return 0;
    case BM_SETSTYLE: {
      DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
      // Only the low 16 bits, which hold the button's own styles, are replaced; window styles such
      // as WS_VISIBLE stay.
      SetWindowLongW(h, GWL_STYLE, static_cast<LONG>((style & ~0xFFFFu) | (wParam & 0xFFFF)));
      if (LOWORD(lParam)) InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      // Clicks without showing the button pressed or moving the focus; a disabled button ignores
      // it.
      if (IsWindowEnabled(h)) Click(h);
      return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

namespace plat::controls {
void RegisterButtonClass() {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = ButtonProc;
  // Room in each window for the link to its ButtonState.
  wc.cbWndExtra = kStateBytes;
  wc.lpszClassName = u"button";
  RegisterClassW(&wc);
}
}  // namespace plat::controls
