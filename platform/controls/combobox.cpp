// The "combobox" class, drop-down list kind: a field showing the selected item and a list
// that drops down on a tap (a pop-up "listbox" sharing this box's items), closing on a
// choice or a tap elsewhere.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <new>

#include "controls/controls.h"
#include "controls/listbox_internal.h"
#include "controls/menu_style.h"

namespace plat::controls {
namespace st = style;

namespace {

// Keeps one record per window, in which the selection lives in items and the field's text is a
// separate copy that may lag behind it. ComboProc makes the record at WM_NCCREATE, routes the CB_
// range to ComboMessage, and frees it at WM_NCDESTROY. DropDown lends items to a pop-up list by
// pointer, and CloseUp destroys that list and settles the choice. Notify is synchronous and the
// parent may destroy the window meanwhile, so code that goes on to use the record after a
// notification must first ask Get whether it still exists.
struct Combo {
  HWND hwnd = nullptr;
  DWORD style = 0;
  ListItems items;
  std::u16string field;    // the selection field's text: the selected item's, once the parent was told
  int fieldItemH = 0;      // CB_SETITEMHEIGHT(-1); 0: from the font
  int listItemH = 0;       // CB_SETITEMHEIGHT(0); 0: from the font
  HFONT font = nullptr;
  int dropHeight = 0;      // the height asked at creation beyond the field: the list's
  HWND list = nullptr;     // the drop-down while it is shown
  // The selection when the list opened: CloseUp puts it back on a cancel, and on an accept
  // compares with it to decide whether CBN_SELCHANGE is due.
  int selAtOpen = -1;
  bool focused = false;
  // Cleared by WM_SETREDRAW; Repaint then invalidates nothing until drawing is turned on again.
  bool redraw = true;
  bool resizing = false;   // setting the field's own height
};

// Null once WM_NCDESTROY has cleared the slot, which makes this the test for a window that
// survived a notification. Save the handle beforehand, since cb.hwnd cannot be read from a freed
// record.
Combo* Get(HWND h) { return WindowState<Combo>(h); }

HFONT FontFor(const Combo& cb) { return cb.font ? cb.font : st::UiFont(); }
int FieldItemHeight(const Combo& cb) { return cb.fieldItemH > 0 ? cb.fieldItemH : ListItemHeight(FontFor(cb)); }
// The item height plus 2 scaled pixels above and below: an item of 20 gives a field of 24 at a
// scale of 1. Every resize of the box uses this height, and WM_SIZE compares against it.
int FieldHeight(const Combo& cb) { return FieldItemHeight(cb) + st::Px(4); }
int ListRowHeight(const Combo& cb) { return cb.listItemH > 0 ? cb.listItemH : ListItemHeight(FontFor(cb)); }

void Repaint(Combo& cb) {
  if (cb.redraw) InvalidateRect(cb.hwnd, nullptr, TRUE);
}

// The field shows the selection (after CBN_SELCHANGE when the user made it).
void SyncField(Combo& cb) {
  int sel = cb.items.selection();
  cb.field = sel >= 0 ? cb.items.at(sel).text : std::u16string();
  Repaint(cb);
}

// Returns only after the parent has handled the message, so the parent may have changed the items,
// closed the list or destroyed this box by then.
void Notify(Combo& cb, WORD code) {
  HWND parent = GetParent(cb.hwnd);
  if (parent)
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(cb.hwnd), code), reinterpret_cast<LPARAM>(cb.hwnd));
}

// Climbs past child windows to the first one without WS_CHILD, because a pop-up is owned by a
// top-level window, not by a control inside a dialog.
HWND TopLevelOf(HWND h) {
  while (h && (GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) h = GetParent(h);
  return h;
}

// Ends the drop-down. The parent hears CBN_SELCHANGE (only for an accepted change), then
// CBN_SELENDOK or CBN_SELENDCANCEL, then CBN_CLOSEUP.
void CloseUp(Combo& cb, bool accept) {
  if (!cb.list) return;
  HWND list = cb.list;
  // Cleared before the capture is released and the list destroyed: messages sent by those calls
  // may lead back here, and the nested call then returns at once.
  cb.list = nullptr;
  if (GetCapture() == list) ReleaseCapture();
  DestroyWindow(list);
  HWND self = cb.hwnd;
  int now = cb.items.selection();
  // The list moves the shared selection while it is open, so a cancel has to undo that. Open on 2,
  // move to 5, cancel: the selection is 2 again and no CBN_SELCHANGE is sent.
  if (!accept) cb.items.setSelection(cb.selAtOpen);
  Repaint(cb);
  // Sent before SyncField, so a parent that reads the window text in its handler still gets the
  // previous item's text, while CB_GETCURSEL already gives the new index.
  if (accept && now != cb.selAtOpen) Notify(cb, CBN_SELCHANGE);
  if (!Get(self)) return;
  SyncField(cb);
  Notify(cb, accept ? CBN_SELENDOK : CBN_SELENDCANCEL);
  if (!Get(self)) return;
  Notify(cb, CBN_CLOSEUP);
}

void DropDown(Combo& cb) {
  if (cb.list) return;
  HWND self = cb.hwnd;
  // Comes before anything is measured, so a parent that fills the box on CBN_DROPDOWN has its new
  // items counted below.
  Notify(cb, CBN_DROPDOWN);
  // The handler may have destroyed the box or already opened the list; a second list must not
  // replace the first.
  if (!Get(self) || cb.list) return;
  RECT wr;
  GetWindowRect(cb.hwnd, &wr);
  int rowH = ListRowHeight(cb);
  // An empty box still drops a list one row tall.
  int n = std::max(1, cb.items.count());
  int border = std::max(1, st::Px(1));
  // The height given at creation (beyond the field) is the list's; with fewer items it shrinks.
  // A box made with no room for a row of its list gets eight.
  int wantRows = (cb.dropHeight - 2 * border) / std::max(1, rowH);
  if (wantRows < 1) wantRows = 8;
  // With a list height of 100, a border of 1 and rows of 16, (100 - 2) / 16 gives 6 wanted rows;
  // three items shrink that to 3, ten items keep 6 and get a scroll bar.
  int rows = std::min(n, wantRows);
  // An always visible scroll bar keeps the list at three rows or more, unless fewer were asked
  // for: one item with 6 wanted rows still gives 3.
  if (cb.style & CBS_DISABLENOSCROLL) rows = std::max(rows, std::min(wantRows, 3));
  int sh = GetSystemMetrics(SM_CYSCREEN), sw = GetSystemMetrics(SM_CXSCREEN);
  int below = sh - wr.bottom, above = wr.top;
  // Limited by the roomier side of the field, since the list may open either way.
  int maxRows = std::max(1, (std::max(below, above) - 2 * border) / rowH);
  rows = std::min(rows, maxRows);
  int h = rows * rowH + 2 * border;
  // Below is preferred when the list fits there or that side is no smaller. On a screen 768 high
  // with the field from 676 to 700, a list of 98 does not fit in the 68 below, so it opens upward
  // at 676 - 98 = 578.
  int y = (h <= below || below >= above) ? static_cast<int>(wr.bottom) : static_cast<int>(wr.top) - h;
  y = std::clamp(y, 0, std::max(0, sh - h));
  int w = wr.right - wr.left;
  int x = std::clamp(static_cast<int>(wr.left), 0, std::max(0, sw - w));
  // LBS_NOINTEGRALHEIGHT stops the list from trimming its height, which is already whole rows plus
  // the borders.
  DWORD style = WS_POPUP | WS_BORDER | LBS_NOINTEGRALHEIGHT;
  if (n > rows || (cb.style & CBS_DISABLENOSCROLL)) style |= WS_VSCROLL;
  if (cb.style & CBS_DISABLENOSCROLL) style |= LBS_DISABLENOSCROLL;
  HWND list = CreateWindowExW(WS_EX_TOPMOST, u"listbox", u"", style, x, y, w, h, TopLevelOf(cb.hwnd), nullptr,
                              nullptr, nullptr);
  if (!list) return;
  cb.list = list;
  // Taken after CBN_DROPDOWN, so a selection the parent makes in that handler counts as the
  // starting one.
  cb.selAtOpen = cb.items.selection();
  SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(cb.font), 0);
  // The same row height that h was computed from; a different one would leave a cut row or a gap
  // at the bottom.
  SendMessageW(list, LB_SETITEMHEIGHT, 0, MAKELPARAM(rowH, 0));
  // The list works on this record's own items, not a copy, so it has to be destroyed before the
  // record is; WM_NCDESTROY keeps that order.
  SendMessageW(list, LBP_ATTACH, 0, reinterpret_cast<LPARAM>(&cb.items));
  SendMessageW(list, LBP_DROPDOWN, 0, reinterpret_cast<LPARAM>(cb.hwnd));
  SendMessageW(list, LBP_REFRESH, 2, 0);
  // Shown without activation: the focus stays on the box, whose OnKey handles the keys while the
  // list is open.
  ShowWindow(list, SW_SHOWNOACTIVATE);
  UpdateWindow(list);
  // With the capture, presses outside the list reach it too, which is how a tap elsewhere can
  // close it.
  SetCapture(list);
}

// Moves the selection for the user. An invalid or unchanged index does nothing, so a key pressed
// at the end of the list sends no notification. Callers pass notify as false while the list is
// open, which leaves the field's text and CBN_SELCHANGE to CloseUp.
void Select(Combo& cb, int index, bool notify) {
  if (!cb.items.valid(index) || index == cb.items.selection()) return;
  cb.items.setSelection(index);
  Repaint(cb);
  if (cb.list) SendMessageW(cb.list, LBP_REFRESH, 1, 0);
  HWND self = cb.hwnd;
  if (notify) Notify(cb, CBN_SELCHANGE);
  if (notify && Get(self)) SyncField(cb);
}

// Fills the whole client area itself, which is why WM_ERASEBKGND can report the erasing as done.
void Paint(Combo& cb) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(cb.hwnd, &ps);
  RECT c;
  GetClientRect(cb.hwnd, &c);
  bool enabled = IsWindowEnabled(cb.hwnd);
  int border = std::max(1, st::Px(1));
  st::Fill(dc, c, enabled ? st::kWhite : RGB(236, 236, 236));
  // At most half the width, so a very narrow box keeps some field: a client width of 20 gives a
  // button of 10, not 16.
  int btnW = std::min<int>(st::Px(16), (c.right - c.left) / 2);
  RECT btn{c.right - btnW, c.top, c.right, c.bottom};
  st::Fill(dc, btn, cb.list ? st::kBarPressed : st::kBar);
  st::DrawArrow(dc, (btn.left + btn.right) / 2, (btn.top + btn.bottom) / 2, st::Px(3), st::Arrow::Down,
                cb.list ? st::kHighlightText : (enabled ? st::kText : st::kGrayText));
  RECT line{btn.left - border, c.top, btn.left, c.bottom};
  st::Fill(dc, line, st::kBorder);
  RECT field{c.left + border + st::Px(1), c.top + border + st::Px(1), btn.left - border - st::Px(1),
             c.bottom - border - st::Px(1)};
  // A selected item with empty text still counts, so the focus highlight appears for it.
  bool shown = !cb.field.empty() || cb.items.selection() >= 0;
  // No highlight while the list is open.
  bool hot = cb.focused && !cb.list && shown;
  if (hot) st::Fill(dc, field, st::kHighlight);
  if (shown) {
    HGDIOBJ old = SelectObject(dc, FontFor(cb));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, !enabled ? st::kGrayText : (hot ? st::kHighlightText : st::kText));
    RECT tr{field.left + st::Px(2), field.top, field.right - st::Px(1), field.bottom};
    const auto& text = cb.field;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr,
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
  }
  st::Frame(dc, c, enabled ? st::kBorder : st::kGrayText, border);
  EndPaint(cb.hwnd, &ps);
}

// No capacity is passed, so the caller's buffer must hold the text and its null: CB_GETLBTEXTLEN
// plus one units. The returned length leaves out the null.
int CopyText(const std::u16string& text, WCHAR* out) {
  if (!out) return CB_ERR;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return static_cast<int>(text.size());
}

// For changed items. A refresh is sent with 0 here, with 1 when only the selection moved, and with
// 2 when the list first opens.
void RefreshList(Combo& cb) {
  if (cb.list) SendMessageW(cb.list, LBP_REFRESH, 0, 0);
}

// Selection changes made by these messages come from the program, so they update the field at once
// and send no CBN_SELCHANGE. Closing through CB_SHOWDROPDOWN is different: it runs CloseUp, with
// its notifications.
LRESULT ComboMessage(Combo& cb, UINT msg, WPARAM wParam, LPARAM lParam) {
  ListItems& items = cb.items;
  // Goes through the signed type so that a wParam of -1 arrives as -1, which several messages give
  // a meaning of its own.
  int index = static_cast<int>(static_cast<INT_PTR>(wParam));
  switch (msg) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      if (!lParam) return CB_ERR;
      int at;
      // Copying the string or growing the list may run out of memory; the exception becomes
      // CB_ERRSPACE here instead of leaving the window procedure.
      try {
        std::u16string text(reinterpret_cast<LPCWSTR>(lParam));
        at = msg == CB_ADDSTRING ? items.add(std::move(text)) : items.insert(index, std::move(text));
      } catch (const std::bad_alloc&) {
        return CB_ERRSPACE;
      }
      if (at < 0) return CB_ERR;
      RefreshList(cb);
      return at;
    }
    case CB_DELETESTRING: {
      // Read before the removal, which may change it. The field needs new text only when the
      // selected item is the one removed.
      int sel = items.selection();
      int left = items.remove(index);
      if (left < 0) return CB_ERR;
      if (sel == index) SyncField(cb);
      RefreshList(cb);
      return left;
    }
    case CB_RESETCONTENT:
      items.clear();
      SyncField(cb);
      RefreshList(cb);
      return CB_OKAY;
    case CB_GETCOUNT:
      return items.count();
    case CB_GETCURSEL:
      return items.selection() < 0 ? CB_ERR : items.selection();
    case CB_SETCURSEL: {
      bool ok = items.setSelection(index);
      SyncField(cb);
      if (cb.list) SendMessageW(cb.list, LBP_REFRESH, 1, 0);
      // An index of -1 gives CB_ERR even when setSelection accepts it, as Win32 does when the
      // selection is cleared.
      return (ok && index >= 0) ? index : CB_ERR;
    }
    case CB_GETLBTEXT:
      if (!items.valid(index)) return CB_ERR;
      return CopyText(items.at(index).text, reinterpret_cast<WCHAR*>(lParam));
    case CB_GETLBTEXTLEN:
      return items.valid(index) ? static_cast<LRESULT>(items.at(index).text.size()) : CB_ERR;
    case CB_SETITEMDATA:
      if (!items.valid(index)) return CB_ERR;
      items.at(index).data = lParam;
      return TRUE;
    case CB_GETITEMDATA:
      return items.valid(index) ? items.at(index).data : CB_ERR;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT: {
      if (!lParam) return CB_ERR;
      int i = items.find(reinterpret_cast<LPCWSTR>(lParam), index, msg == CB_FINDSTRINGEXACT);
      return i < 0 ? CB_ERR : i;
    }
    case CB_SELECTSTRING: {
      if (!lParam) return CB_ERR;
      int i = items.find(reinterpret_cast<LPCWSTR>(lParam), index, false);
      if (i < 0) return CB_ERR;
      items.setSelection(i);
      SyncField(cb);
      return i;
    }
    case CB_SHOWDROPDOWN:
      if (wParam) DropDown(cb);
      else CloseUp(cb, true);
      return TRUE;
    case CB_GETITEMHEIGHT:
      // -1: the selection field; 0 (or any item of this fixed-height list): the items.
      if (index == -1) return FieldItemHeight(cb);
      if (index < -1 || (index > 0 && !items.valid(index))) return CB_ERR;
      return ListRowHeight(cb);
    case CB_SETITEMHEIGHT: {
      int h = static_cast<int>(lParam);
      // Heights from 1 to 255 are accepted; zero cannot be used to return to the font's height.
      if (h <= 0 || h > 255 || index < -1) return CB_ERR;
      if (index == -1) {
        cb.fieldItemH = h;
        RECT wr;
        GetWindowRect(cb.hwnd, &wr);
        // SetWindowPos sends WM_SIZE before it returns; the flag keeps that handler from taking
        // the new field height as a new height for the list.
        cb.resizing = true;
        SetWindowPos(cb.hwnd, nullptr, 0, 0, wr.right - wr.left, FieldHeight(cb), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        cb.resizing = false;
      } else {
        cb.listItemH = h;
        if (cb.list) SendMessageW(cb.list, LB_SETITEMHEIGHT, 0, MAKELPARAM(h, 0));
      }
      Repaint(cb);
      return 0;
    }
    case CB_GETDROPPEDSTATE:
      return cb.list ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
      if (!lParam) return CB_ERR;
      RECT r;
      if (cb.list) GetWindowRect(cb.list, &r);
      else {
        GetWindowRect(cb.hwnd, &r);
        // While closed, the answer is the field with the list's height added: a field from 100 to
        // 124 with a dropHeight of 100 gives 100 to 224.
        r.bottom += cb.dropHeight;
      }
      *reinterpret_cast<RECT*>(lParam) = r;
      return TRUE;
    }
    default:
      return CB_ERR;
  }
}

// With the list open, Enter and F4 accept and Escape cancels; other keys go on to the movement
// below, which works the same open or closed.
void OnKey(Combo& cb, UINT vk) {
  int n = cb.items.count(), sel = cb.items.selection();
  if (cb.list) {
    switch (vk) {
      case VK_RETURN: CloseUp(cb, true); return;
      case VK_ESCAPE: CloseUp(cb, false); return;
      case VK_F4: CloseUp(cb, true); return;
      default: break;
    }
  } else if (vk == VK_F4 || (vk == VK_DOWN && GetKeyState(VK_MENU) < 0)) {
    DropDown(cb);
    return;
  }
  if (n == 0) return;
  // May leave the range on purpose, as the clamp below brings it back. With 5 items and 3
  // selected, Page Down asks for 11 and gets 4; with nothing selected, an arrow key picks item 0.
  int next = sel;
  switch (vk) {
    case VK_UP:
    case VK_LEFT: next = sel < 0 ? 0 : sel - 1; break;
    case VK_DOWN:
    case VK_RIGHT: next = sel < 0 ? 0 : sel + 1; break;
    case VK_HOME: next = 0; break;
    case VK_END: next = n - 1; break;
    case VK_PRIOR: next = sel - 8; break;
    case VK_NEXT: next = sel + 8; break;
    default: return;
  }
  // While dropped the choice is made on close; closed, each move is a choice.
  Select(cb, std::clamp(next, 0, n - 1), cb.list == nullptr);
}

LRESULT CALLBACK ComboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto cb = std::make_unique<Combo>();
    cb->hwnd = hwnd;
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    cb->style = cs ? static_cast<DWORD>(cs->style) : 0;
    cb->items.setSorted((cb->style & CBS_SORT) != 0);
    // The window owns the record from here on, and WM_NCDESTROY deletes it.
    SetWindowState(hwnd, cb.release());
    // The scroll bar styles are the drop-down list's; the field itself has no scroll bar.
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    if (style & (WS_VSCROLL | WS_HSCROLL)) SetWindowLongW(hwnd, GWL_STYLE, style & ~(WS_VSCROLL | WS_HSCROLL));
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  Combo* cb = Get(hwnd);
  // Some messages arrive before WM_NCCREATE or after the record is freed; they get default
  // handling.
  if (!cb) return DefWindowProcW(hwnd, msg, wParam, lParam);
  if (msg >= CB_GETEDITSEL && msg <= CB_FINDSTRINGEXACT) return ComboMessage(*cb, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE: {
      // The height asked for covers the field and its list; the field keeps its own height.
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      int field = FieldHeight(*cb);
      // Worked out before the resize, while the full height is still known: 124 asked with a field
      // of 24 leaves 100 for the list. A height no larger than the field leaves 0, and DropDown
      // then uses its eight rows.
      cb->dropHeight = std::max(0, (cs ? cs->cy : 0) - field);
      if (!cs || cs->cy != field) SetWindowPos(hwnd, nullptr, 0, 0, cs ? cs->cx : 0, field, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE: {
      // A height given later (a dialog placing its controls) is the list's too.
      int field = FieldHeight(*cb), h = HIWORD(lParam);
      if (h != field && !cb->resizing) {
        RECT wr;
        GetWindowRect(hwnd, &wr);
        cb->dropHeight = std::max(0, static_cast<int>(wr.bottom - wr.top) - field);
        // Setting the field's height sends WM_SIZE again from inside this one; the flag stops the
        // nested call from overwriting dropHeight and resizing once more.
        cb->resizing = true;
        SetWindowPos(hwnd, nullptr, 0, 0, wr.right - wr.left, field, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        cb->resizing = false;
      }
      Repaint(*cb);
      return 0;
    }
    case WM_NCDESTROY:
      if (cb->list) {
        HWND list = cb->list;
        // The list goes first, while the items it points to still exist. The slot is then cleared
        // before the delete, so later messages find no record.
        cb->list = nullptr;
        DestroyWindow(list);
      }
      SetWindowState(hwnd, nullptr);
      delete cb;
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_PAINT:
      Paint(*cb);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETFONT: {
      cb->font = reinterpret_cast<HFONT>(wParam);
      RECT wr;
      GetWindowRect(hwnd, &wr);
      // The field follows the new font unless its item height was set explicitly. The WM_SIZE this
      // causes finds the expected height, so dropHeight stays.
      SetWindowPos(hwnd, nullptr, 0, 0, wr.right - wr.left, FieldHeight(*cb), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      if (LOWORD(lParam)) Repaint(*cb);
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(cb->font);
    case WM_SETREDRAW:
      cb->redraw = wParam != 0;
      if (cb->redraw) Repaint(*cb);
      return 0;
    case WM_GETTEXT: {
      if (!lParam || wParam == 0) return 0;
      const std::u16string& text = cb->field;
      // One unit is kept for the null: a buffer of 5 receives 4 units of a longer text.
      size_t n = std::min(text.size(), static_cast<size_t>(wParam) - 1);
      auto* out = reinterpret_cast<WCHAR*>(lParam);
      std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(n), out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(cb->field.size());
    case WM_SETTEXT: {
      // The text can only be that of an existing item, matched exactly. Without a match the
      // selection and field stay as they are.
      int i = lParam ? cb->items.find(reinterpret_cast<LPCWSTR>(lParam), -1, true) : -1;
      if (i < 0) return CB_ERR;
      cb->items.setSelection(i);
      SyncField(*cb);
      return TRUE;
    }
    case WM_ENABLE:
      if (!wParam) CloseUp(*cb, false);
      Repaint(*cb);
      return 0;
    case WM_SETFOCUS:
      cb->focused = true;
      Repaint(*cb);
      Notify(*cb, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      cb->focused = false;
      CloseUp(*cb, true);
      // CloseUp notifies the parent, which may destroy the box in response.
      if (!Get(hwnd)) return 0;
      Repaint(*cb);
      Notify(*cb, CBN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE:
      // While the list is open, Enter and Escape must come here to close it; otherwise a dialog
      // would take them for its own buttons.
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (cb->list ? DLGC_WANTALLKEYS : 0);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (GetFocus() != hwnd) SetFocus(hwnd);
      // Taking the focus sends CBN_SETFOCUS, and the parent may destroy the box there.
      if (!Get(hwnd)) return 0;
      if (cb->list) CloseUp(*cb, true);
      else DropDown(*cb);
      return 0;
    case WM_KEYDOWN:
      OnKey(*cb, static_cast<UINT>(wParam));
      return 0;
    case WM_CHAR: {
      char16_t ch = static_cast<char16_t>(wParam);
      // Enter, Escape, Tab and Backspace also produce WM_CHAR; they must not be searched for as
      // text.
      if (ch < 0x20) return 0;
      int i = cb->items.find(std::u16string(1, ch), cb->items.selection(), false);
      if (i >= 0) Select(*cb, i, cb->list == nullptr);
      return 0;
    }
    case WM_MOUSEWHEEL:
      if (cb->list) return SendMessageW(cb->list, msg, wParam, lParam);
      return 0;
    case CBP_CLOSEUP:
      // lParam names the list when the message was posted: a list closed since then is old news.
      if (lParam && reinterpret_cast<HWND>(lParam) != cb->list) return 0;
      CloseUp(*cb, wParam != 0);
      return 0;
    // The selection moved while the list is open. Only a repaint follows; the field's text waits
    // for CloseUp.
    case CBP_SELMOVED:
      Repaint(*cb);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// Takes any handle: one of another class gives false before its extra bytes are read. The button
// and item rectangles repeat the arithmetic in Paint and must change together with it.
bool ComboInfo(HWND hwnd, COMBOBOXINFO* info) {
  Combo* cb = WindowStateOfClass<Combo>(hwnd, ComboProc);
  if (!cb) return false;
  RECT c;
  GetClientRect(hwnd, &c);
  int border = std::max(1, st::Px(1));
  int btnW = std::min<int>(st::Px(16), (c.right - c.left) / 2);
  info->rcButton = RECT{c.right - btnW, c.top, c.right, c.bottom};
  info->rcItem = RECT{c.left + border + st::Px(1), c.top + border + st::Px(1), c.right - btnW - border - st::Px(1),
                      c.bottom - border - st::Px(1)};
  info->stateButton = cb->list ? STATE_SYSTEM_PRESSED : 0;
  info->hwndCombo = hwnd;
  info->hwndItem = hwnd;       // a drop-down list shows its selection itself
  info->hwndList = cb->list;   // made when it drops down
  return true;
}

void RegisterComboBoxClass() {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = ComboProc;
  // Room for the record's pointer; without it SetWindowState would have nowhere to store it.
  wc.cbWndExtra = kStateBytes;
  wc.lpszClassName = u"combobox";
  RegisterClassW(&wc);
}

}  // namespace plat::controls

// The caller must set cbSize first. A null or wrongly sized structure and a window of another
// class fail with different error codes.
BOOL WINAPI GetComboBoxInfo(HWND hwndCombo, PCOMBOBOXINFO info) {
  if (!info || info->cbSize != sizeof(COMBOBOXINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!plat::controls::ComboInfo(hwndCombo, info)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}
