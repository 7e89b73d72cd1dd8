// Pop-up menus on screen: the pop-up window, the modal tracking loop (stylus, keys,
// mnemonics, cascading submenus) and TrackPopupMenuEx.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "controls/menu_internal.h"
#include "controls/menu_style.h"
#include "kernel/strings.h"
#include "user/messages.h"
#include "user/paint.h"
#include "user/window.h"
#include "user/wm_internal.h"

namespace plat::menus {
namespace st = plat::controls::style;

// Runs a pop-up menu modally and reports the command picked. TrackPopupMenuEx checks its handles
// and turns its arguments into a TrackRequest; Track then publishes a Tracker through g_tracker,
// opens the first Level and pumps messages until done is set. Pointer input goes to OnPointer and
// keys go to OnKey and OnChar, which move the highlight, open or close submenus, or end the run
// through Choose and Dismiss. Measure lays a level out when it opens, and Paint and ItemAt both
// work from those rectangles. The window class has to be registered before a menu can open.
constexpr char16_t kPopupClass[] = u"menupopup";

int ItemHeight() { return st::Px(22); }
int SeparatorHeight() { return st::Px(7); }

namespace {

// One open pop-up with the geometry Measure gave it. The rectangles run parallel to Menu::items,
// separators included, so one index serves both; -1 in hot or openSub means no item.
struct Level {
  HMENU menu = nullptr;
  HWND hwnd = nullptr;
  RECT rc{};                  // screen
  std::vector<RECT> items;    // client rects, one per item
  int hot = -1;               // highlighted item
  int openSub = -1;           // item whose submenu is the next level
  int labelRight = 0;         // x where the key names end
  int keysLeft = 0;           // x where every key name starts: one column, as a reader scans it
  bool checks = false;        // leaves room for check marks
};

// The first level is the menu asked for, and each later one is the submenu of the item in openSub
// of the level before it. OpenLevel appends to the vector and may move its elements, so a Level
// reference must not be used after that call.
struct Tracker {
  TrackRequest req;
  std::vector<Level> levels;
  bool done = false;
  UINT chosen = 0;
  bool dismissedByPress = false;
  POINT pressAt{};
  bool armed = true;          // false while the press that opened the menu is still down
  int pressLevel = -1;        // level under the current press; its release chooses only there
  bool dragged = false;       //   unless the stylus was dragged onto another level
  POINT openedAt{};
};
// Points at a local of Track, so it has to be null again before Track returns.
Tracker* g_tracker = nullptr;

// Only the first tab splits: "Copy\tCtrl+C" gives "Copy" and "Ctrl+C". With no tab, substr runs to
// the end and the whole text is the label.
void SplitLabel(const std::u16string& text, std::u16string& label, std::u16string& keys) {
  size_t tab = text.find(u'\t');
  label = text.substr(0, tab);
  keys = tab == std::u16string::npos ? std::u16string() : text.substr(tab + 1);
}

// Greyed and disabled items fail this test but pass Highlightable: they can be highlighted, yet
// Choose turns them down and the menu stays open.
bool Selectable(const Item& item) { return !(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }
bool Highlightable(const Item& item) { return !(item.flags & MF_SEPARATOR); }

// An owner window has to be top-level, so this climbs out of child windows. Null in gives null
// out.
HWND TopLevelOf(HWND h) {
  while (h && (GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) h = GetParent(h);
  return h;
}

// Measures the menu and fills the item rectangles; returns the window size.
SIZE Measure(Level& lv) {
  Menu* m = Lookup(lv.menu);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, st::UiFont());
  int labelW = 0, keysW = 0;
  bool subs = false;
  lv.checks = false;
  for (const Item& item : m->items) {
    if (item.flags & MF_SEPARATOR) continue;
    std::u16string label, keys;
    SplitLabel(item.text, label, keys);
    labelW = std::max<int>(labelW, st::TextSize(dc, label.c_str(), static_cast<int>(label.size())).cx);
    if (!keys.empty())
      keysW = std::max<int>(keysW, st::TextSize(dc, keys.c_str(), static_cast<int>(keys.size())).cx);
    if (item.flags & MF_POPUP) subs = true;
    if (item.flags & MF_CHECKED) lv.checks = true;
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  int border = st::Px(1);
  int padL = st::Px(lv.checks ? 22 : 10), padR = st::Px(10);
  int arrowW = subs ? st::Px(14) : 0;
  int gap = keysW ? st::Px(20) : 0;
  // At 96 DPI, a 60 pixel label and a 30 pixel key name without arrows or checks give 2 + 10 + 60
  // + 20 + 30 + 0 + 10 = 132. Then labelRight is 121 and keysLeft is 91, which is 20 past the
  // label's end at 71.
  int width = border * 2 + padL + labelW + gap + keysW + arrowW + padR;
  width = std::max(width, st::Px(80));
  lv.labelRight = width - border - padR - arrowW;
  lv.keysLeft = lv.labelRight - keysW;
  lv.items.clear();
  int y = border + st::Px(1);
  // Separators get a rectangle too, which keeps the indices in step with the menu. At 96 DPI,
  // item, separator, item start at 2, 24 and 31 and end at 53, so the window is 55 high.
  for (const Item& item : m->items) {
    int h = (item.flags & MF_SEPARATOR) ? SeparatorHeight() : ItemHeight();
    lv.items.push_back(RECT{border, y, width - border, y + h});
    y += h;
  }
  return SIZE{width, y + st::Px(1) + border};
}

int ItemAt(const Level& lv, POINT screen) {
  if (!PtInRect(&lv.rc, screen)) return -1;
  POINT c{screen.x - lv.rc.left, screen.y - lv.rc.top};
  for (size_t i = 0; i < lv.items.size(); ++i)
    if (PtInRect(&lv.items[i], c)) return static_cast<int>(i);
  return -1;
}

// No erase is asked for because Paint fills the whole client area itself.
void Invalidate(Level& lv) {
  if (lv.hwnd) InvalidateRect(lv.hwnd, nullptr, FALSE);
}

bool OpenLevel(Tracker& t, HMENU menu, POINT at, bool above, const RECT* besideItem) {
  Menu* m = Lookup(menu);
  if (!m || m->items.empty()) return false;
  // Lets the owner update the menu before it is measured. The low word of lParam is the position
  // of the item that opens it, so OpenSubmenu must set openSub before it calls here; the first
  // level passes 0.
  if (t.req.owner)
    SendMessageW(t.req.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                 MAKELPARAM(t.levels.empty() ? 0 : t.levels.back().openSub, 0));
  m = Lookup(menu);  // the owner may have changed it
  if (!m || m->items.empty()) return false;
  Level lv;
  lv.menu = menu;
  SIZE sz = Measure(lv);
  // Kept between the top bar and the menu bar when it fits there, else on the screen.
  int sw = GetSystemMetrics(SM_CXSCREEN);
  RECT wa = plat::user::WorkArea();
  int top = wa.top, bottom = wa.bottom - plat::user::MenuBarHeight();
  if (sz.cy > bottom - top) {
    top = 0;
    bottom = GetSystemMetrics(SM_CYSCREEN);
  }
  int x = at.x, y = above ? at.y - sz.cy : at.y;
  if (besideItem) {  // a submenu: to the right of its item, or to the left when it does not fit
    x = besideItem->right - st::Px(2);
    y = besideItem->top - st::Px(2);
    // On a 240 pixel wide screen, a parent from 100 to 200 and a submenu 80 wide give 198 + 80 =
    // 278, which is too far, so x becomes 100 - 80 + 2 = 22. The 2 pixel overlap stays on either
    // side.
    if (x + sz.cx > sw) x = besideItem->left - sz.cx + st::Px(2);
    if (x < 0) x = sw - sz.cx;  // fits on neither side: against the screen's right edge
  } else {
    if (x + sz.cx > sw) x = sw - sz.cx;
    // A menu that would run past the bottom flips above its point if there is room, and otherwise
    // rests on the bottom edge. Submenus do not flip vertically; the clamp below moves them up.
    if (!above && y + sz.cy > bottom) y = (at.y - sz.cy >= top) ? at.y - sz.cy : bottom - sz.cy;
  }
  x = std::clamp(x, 0, std::max(0, sw - static_cast<int>(sz.cx)));
  // The inner max keeps the bounds in order, as std::clamp requires, when the menu is taller than
  // the space. Such a menu starts at the top.
  y = std::clamp(y, top, std::max(top, bottom - static_cast<int>(sz.cy)));
  lv.rc = RECT{x, y, x + sz.cx, y + sz.cy};
  t.levels.push_back(std::move(lv));
  Level& placed = t.levels.back();
  HWND owner = TopLevelOf(t.req.owner);
  placed.hwnd = CreateWindowExW(WS_EX_TOPMOST, kPopupClass, u"", WS_POPUP, x, y, sz.cx, sz.cy, owner, nullptr,
                                nullptr, nullptr);
  if (!placed.hwnd) {
    t.levels.pop_back();
    return false;
  }
  // Shown without activation, so the active window stays as it was. UpdateWindow paints at once,
  // and Paint can find the level because its hwnd is already stored.
  ShowWindow(placed.hwnd, SW_SHOWNOACTIVATE);
  UpdateWindow(placed.hwnd);
  return true;
}

// Closes from the deepest level up until keep levels are left; 0 closes the whole menu. The level
// that becomes the last loses its openSub mark, as nothing is open beside it any more.
void CloseLevelsAbove(Tracker& t, size_t keep) {
  while (t.levels.size() > keep) {
    if (t.levels.back().hwnd) DestroyWindow(t.levels.back().hwnd);
    t.levels.pop_back();
  }
  if (!t.levels.empty()) {
    t.levels.back().openSub = -1;
    Invalidate(t.levels.back());
  }
}

void OpenSubmenu(Tracker& t, size_t level, int index) {
  Level& lv = t.levels[level];
  // openSub alone does not prove that the submenu is open, because it stays set when OpenLevel
  // fails. The level count is checked too, so a later call tries again.
  if (lv.openSub == index && t.levels.size() > level + 1) return;
  CloseLevelsAbove(t, level + 1);
  Menu* m = Lookup(lv.menu);
  if (!m || index < 0 || static_cast<size_t>(index) >= m->items.size()) return;
  const Item& item = m->items[static_cast<size_t>(index)];
  if (!(item.flags & MF_POPUP) || !Selectable(item)) return;
  RECT r = lv.items[static_cast<size_t>(index)];
  // Item rectangles are in client coordinates and placement needs screen ones. The sides are then
  // widened to the window's edges, so the submenu overlaps the parent window and not just the
  // item.
  OffsetRect(&r, lv.rc.left, lv.rc.top);
  r.left = lv.rc.left;
  r.right = lv.rc.right;
  lv.openSub = index;
  Invalidate(lv);
  // Copied out first, since OpenLevel sends a message to the owner, which may change the items.
  HMENU sub = item.sub;
  OpenLevel(t, sub, POINT{r.right, r.top}, false, &r);
}

// Ends tracking; the wake-up matters when another loop dispatched the input that ended it.
void Finish(Tracker& t) {
  // Posted on the first call only; done is tested before it is set.
  if (!t.done && !t.levels.empty()) PostMessageW(t.levels.front().hwnd, WM_NULL, 0, 0);
  t.done = true;
}

void Choose(Tracker& t, size_t level, int index) {
  Menu* m = Lookup(t.levels[level].menu);
  if (!m || index < 0 || static_cast<size_t>(index) >= m->items.size()) return;
  const Item& item = m->items[static_cast<size_t>(index)];
  if (!Selectable(item)) return;
  if (item.flags & MF_POPUP) {
    OpenSubmenu(t, level, index);
    // The submenu may have failed to open, so its level is looked for before use. Its first item
    // that is not a separator is highlighted, which lets the arrow keys go on from there; pointer
    // input calls OpenSubmenu directly and gets no such highlight.
    if (t.levels.size() > level + 1) {
      Level& next = t.levels[level + 1];
      Menu* nm = Lookup(next.menu);
      for (size_t i = 0; nm && i < nm->items.size(); ++i)
        if (Highlightable(nm->items[i])) {
          next.hot = static_cast<int>(i);
          break;
        }
      Invalidate(next);
    }
    return;
  }
  t.chosen = item.id;
  Finish(t);
}

void Dismiss(Tracker& t) {
  t.chosen = 0;
  Finish(t);
}

void SetHot(Level& lv, int index) {
  if (lv.hot != index) {
    lv.hot = index;
    Invalidate(lv);
  }
}

// Searched from the deepest level back, because a submenu overlaps its parent and lies on top of
// it.
int HitLevel(const Tracker& t, POINT p) {
  for (size_t i = t.levels.size(); i-- > 0;)
    if (PtInRect(&t.levels[i].rc, p)) return static_cast<int>(i);
  return -1;
}

void OnPointer(Tracker& t, UINT msg, WPARAM wParam, POINT p) {
  int li = HitLevel(t, p);
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      t.armed = true;
      t.pressLevel = li;
      t.dragged = false;
      // A press outside every level ends tracking, and its place is kept for the caller.
      if (li < 0) {
        t.dismissedByPress = true;
        t.pressAt = p;
        Dismiss(t);
        return;
      }
      Level& lv = t.levels[static_cast<size_t>(li)];
      int item = ItemAt(lv, p);
      Menu* m = Lookup(lv.menu);
      // A press on another item, or on the border where ItemAt gives -1, closes the submenus
      // beyond this level. A press on the item whose submenu is open leaves them alone.
      if (static_cast<size_t>(li) + 1 < t.levels.size() && item != lv.openSub)
        CloseLevelsAbove(t, static_cast<size_t>(li) + 1);
      if (item >= 0 && m && Highlightable(m->items[static_cast<size_t>(item)])) {
        SetHot(t.levels[static_cast<size_t>(li)], item);
        if (m->items[static_cast<size_t>(item)].flags & MF_POPUP) OpenSubmenu(t, static_cast<size_t>(li), item);
      }
      return;
    }
    case WM_MOUSEMOVE: {
      // Moves without the button held do not change the highlight.
      if (!(wParam & MK_LBUTTON)) return;
      // The press that opened the menu begins to count as a drag once it is more than 6 pixels (at
      // 96 DPI) from where it started on either axis. Smaller jitter must not arm it, or lifting
      // the stylus could choose an item by accident.
      if (!t.armed && (std::abs(p.x - t.openedAt.x) > st::Px(6) || std::abs(p.y - t.openedAt.y) > st::Px(6)))
        t.armed = true;
      if (!t.armed || li < 0) return;
      // pressLevel is -1 for the press that opened the menu, so sliding from it onto the first
      // level counts as a drag and the release can choose there.
      if (li != t.pressLevel) t.dragged = true;
      Level& lv = t.levels[static_cast<size_t>(li)];
      int item = ItemAt(lv, p);
      Menu* m = Lookup(lv.menu);
      if (item >= 0 && m && Highlightable(m->items[static_cast<size_t>(item)])) {
        SetHot(lv, item);
        if (m->items[static_cast<size_t>(item)].flags & MF_POPUP) OpenSubmenu(t, static_cast<size_t>(li), item);
        else if (static_cast<size_t>(li) + 1 < t.levels.size()) CloseLevelsAbove(t, static_cast<size_t>(li) + 1);
      } else {
        SetHot(lv, -1);
      }
      return;
    }
    case WM_LBUTTONUP: {
      if (!t.armed) {
        t.armed = true;  // the press that opened the menu is over
        return;
      }
      if (li < 0 || (li != t.pressLevel && !t.dragged)) return;  // e.g. a submenu that opened under it
      Level& lv = t.levels[static_cast<size_t>(li)];
      int item = ItemAt(lv, p);
      Menu* m = Lookup(lv.menu);
      // Submenu items are left out because the press or the drag has already opened them.
      if (item >= 0 && m && !(m->items[static_cast<size_t>(item)].flags & MF_POPUP))
        Choose(t, static_cast<size_t>(li), item);
      return;
    }
    default:
      return;
  }
}

void MoveHot(Tracker& t, int dir) {
  Level& lv = t.levels.back();
  Menu* m = Lookup(lv.menu);
  if (!m || m->items.empty()) return;
  int n = static_cast<int>(m->items.size());
  int i = lv.hot;
  // Wraps at both ends: with 4 items, down from 3 gives (3 + 1 + 4) % 4 = 0 and up from 0 gives 3.
  // Adding n keeps the remainder from going negative. At most n steps are taken, so a menu of
  // nothing but separators cannot loop forever.
  for (int k = 0; k < n; ++k) {
    i = (i < 0) ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
    if (Highlightable(m->items[static_cast<size_t>(i)])) break;
  }
  SetHot(lv, i);
}

// Keys act on the deepest open level.
void OnKey(Tracker& t, UINT vk) {
  Level& lv = t.levels.back();
  size_t level = t.levels.size() - 1;
  switch (vk) {
    case VK_ESCAPE:
    case VK_LEFT:
      // Escape and Left step back one submenu at a time. On the first level Escape dismisses the
      // menu and Left does nothing.
      if (t.levels.size() > 1) CloseLevelsAbove(t, t.levels.size() - 1);
      else if (vk == VK_ESCAPE) Dismiss(t);
      return;
    case VK_UP:
      MoveHot(t, -1);
      return;
    case VK_DOWN:
      MoveHot(t, +1);
      return;
    case VK_HOME:
      // With no highlight, MoveHot starts from the end that its direction implies: the first item
      // for +1, the last for -1.
      lv.hot = -1;
      MoveHot(t, +1);
      return;
    case VK_END:
      lv.hot = -1;
      MoveHot(t, -1);
      return;
    case VK_RIGHT: {
      Menu* m = Lookup(lv.menu);
      if (m && lv.hot >= 0 && (m->items[static_cast<size_t>(lv.hot)].flags & MF_POPUP)) Choose(t, level, lv.hot);
      return;
    }
    case VK_RETURN:
    case VK_SPACE:
      if (lv.hot >= 0) Choose(t, level, lv.hot);
      return;
    default:
      return;
  }
}

// Gives the character after the first single '&', or 0 if there is none. "Fish && &Chips" gives
// 'C', since "&&" is a literal ampersand; the search stops at the tab, so key names do not count.
char16_t MnemonicOf(const std::u16string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == u'\t') break;
    if (text[i] == u'&') {
      if (text[i + 1] == u'&') {
        ++i;
        continue;
      }
      return text[i + 1];
    }
  }
  return 0;
}

void OnChar(Tracker& t, char16_t ch) {
  Level& lv = t.levels.back();
  Menu* m = Lookup(lv.menu);
  // Control characters are dropped: Enter and Escape also arrive as WM_CHAR, after OnKey has
  // handled them.
  if (!m || ch < 0x20) return;
  std::vector<int> hits;
  for (size_t i = 0; i < m->items.size(); ++i)
    if (Highlightable(m->items[i]) &&
        plat::kernel::FoldCase(MnemonicOf(m->items[i].text)) == plat::kernel::FoldCase(ch))
      hits.push_back(static_cast<int>(i));
  if (hits.empty()) return;
  if (hits.size() == 1) {
    SetHot(lv, hits[0]);
    Choose(t, t.levels.size() - 1, hits[0]);
    return;
  }
  // Several share the key: step through them.
  auto next = std::upper_bound(hits.begin(), hits.end(), lv.hot);
  SetHot(lv, next == hits.end() ? hits[0] : *next);
}

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  Level* lv = nullptr;
  if (g_tracker)
    for (auto& l : g_tracker->levels)
      if (l.hwnd == hwnd) lv = &l;
  RECT client;
  GetClientRect(hwnd, &client);
  st::Fill(dc, client, st::kWhite);
  Menu* m = lv ? Lookup(lv->menu) : nullptr;
  // The counts differ if the menu was changed while open. The items are then not drawn, as the
  // measured rectangles no longer match them.
  if (m && lv->items.size() == m->items.size()) {
    HGDIOBJ old = SelectObject(dc, st::UiFont());
    int padL = st::Px(lv->checks ? 22 : 10);
    for (size_t i = 0; i < m->items.size(); ++i) {
      const Item& item = m->items[i];
      RECT r = lv->items[i];
      if (item.flags & MF_SEPARATOR) {
        st::HLine(dc, r.left + st::Px(4), r.right - st::Px(4), (r.top + r.bottom) / 2, st::kSeparator,
                  std::max(1, st::Px(1)));
        continue;
      }
      // The item whose submenu is open stays highlighted, so the path to the deepest level remains
      // visible.
      bool hot = static_cast<int>(i) == lv->hot || static_cast<int>(i) == lv->openSub;
      bool gray = item.flags & (MF_GRAYED | MF_DISABLED);
      if (hot) st::Fill(dc, r, st::kHighlight);
      COLORREF color = gray ? st::kGrayText : (hot ? st::kHighlightText : st::kText);
      std::u16string label, keys;
      SplitLabel(item.text, label, keys);
      RECT tr{r.left + padL, r.top, lv->labelRight, r.bottom};
      st::MnemonicText(dc, label.c_str(), static_cast<int>(label.size()), tr, DT_LEFT, color);
      if (!keys.empty()) {
        RECT kr{lv->keysLeft, r.top, lv->labelRight, r.bottom};
        st::MnemonicText(dc, keys.c_str(), static_cast<int>(keys.size()), kr, DT_LEFT, color);
      }
      if (item.flags & MF_POPUP)
        st::DrawArrow(dc, r.right - st::Px(10), (r.top + r.bottom) / 2, st::Px(4), st::Arrow::Right, color);
      if (item.flags & MF_CHECKED) {
        // At 96 DPI s is 4, and the mark runs from (-4, 0) through (-1, 2) to (4, -4) around its
        // centre, inside the 22 pixel margin that Measure left for it.
        int cx = r.left + st::Px(11), cy = (r.top + r.bottom) / 2, s = st::Px(4);
        HPEN pen = CreatePen(PS_SOLID, std::max(1, st::Px(2)), color);
        HGDIOBJ op = SelectObject(dc, pen);
        MoveToEx(dc, cx - s, cy, nullptr);
        LineTo(dc, cx - s / 3, cy + s * 2 / 3);
        LineTo(dc, cx + s, cy - s);
        SelectObject(dc, op);
        DeleteObject(pen);
      }
    }
    SelectObject(dc, old);
  }
  st::Frame(dc, client, st::kBorder, std::max(1, st::Px(1)));
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK PopupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    // Sent when the system wants modal states ended. The Tracker is only marked done here; Track
    // closes the windows.
    case WM_CANCELMODE:
      if (g_tracker) Dismiss(*g_tracker);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      // Also reached when a loop other than the tracker's dispatches the input.
      if (g_tracker && !g_tracker->done) {
        // The macros keep the sign: with the capture set, positions left of or above the window
        // are negative.
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &p);
        OnPointer(*g_tracker, msg, wParam, p);
      }
      return 0;
    case WM_KEYDOWN:
      if (g_tracker && !g_tracker->done) OnKey(*g_tracker, static_cast<UINT>(wParam));
      return 0;
    case WM_CHAR:
      if (g_tracker && !g_tracker->done) OnChar(*g_tracker, static_cast<char16_t>(wParam));
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

bool IsPointer(UINT m) {
  return m == WM_MOUSEMOVE || m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_LBUTTONDBLCLK ||
         m == WM_RBUTTONDOWN || m == WM_RBUTTONUP;
}

}  // namespace

bool Tracking() { return g_tracker != nullptr; }

TrackResult Track(const TrackRequest& request) {
  TrackResult result;
  // One menu at a time in the process; a nested call returns with shown false.
  if (g_tracker || !Lookup(request.menu)) return result;
  Tracker t;
  t.req = request;
  plat::user::StylusState stylus = plat::user::Stylus();
  // If the stylus is already down, that press opened the menu, and its release must not choose
  // whatever lies under it.
  t.armed = !stylus.down;
  t.openedAt = stylus.down ? stylus.pos : request.at;
  // Set before OpenLevel, because the first paint happens inside it and Paint finds its level
  // through this pointer.
  g_tracker = &t;
  if (!OpenLevel(t, request.menu, request.at, request.above, nullptr)) {
    g_tracker = nullptr;
    return result;
  }
  result.shown = true;
  // Capture brings presses outside the menu to the first level's window, where OnPointer finds no
  // level under them and dismisses.
  SetCapture(t.levels.front().hwnd);
  while (!t.done) {
    if (request.owner && !IsWindow(request.owner)) {
      Dismiss(t);
      break;
    }
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Not GetMessageW: a loop nested in a timer or a sent message may end tracking and take
      // every message itself, so the flag is looked at again after each wait.
      if (t.done) break;
      plat::user::PumpWait(-1);
      continue;
    }
    if (msg.message == WM_QUIT) {
      // Posted again so that the loop outside this one also sees the quit.
      PostQuitMessage(static_cast<int>(msg.wParam));
      Dismiss(t);
      break;
    }
    if (IsPointer(msg.message)) {
      bool mine = false;
      for (const auto& lv : t.levels) mine = mine || lv.hwnd == msg.hwnd;
      if (mine) {
        DispatchMessageW(&msg);
      } else {
        // Pointer input for other windows is used here and not dispatched, so those windows never
        // see the press that closes the menu.
        POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        if (msg.hwnd) ClientToScreen(msg.hwnd, &p);
        OnPointer(t, msg.message, msg.wParam, p);
      }
      continue;
    }
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
      // Posts the WM_CHAR that OnChar needs for mnemonics. The key itself is handled here and not
      // dispatched, because the pop-up was never activated.
      TranslateMessage(&msg);
      OnKey(t, static_cast<UINT>(msg.wParam));
      continue;
    }
    if (msg.message == WM_CHAR) {
      OnChar(t, static_cast<char16_t>(msg.wParam));
      continue;
    }
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) continue;  // key-ups, dead keys
    if (msg.message == WM_MOUSEWHEEL) continue;  // nothing scrolls under an open menu
    // Paints, timers and the rest still reach their windows while the menu is open.
    DispatchMessageW(&msg);
  }
  // Released only if it is still ours; another window may have taken the capture meanwhile.
  if (GetCapture() == t.levels.front().hwnd) ReleaseCapture();
  CloseLevelsAbove(t, 0);
  g_tracker = nullptr;
  result.chosen = t.chosen;
  result.dismissedByPress = t.dismissedByPress && !t.chosen;
  result.pressAt = t.pressAt;
  return result;
}

}  // namespace plat::menus

namespace plat::controls {
void RegisterMenuClasses() {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = plat::menus::PopupProc;
  wc.lpszClassName = plat::menus::kPopupClass;
  RegisterClassW(&wc);
  plat::menus::RegisterMenuBarClass();
}
}  // namespace plat::controls

BOOL WINAPI TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, LPTPMPARAMS lptpm) {
  (void)lptpm;
  if (!plat::menus::Lookup(hMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  if (!hwnd || !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (plat::menus::Tracking()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  plat::menus::TrackRequest req;
  req.menu = hMenu;
  req.owner = hwnd;
  req.at = POINT{x, y};
  req.above = (uFlags & TPM_BOTTOMALIGN) != 0;
  if (uFlags & (TPM_RIGHTALIGN | TPM_CENTERALIGN)) {
    // Needs the width: measure by opening at the point, then it is kept on screen anyway.
    plat::menus::Level probe;
    probe.menu = hMenu;
    SIZE sz = plat::menus::Measure(probe);
    // The point names the right edge or the middle, and Track wants the left edge: x = 200 with a
    // width of 132 becomes 68 or 134.
    req.at.x -= (uFlags & TPM_RIGHTALIGN) ? sz.cx : sz.cx / 2;
  }
  plat::menus::TrackResult r = plat::menus::Track(req);
  if (!r.shown) return FALSE;
  // With TPM_RETURNCMD the caller gets the id, and 0 covers both a dismissal and a menu that did
  // not open. Otherwise the command is posted, so it is handled after the menu has closed, and a
  // dismissal still returns TRUE.
  if (uFlags & TPM_RETURNCMD) return static_cast<BOOL>(r.chosen);
  if (r.chosen) PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(r.chosen, 0), 0);
  return TRUE;
}
