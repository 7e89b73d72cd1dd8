// The "listbox" class: a scrollable list of texts with item data, single or multiple selection
// (LBS_MULTIPLESEL toggles, LBS_EXTENDEDSEL selects ranges from an anchor), tap and double tap,
// keys and the wheel, and the files of a folder (LB_DIR). Also serves as the combo box's
// drop-down list.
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

// Per-window state, created in WM_NCCREATE and deleted in WM_NCDESTROY. Texts, item data,
// selection, caret, anchor and top index live in the ListItems behind items. The struct itself
// holds what belongs to the window: style, font, focus and the press being followed.
struct ListBox {
  HWND hwnd = nullptr;
  // Copied from the CREATESTRUCT and not read again from the window. UpdateScroll needs that:
  // ShowScrollBar changes WS_VSCROLL in the live style, while this copy still says whether the
  // list was created with a bar.
  DWORD style = 0;
  ListItems own;
  ListItems* items = &own;   // own, or the combo box's (drop-down role)
  HFONT font = nullptr;      // WM_SETFONT; null: the interface font
  int itemH = 0;             // 0: from the font
  bool focused = false;
  bool redraw = true;
  bool tracking = false;     // a press is being followed (drag selects)
  // -1 means there is no earlier tap that the next one could complete to a double tap.
  int lastTapItem = -1;
  DWORD lastTapTime = 0;
  POINT lastTapPt{};
  HWND combo = nullptr;      // drop-down role: the combo box it belongs to
  bool pressInside = false;  // drop-down: the current press started on the items
  bool thumbDrag = false;    // drop-down: dragging in the scroll bar
  bool togglingBar = false;  // showing or hiding the scroll bar (it resizes the client area)
};

// Gives null before WM_NCCREATE has stored the state and again once WM_NCDESTROY has cleared it,
// so a null result also tells that the list is gone.
ListBox* Get(HWND h) { return WindowState<ListBox>(h); }

// The drop-down role overrides the style bits: a combo box's list is single selection whatever it
// was created with.
bool Multi(const ListBox& lb) { return !lb.combo && (lb.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)); }
bool Extended(const ListBox& lb) { return !lb.combo && (lb.style & LBS_EXTENDEDSEL); }
bool Shows(const ListBox& lb, int i) { return Multi(lb) ? lb.items->selected(i) : i == lb.items->selection(); }

HFONT FontFor(const ListBox& lb) { return lb.font ? lb.font : st::UiFont(); }
// A height set by LB_SETITEMHEIGHT (1 to 255) wins over the font's. Callers divide by the result,
// so it must stay above zero.
int RowH(const ListBox& lb) { return lb.itemH > 0 ? lb.itemH : ListItemHeight(FontFor(lb)); }

// Counts whole rows only: a client area 100 high with rows of 18 gives 5, though Paint also draws
// the cut-off sixth. The minimum of 1 keeps paging and MaxTop meaningful in a window lower than
// one row.
int Visible(const ListBox& lb) {
  RECT c;
  GetClientRect(lb.hwnd, &c);
  return std::max(1, static_cast<int>((c.bottom - c.top) / RowH(lb)));
}

// The highest top index that still fills the window: 12 items with 5 visible give 7. It is 0 when
// everything fits.
int MaxTop(const ListBox& lb) { return std::max(0, lb.items->count() - Visible(lb)); }

void UpdateScroll(ListBox& lb) {
  if (!(lb.style & WS_VSCROLL)) return;
  // As on the device: the bar shows only when the items overflow, unless asked to stay.
  bool want = (lb.style & LBS_DISABLENOSCROLL) || lb.items->count() > Visible(lb);
  bool shown = (GetWindowLongW(lb.hwnd, GWL_STYLE) & WS_VSCROLL) != 0;
  // ShowScrollBar resizes the client area, and the WM_SIZE that follows calls UpdateScroll again.
  // The flag stops that inner call from toggling the bar in turn; it still refreshes the range and
  // page.
  if (want != shown && !lb.togglingBar) {
    lb.togglingBar = true;
    ShowScrollBar(lb.hwnd, SB_VERT, want);
    lb.togglingBar = false;
  }
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  if (lb.style & LBS_DISABLENOSCROLL) si.fMask |= SIF_DISABLENOSCROLL;
  si.nMin = 0;
  // nMax is the last index, not the count. Windows limits the position to nMax - nPage + 1, which
  // then equals MaxTop: 12 items and a page of 5 give 11 - 5 + 1 = 7.
  si.nMax = std::max(0, lb.items->count() - 1);
  si.nPage = static_cast<UINT>(Visible(lb));
  si.nPos = lb.items->top();
  SetScrollInfo(lb.hwnd, SB_VERT, &si, lb.redraw);
}

void Repaint(ListBox& lb) {
  // While WM_SETREDRAW has drawing off, changes are dropped here; turning it on again repaints the
  // whole list once.
  if (lb.redraw) InvalidateRect(lb.hwnd, nullptr, TRUE);
}

void SetTop(ListBox& lb, int top) {
  // Callers may pass values out of range, such as top - 1 at the first item, and rely on this
  // clamp. An unchanged result returns before any scroll bar update or repaint.
  top = std::clamp(top, 0, MaxTop(lb));
  if (top == lb.items->top()) return;
  lb.items->setTop(top);
  UpdateScroll(lb);
  Repaint(lb);
}

// Scrolls as little as possible. With top 0 and 5 visible rows, index 7 gives 7 - 5 + 1 = 3, so
// rows 3 to 7 show and the item is the last one.
void EnsureVisible(ListBox& lb, int index) {
  if (!lb.items->valid(index)) return;
  int top = lb.items->top(), vis = Visible(lb);
  if (index < top) SetTop(lb, index);
  else if (index >= top + vis) SetTop(lb, index - vis + 1);
}

void Notify(ListBox& lb, WORD code) {
  // In the drop-down role the combo box hears of selection changes alone, through its own message,
  // and LBS_NOTIFY is not consulted. Other codes are dropped.
  if (lb.combo) {
    if (code == LBN_SELCHANGE) SendMessageW(lb.combo, CBP_SELMOVED, 0, 0);
    return;
  }
  if (!(lb.style & LBS_NOTIFY)) return;
  HWND parent = GetParent(lb.hwnd);
  if (parent)
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(lb.hwnd), code), reinterpret_cast<LPARAM>(lb.hwnd));
}

// Selects as the user does: scrolls to it and tells the parent when it changed.
void UserSelect(ListBox& lb, int index) {
  // Also takes the -1 that ItemAtY returns for a point below the last item, and does nothing. The
  // scroll comes before the comparison, so choosing the current item again still brings it into
  // view without a notification.
  if (!lb.items->valid(index)) return;
  EnsureVisible(lb, index);
  if (lb.items->selection() == index) return;
  lb.items->setSelection(index);
  Repaint(lb);
  Notify(lb, LBN_SELCHANGE);
}

// Multiple selection: [from, to] (either order) takes `on`; true when anything changed.
bool SelectRange(ListBox& lb, int from, int to, bool on) {
  ListItems& items = *lb.items;
  if (from > to) std::swap(from, to);
  // The clamp lets callers name more than exists: 8 to 3 in a list of 6 becomes 3 to 5. In an
  // empty list `to` is -1 and the loop does not run. Repainting is left to the caller.
  from = std::max(from, 0), to = std::min(to, items.count() - 1);
  bool changed = false;
  for (int i = from; i <= to; ++i)
    if (items.selected(i) != on) items.setSelected(i, on), changed = true;
  return changed;
}

// The user moved to item i in a multiple-selection list: a plain move selects just it (extended)
// or only moves the caret (multiple); Shift selects from the anchor; `toggle` flips the item.
void UserMultiSelect(ListBox& lb, int i, bool shift, bool toggle) {
  ListItems& items = *lb.items;
  if (!items.valid(i)) return;
  bool changed = false;
  if (toggle) {
    items.setSelected(i, !items.selected(i));
    items.setAnchor(i);
    changed = true;
  } else if (Extended(lb)) {
    // Without Shift the anchor moves to i first, so the range below shrinks to that one item.
    if (!shift) items.setAnchor(i);
    int a = items.anchor();
    // Walks the whole list, because items outside the range must lose their selection. With the
    // anchor at 2, Shift to 5 selects 2 to 5; Shift to 3 next keeps 2 and 3 and clears 4 and 5.
    for (int k = 0; k < items.count(); ++k) {
      bool want = (k >= std::min(a, i) && k <= std::max(a, i));
      if (items.selected(k) != want) items.setSelected(k, want), changed = true;
    }
  }
  items.setCaret(i);
  EnsureVisible(lb, i);
  Repaint(lb);
  // Sent last, when items, caret and scroll position already agree, since the parent may query the
  // list from inside the notification.
  if (changed) Notify(lb, LBN_SELCHANGE);
}

int ItemAtY(const ListBox& lb, int y) {
  // Needed because integer division rounds toward zero: y = -5 with rows of 18 would give row 0
  // and hit the top item.
  if (y < 0) return -1;
  int i = lb.items->top() + y / RowH(lb);
  return lb.items->valid(i) ? i : -1;
}

void Paint(ListBox& lb) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(lb.hwnd, &ps);
  RECT c;
  GetClientRect(lb.hwnd, &c);
  bool enabled = IsWindowEnabled(lb.hwnd);
  // The whole client area is filled here because WM_ERASEBKGND reports the background as done
  // without drawing anything.
  st::Fill(dc, c, enabled ? st::kWhite : RGB(236, 236, 236));
  HGDIOBJ old = SelectObject(dc, FontFor(lb));
  SetBkMode(dc, TRANSPARENT);
  int h = RowH(lb), n = lb.items->count();
  bool ownerDraw = (lb.style & LBS_OWNERDRAWFIXED) && !lb.combo;
  HWND parent = GetParent(lb.hwnd);
  // Runs until y passes the client bottom rather than for Visible rows, so a partly visible last
  // row is drawn too.
  for (int i = lb.items->top(), y = 0; i < n && y < c.bottom; ++i, y += h) {
    RECT r{c.left, y, c.right, y + h};
    bool sel = Shows(lb, i);
    bool caret = lb.focused && i == lb.items->caret() && !lb.combo;
    if (ownerDraw && parent) {
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_LISTBOX;
      dis.CtlID = static_cast<UINT>(GetDlgCtrlID(lb.hwnd));
      dis.itemID = static_cast<UINT>(i);
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = (sel ? ODS_SELECTED : 0) | (caret ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
      dis.hwndItem = lb.hwnd;
      dis.hDC = dc;
      dis.rcItem = r;
      dis.itemData = static_cast<ULONG_PTR>(lb.items->at(i).data);
      // The parent draws the complete row, selection and focus included, from itemState; the
      // list's own drawing is skipped for it.
      SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      continue;
    }
    if (sel) st::Fill(dc, r, enabled ? st::kHighlight : st::kGrayText);
    SetTextColor(dc, sel ? st::kHighlightText : (enabled ? st::kText : st::kGrayText));
    // DT_NOPREFIX in the call below keeps an ampersand in the text as a plain character, and
    // DT_END_ELLIPSIS shortens a text wider than this rectangle.
    RECT tr{r.left + st::Px(4), r.top, r.right - st::Px(2), r.bottom};
    const auto& text = lb.items->at(i).text;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr,
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (caret) DrawFocusRect(dc, &r);
  }
  // With the focus and nothing to show, the focus rectangle marks where the first item goes.
  if (lb.focused && n == 0 && !lb.combo) {
    RECT r{c.left, 0, c.right, std::min<LONG>(h, c.bottom)};
    DrawFocusRect(dc, &r);
  }
  SelectObject(dc, old);
  EndPaint(lb.hwnd, &ps);
}

// The message carries no buffer size, so the caller must provide room for the text and its
// terminator: LB_GETTEXTLEN plus one. The returned length leaves the terminator out.
int CopyText(const std::u16string& text, WCHAR* out) {
  if (!out) return LB_ERR;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return static_cast<int>(text.size());
}

void OnKey(ListBox& lb, UINT vk) {
  int n = lb.items->count();
  if (n == 0) return;
  bool multi = Multi(lb);
  if (multi && vk == VK_SPACE) {
    int c = lb.items->caret();
    // In an extended list Space selects the caret item, with Shift the range from the anchor, and
    // with Ctrl it flips the item. In a plain multiple list it always flips.
    if (Extended(lb)) UserMultiSelect(lb, c, GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0);
    else UserMultiSelect(lb, c, false, true);
    return;
  }
  // With multiple selection the keys start from the caret, as there may be several selected items
  // or none.
  int sel = multi ? lb.items->caret() : lb.items->selection(), vis = Visible(lb);
  int next = sel;
  switch (vk) {
    case VK_UP: next = sel < 0 ? 0 : sel - 1; break;
    case VK_DOWN: next = sel < 0 ? 0 : sel + 1; break;
    // A page is one row less than the window shows, so one row stays in view as context: with 5
    // visible, item 10 goes to 6. The step is at least 1, or a one-row list would not move. With
    // no current item the first is taken.
    case VK_PRIOR: next = sel < 0 ? 0 : sel - (vis - 1 > 0 ? vis - 1 : 1); break;
    case VK_NEXT: next = sel < 0 ? 0 : sel + (vis - 1 > 0 ? vis - 1 : 1); break;
    case VK_HOME: next = 0; break;
    case VK_END: next = n - 1; break;
    default: return;
  }
  next = std::clamp(next, 0, n - 1);
  if (multi) UserMultiSelect(lb, next, GetKeyState(VK_SHIFT) < 0, false);
  else UserSelect(lb, next);
}

void OnChar(ListBox& lb, char16_t ch) {
  // Control characters such as Enter, Tab and Backspace also arrive as WM_CHAR and must not start
  // a search.
  if (ch < 0x20) return;
  int i = lb.items->find(std::u16string(1, ch), lb.items->selection(), false);
  if (i >= 0) UserSelect(lb, i);
}

void OnVScroll(ListBox& lb, WORD code) {
  int top = lb.items->top(), vis = Visible(lb);
  switch (code) {
    case SB_LINEUP: SetTop(lb, top - 1); break;
    case SB_LINEDOWN: SetTop(lb, top + 1); break;
    case SB_PAGEUP: SetTop(lb, top - vis); break;
    case SB_PAGEDOWN: SetTop(lb, top + vis); break;
    case SB_TOP: SetTop(lb, 0); break;
    case SB_BOTTOM: SetTop(lb, MaxTop(lb)); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // The position in the message itself has only 16 bits; GetScrollInfo returns the full one.
      // During a drag nTrackPos follows the thumb while nPos is still the last position set.
      SCROLLINFO si{};
      si.cbSize = sizeof si;
      si.fMask = SIF_TRACKPOS | SIF_POS;
      if (GetScrollInfo(lb.hwnd, SB_VERT, &si)) SetTop(lb, code == SB_THUMBTRACK ? si.nTrackPos : si.nPos);
      break;
    }
    default: break;
  }
}

// Drop-down role: the scroll bar is a strip of the window outside the client area.
void DropScrollAt(ListBox& lb, POINT client, bool drag) {
  RECT c;
  GetClientRect(lb.hwnd, &c);
  int n = lb.items->count(), vis = Visible(lb);
  // Nothing to scroll when all items fit. As Visible is at least 1, this also guarantees that n is
  // not zero in the division for the thumb.
  if (n <= vis) return;
  int h = std::max<int>(1, c.bottom - c.top);
  if (drag) {
    // Puts the middle of the page at the pointer: 100 items, 10 visible, height 200 and y = 100
    // give 50 - 5 = 45. The product is taken in 64 bits so that a long list cannot overflow it.
    SetTop(lb, static_cast<int>((static_cast<long long>(client.y) * n) / h) - vis / 2);
    return;
  }
  // The thumb covers the visible share of the strip: top 20 of 100 items with 10 visible and
  // height 200 spans 40 to 60. A press above or below it pages; a press on it starts the drag that
  // WM_MOUSEMOVE continues.
  int thumbTop = lb.items->top() * h / n, thumbBottom = (lb.items->top() + vis) * h / n;
  if (client.y < thumbTop) SetTop(lb, lb.items->top() - vis);
  else if (client.y >= thumbBottom) SetTop(lb, lb.items->top() + vis);
  else lb.thumbDrag = true;
}

LRESULT OnPointer(ListBox& lb, UINT msg, WPARAM wParam, LPARAM lParam) {
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  RECT c;
  GetClientRect(lb.hwnd, &c);
  if (lb.combo) {
    // Captured: presses anywhere come here. Outside the window closes the list.
    RECT w;
    GetWindowRect(lb.hwnd, &w);
    POINT s = p;
    ClientToScreen(lb.hwnd, &s);
    // Inside the window but outside the client area means the scroll bar strip, as the tests below
    // rely on.
    bool inWindow = PtInRect(&w, s), inClient = PtInRect(&c, p);
    switch (msg) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        lb.pressInside = false;
        lb.thumbDrag = false;
        if (!inWindow) {
          SendMessageW(lb.combo, CBP_CLOSEUP, 0, 0);
          return 0;
        }
        if (!inClient) {
          DropScrollAt(lb, p, false);
          return 0;
        }
        lb.pressInside = true;
        // The press only selects. Closing waits for the release, so the user can still slide to
        // another item.
        UserSelect(lb, ItemAtY(lb, p.y));
        return 0;
      case WM_MOUSEMOVE:
        if (!(wParam & MK_LBUTTON)) return 0;
        if (lb.thumbDrag) {
          DropScrollAt(lb, p, true);
          return 0;
        }
        if (inClient) {
          // Also set when a held press slides in from outside the items, so that releasing over an
          // item then chooses it.
          lb.pressInside = true;
          UserSelect(lb, ItemAtY(lb, p.y));
        }
        return 0;
      case WM_LBUTTONUP:
        lb.thumbDrag = false;
        if (lb.pressInside && inClient && ItemAtY(lb, p.y) >= 0) {
          lb.pressInside = false;
          SendMessageW(lb.combo, CBP_CLOSEUP, 1, 0);
        }
        return 0;
      default:
        return 0;
    }
  }
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (GetFocus() != lb.hwnd) SetFocus(lb.hwnd);
      int i = ItemAtY(lb, p.y);
      if (i < 0) return 0;
      DWORD now = GetTickCount();
      int slop = st::Px(8);
      // Accepts the system's double click or a second tap on the same item, soon enough and close
      // enough to the first. The unsigned time difference stays right when the tick count wraps:
      // 0x10 - 0xFFFFFFF0 is 0x20, or 32 ms.
      bool dbl = msg == WM_LBUTTONDBLCLK ||
                 (i == lb.lastTapItem && now - lb.lastTapTime <= GetDoubleClickTime() &&
                  std::abs(p.x - lb.lastTapPt.x) <= slop && std::abs(p.y - lb.lastTapPt.y) <= slop);
      // Kept in a local because the notification below may destroy the window and free lb; the
      // handle can then still be looked up without touching lb.
      HWND self = lb.hwnd;
      if (Multi(lb)) {
        bool ctrl = (wParam & MK_CONTROL) != 0, shift = (wParam & MK_SHIFT) != 0;
        // A plain multiple list flips the item on each tap and ignores Shift. An extended one
        // flips with Ctrl alone; Ctrl with Shift selects the range.
        UserMultiSelect(lb, i, shift && Extended(lb), !Extended(lb) || (ctrl && !shift));
      } else {
        UserSelect(lb, i);
      }
      if (!Get(self)) return 0;  // the parent closed it on the notification
      if (dbl) {
        // Forgotten before notifying, so a quick third tap starts a new pair instead of counting
        // as another double tap.
        lb.lastTapItem = -1;
        Notify(lb, LBN_DBLCLK);
        return 0;
      }
      lb.lastTapItem = i;
      lb.lastTapTime = now;
      lb.lastTapPt = p;
      lb.tracking = true;
      // With the capture, moves and the release arrive even when the pointer has left the list,
      // which the scrolling drag below needs.
      SetCapture(lb.hwnd);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!lb.tracking || !(wParam & MK_LBUTTON)) return 0;
      if (Multi(lb)) {
        // A drag in an extended list stretches the range from the anchor.
        int i = p.y < 0 ? std::max(0, lb.items->top() - 1) : ItemAtY(lb, std::min<int>(p.y, c.bottom - 1));
        if (Extended(lb) && i >= 0 && i != lb.items->caret()) UserMultiSelect(lb, i, true, false);
        return 0;
      }
      // Above the client area each move message goes to the item before the top one, and below it
      // to the first item not wholly shown, so the list scrolls row by row. No timer is involved:
      // a pointer held still does not scroll.
      if (p.y < 0) UserSelect(lb, std::max(0, lb.items->top() - 1));
      else if (p.y >= c.bottom) UserSelect(lb, std::min(lb.items->count() - 1, lb.items->top() + Visible(lb)));
      else if (int i = ItemAtY(lb, p.y); i >= 0) UserSelect(lb, i);
      return 0;
    }
    case WM_LBUTTONUP:
      if (lb.tracking) {
        lb.tracking = false;
        // Releases only the list's own capture; another window may have taken it since the press.
        if (GetCapture() == lb.hwnd) ReleaseCapture();
      }
      return 0;
    default:
      return 0;
  }
}

// Whether LB_DIR lists an entry with these attributes. Plain files come unless DDL_EXCLUSIVE;
// read-only, hidden and system ones, and folders, only when asked for.
bool DirWants(UINT flags, DWORD attrs) {
  constexpr DWORD kSpecial = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  DWORD a = attrs == FILE_ATTRIBUTE_NORMAL ? 0 : attrs;
  // Tested before the folder case, so a hidden folder needs both DDL_HIDDEN and DDL_DIRECTORY.
  if ((a & FILE_ATTRIBUTE_HIDDEN) && !(flags & DDL_HIDDEN)) return false;
  if ((a & FILE_ATTRIBUTE_SYSTEM) && !(flags & DDL_SYSTEM)) return false;
  if (a & FILE_ATTRIBUTE_DIRECTORY) return (flags & DDL_DIRECTORY) != 0;
  // Works because the DDL_ bits for read-only, hidden, system and archive have the same values as
  // the file attributes. With DDL_EXCLUSIVE and DDL_READONLY a read-only file passes and a plain
  // one does not.
  if (flags & DDL_EXCLUSIVE) return (a & flags & (kSpecial | FILE_ATTRIBUTE_ARCHIVE)) != 0;
  if ((a & FILE_ATTRIBUTE_READONLY) && !(flags & DDL_READONLY)) return false;
  return true;
}

// LB_DIR: the names matching a device path with wildcards ("\home\ann\*.txt"), folders as
// "[name]"; the index of the last one added.
LRESULT ListFiles(ListBox& lb, UINT flags, LPCWSTR wildcard) {
  if (!wildcard || !wildcard[0]) return LB_ERR;
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(wildcard, &fd);
  if (find == INVALID_HANDLE_VALUE) return LB_ERR;
  LRESULT last = LB_ERR;
  do {
    // In a do loop, continue goes on to the condition, so FindNextFileW still advances to the next
    // entry.
    if ((flags & DDL_EXCLUSIVE) && (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(flags & DDL_DIRECTORY)) continue;
    if (!DirWants(flags, fd.dwFileAttributes)) continue;
    std::u16string name = reinterpret_cast<const char16_t*>(fd.cFileName);
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) name = u"[" + name + u"]";
    int at;
    try {
      at = lb.items->add(std::move(name));
    } catch (const std::bad_alloc&) {
      // Leaves the loop instead of returning: the find handle must be closed, and the names
      // already added stay and have to be shown.
      last = LB_ERRSPACE;
      break;
    }
    if (at >= 0) last = at;
  } while (FindNextFileW(find, &fd));
  FindClose(find);
  UpdateScroll(lb);
  Repaint(lb);
  return last;
}

LRESULT ListMessage(ListBox& lb, UINT msg, WPARAM wParam, LPARAM lParam) {
  ListItems& items = *lb.items;
  // The signed cast keeps a -1 passed in wParam as -1, which the index checks and searches below
  // have to see.
  int index = static_cast<int>(static_cast<INT_PTR>(wParam));
  switch (msg) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      // An owner-drawn list without LBS_HASSTRINGS stores no text: lParam is then the
      // application's own value, kept as item data and handed back in WM_DRAWITEM. Zero is a valid
      // value there but an error for a string.
      bool hasStrings = !(lb.style & LBS_OWNERDRAWFIXED) || (lb.style & LBS_HASSTRINGS);
      if (hasStrings && !lParam) return LB_ERR;
      int at;
      try {
        std::u16string text = hasStrings ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string();
        at = msg == LB_ADDSTRING ? items.add(std::move(text)) : items.insert(index, std::move(text));
      } catch (const std::bad_alloc&) {
        return LB_ERRSPACE;
      }
      if (at < 0) return LB_ERR;
      if (!hasStrings) items.at(at).data = lParam;
      UpdateScroll(lb);
      Repaint(lb);
      return at;
    }
    case LB_DELETESTRING: {
      int left = items.remove(index);
      if (left < 0) return LB_ERR;
      // The list got shorter, so the old top may leave empty rows: with 5 visible, going from 12
      // items to 11 lowers the limit from 7 to 6.
      items.setTop(std::min(items.top(), MaxTop(lb)));
      UpdateScroll(lb);
      Repaint(lb);
      return left;
    }
    case LB_RESETCONTENT:
      items.clear();
      UpdateScroll(lb);
      Repaint(lb);
      return 0;
    case LB_GETCOUNT:
      return items.count();
    case LB_GETTEXT:
      if (!items.valid(index)) return LB_ERR;
      return CopyText(items.at(index).text, reinterpret_cast<WCHAR*>(lParam));
    case LB_GETTEXTLEN:
      return items.valid(index) ? static_cast<LRESULT>(items.at(index).text.size()) : LB_ERR;
    case LB_SETITEMDATA:
      if (!items.valid(index)) return LB_ERR;
      items.at(index).data = lParam;
      return TRUE;
    case LB_GETITEMDATA:
      return items.valid(index) ? items.at(index).data : LB_ERR;
    case LB_GETCURSEL:
      if (Multi(lb)) return items.caret();  // the item with the focus rectangle
      return items.selection() < 0 ? LB_ERR : items.selection();
    case LB_SETCURSEL: {
      if (Multi(lb)) return LB_ERR;
      bool ok = items.setSelection(index);
      if (ok && index >= 0) EnsureVisible(lb, index);
      Repaint(lb);
      // An index of -1 returns LB_ERR even when the call succeeded in clearing the selection, as
      // in Windows. The parent gets no notification for changes made by message.
      return (ok && index >= 0) ? index : LB_ERR;
    }
    case LB_GETSEL:
      if (!items.valid(index)) return LB_ERR;
      return Shows(lb, index) ? 1 : 0;
    case LB_SETSEL: {
      // wParam: select or not; lParam: the item, -1 for all of them.
      int i = static_cast<int>(lParam);
      if (!Multi(lb) || (i != -1 && !items.valid(i))) return LB_ERR;
      if (i == -1) SelectRange(lb, 0, items.count() - 1, wParam != 0);
      else items.setSelected(i, wParam != 0);
      Repaint(lb);
      return 0;
    }
    case LB_SELITEMRANGE: {
      if (!Multi(lb)) return LB_ERR;
      // Both ends are 16-bit here; LB_SELITEMRANGEEX takes full integers for longer lists.
      int first = LOWORD(lParam), last = HIWORD(lParam);
      if (items.count() == 0) return LB_ERR;
      SelectRange(lb, first, last, wParam != 0);
      Repaint(lb);
      return 0;
    }
    case LB_SELITEMRANGEEX: {
      // first <= last selects the range; first > last takes it out of the selection.
      if (!Multi(lb) || items.count() == 0) return LB_ERR;
      int first = static_cast<int>(wParam), last = static_cast<int>(lParam);
      if (first < 0 || last < 0) return LB_ERR;
      SelectRange(lb, first, last, first <= last);
      Repaint(lb);
      return 0;
    }
    case LB_GETSELCOUNT:
      return Multi(lb) ? items.selectedCount() : LB_ERR;
    case LB_GETSELITEMS: {
      if (!Multi(lb)) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lParam);
      int room = static_cast<int>(wParam), n = 0;
      if (!out && room > 0) return LB_ERR;
      for (int i = 0; i < items.count() && n < room; ++i)
        if (items.selected(i)) out[n++] = i;
      return n;
    }
    case LB_GETCARETINDEX:
      return items.caret();
    case LB_SETCARETINDEX:
      if (!items.valid(index)) return LB_ERR;
      items.setCaret(index);
      EnsureVisible(lb, index);
      Repaint(lb);
      return 0;
    case LB_GETANCHORINDEX:
      return items.anchor();
    case LB_SETANCHORINDEX:
      if (!items.valid(index)) return LB_ERR;
      items.setAnchor(index);
      return 0;
    case LB_ITEMFROMPOINT: {
      // The nearest item in the low word; the high word is 1 when the point is outside the client area.
      if (items.count() == 0) return LB_ERR;
      RECT c;
      GetClientRect(lb.hwnd, &c);
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      bool outside = !PtInRect(&c, p);
      // Row -1 stands for a point above the client area and leads to the item before the top one.
      // The clamp below turns that, or a point under the last item, into an existing index.
      int row = p.y < 0 ? -1 : p.y / RowH(lb);
      int i = std::clamp(items.top() + row, 0, items.count() - 1);
      return MAKELRESULT(static_cast<WORD>(i), outside ? 1 : 0);
    }
    case LB_DIR:
      return ListFiles(lb, static_cast<UINT>(wParam), reinterpret_cast<LPCWSTR>(lParam));
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT: {
      if (!lParam) return LB_ERR;
      int i = items.find(reinterpret_cast<LPCWSTR>(lParam), index, msg == LB_FINDSTRINGEXACT);
      return i < 0 ? LB_ERR : i;
    }
    case LB_SELECTSTRING: {
      if (!lParam) return LB_ERR;
      int i = items.find(reinterpret_cast<LPCWSTR>(lParam), index, false);
      if (i < 0) return LB_ERR;
      items.setSelection(i);
      EnsureVisible(lb, i);
      Repaint(lb);
      return i;
    }
    case LB_GETTOPINDEX:
      return items.top();
    case LB_SETTOPINDEX:
      // Index 0 is accepted in an empty list, although no item has it.
      if (!items.valid(index) && !(index == 0 && items.count() == 0)) return LB_ERR;
      SetTop(lb, index);
      return 0;
    case LB_GETITEMRECT: {
      if (!items.valid(index) || !lParam) return LB_ERR;
      RECT c;
      GetClientRect(lb.hwnd, &c);
      // The rectangle may lie outside the client area: with top 3 and rows of 18, item 1 gives y =
      // -36.
      int h = RowH(lb), y = (index - items.top()) * h;
      *reinterpret_cast<RECT*>(lParam) = RECT{c.left, y, c.right, y + h};
      return 1;
    }
    case LB_GETITEMHEIGHT:
      return RowH(lb);
    case LB_SETITEMHEIGHT: {
      int h = LOWORD(lParam);
      if (h <= 0 || h > 255) return LB_ERR;
      lb.itemH = h;
      UpdateScroll(lb);
      Repaint(lb);
      return 0;
    }
    default:
      return LB_ERR;
  }
}

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto lb = std::make_unique<ListBox>();
    lb->hwnd = hwnd;
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    lb->style = cs ? static_cast<DWORD>(cs->style) : 0;
    lb->own.setSorted((lb->style & LBS_SORT) != 0);
    // From here the window owns the state, until WM_NCDESTROY deletes it.
    SetWindowState(hwnd, lb.release());
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  ListBox* lb = Get(hwnd);
  // Messages that come before WM_NCCREATE or after the state is cleared get default handling.
  if (!lb) return DefWindowProcW(hwnd, msg, wParam, lParam);
  if (msg >= LB_ADDSTRING && msg <= LB_ITEMFROMPOINT) return ListMessage(*lb, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE:
      UpdateScroll(*lb);
      return 0;
    case WM_NCDESTROY:
      // Order matters: ReleaseCapture sends WM_CAPTURECHANGED to this window, which still needs
      // the state. The pointer is then cleared before the delete, so a later message finds null
      // and not freed memory.
      if (GetCapture() == hwnd) ReleaseCapture();
      SetWindowState(hwnd, nullptr);
      delete lb;
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_PAINT:
      Paint(*lb);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      // A taller window shows more rows, so the top may have to move back to keep the last page
      // full.
      lb->items->setTop(std::min(lb->items->top(), MaxTop(*lb)));
      UpdateScroll(*lb);
      Repaint(*lb);
      return 0;
    case WM_SETFONT:
      lb->font = reinterpret_cast<HFONT>(wParam);
      UpdateScroll(*lb);
      if (LOWORD(lParam)) Repaint(*lb);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(lb->font);
    case WM_SETREDRAW:
      lb->redraw = wParam != 0;
      if (lb->redraw) {
        UpdateScroll(*lb);
        Repaint(*lb);
      }
      return 0;
    case WM_ENABLE:
      Repaint(*lb);
      return 0;
    case WM_SETFOCUS:
      lb->focused = true;
      Repaint(*lb);
      Notify(*lb, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      lb->focused = false;
      Repaint(*lb);
      Notify(*lb, LBN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE:
      // Makes a dialog pass arrow keys and characters to the list instead of using them to move
      // between controls.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
      OnKey(*lb, static_cast<UINT>(wParam));
      return 0;
    case WM_CHAR:
      OnChar(*lb, static_cast<char16_t>(wParam));
      return 0;
    case WM_VSCROLL:
      OnVScroll(*lb, LOWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL: {
      int delta = GET_WHEEL_DELTA_WPARAM(wParam);
      // A full notch of 120 moves three rows. A smaller delta such as 40 divides to 0, and the
      // next line makes it one row so that fine wheels still scroll. A positive delta moves toward
      // the first item.
      int lines = delta / WHEEL_DELTA * 3;
      if (lines == 0) lines = delta > 0 ? 1 : -1;
      SetTop(*lb, lb->items->top() - lines);
      return 0;
    }
    case WM_MOUSEACTIVATE:
      // Lets the user tap the dropped list without taking activation from the window that holds
      // the combo box.
      if (lb->combo) return MA_NOACTIVATE;
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      return OnPointer(*lb, msg, wParam, lParam);
    case WM_CAPTURECHANGED:
      lb->tracking = false;
      // A dropped list that lost the stylus to another window cannot see taps elsewhere: close.
      if (lb->combo && reinterpret_cast<HWND>(lParam) != hwnd) PostMessageW(lb->combo, CBP_CLOSEUP, 1, reinterpret_cast<LPARAM>(hwnd));
      return 0;
    case LBP_ATTACH:
      // The pointer is borrowed, not owned: the attached items must outlive their use here, or be
      // detached first with a null lParam, which returns to the list's own.
      lb->items = lParam ? reinterpret_cast<ListItems*>(lParam) : &lb->own;
      UpdateScroll(*lb);
      Repaint(*lb);
      return 0;
    case LBP_DROPDOWN:
      lb->combo = reinterpret_cast<HWND>(lParam);
      return 0;
    case LBP_REFRESH:
      // The steps build on each other. With 12 items, 5 visible and item 10 chosen, top becomes
      // 10, the next line limits it to 7, and item 10 is in view in rows 7 to 11.
      if (wParam == 2) lb->items->setTop(std::max(0, lb->items->selection()));  // just dropped: choice on top
      lb->items->setTop(std::min(lb->items->top(), MaxTop(*lb)));
      if (wParam) EnsureVisible(*lb, lb->items->selection());
      UpdateScroll(*lb);
      Repaint(*lb);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int ListItemHeight(HFONT font) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font ? font : st::UiFont());
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // If the metrics cannot be read, tm stays zero and a default text height is used. The padding
  // and the minimum below keep rows tall enough to tap even with a tiny font.
  int text = tm.tmHeight > 0 ? static_cast<int>(tm.tmHeight) : st::Px(13);
  return std::max(text + st::Px(5), st::Px(18));
}

void RegisterListBoxClass() {
  WNDCLASSW wc{};
  // CS_DBLCLKS is not set, and Windows sends WM_LBUTTONDBLCLK only to classes that have it, so
  // double taps depend on the time and distance test in OnPointer.
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = ListBoxProc;
  wc.cbWndExtra = kStateBytes;
  wc.lpszClassName = u"listbox";
  RegisterClassW(&wc);
}

}  // namespace plat::controls
