// The shell's menu bar: a strip along the bottom of the screen whose buttons drop their
// menus upward; a choice reaches the bar's parent as WM_COMMAND.
#include <windows.h>

#include <memory>

#include "controls/controls.h"
#include "controls/menu_internal.h"
#include "controls/menu_style.h"
#include "user/wm_internal.h"

namespace plat::menus {
namespace st = plat::controls::style;

namespace {

struct Bar {
  HWND parent = nullptr;
  std::vector<BarButton> buttons;
  std::vector<RECT> rects;  // client rects of the buttons, laid out on paint and hit test
  HMENU menu = nullptr;
  int pressed = -1;
};
// A bar window's record is set once CreateMenuBarWindow made it, cleared on WM_NCDESTROY.
Bar* BarOf(HWND h) { return controls::WindowState<Bar>(h); }

void Layout(HWND hwnd, Bar& bar) {
  RECT client;
  GetClientRect(hwnd, &client);
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, st::UiFont());
  bar.rects.clear();
  int x = 0;
  for (const auto& b : bar.buttons) {
    SIZE sz = st::TextSize(dc, b.label.c_str(), static_cast<int>(b.label.size()));
    int w = std::max<int>(sz.cx + st::Px(20), st::Px(52));
    bar.rects.push_back(RECT{x, client.top + st::Px(1), x + w, client.bottom});
    x += w + st::Px(1);
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
}

void Paint(HWND hwnd, Bar& bar) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  Layout(hwnd, bar);
  st::Fill(dc, client, st::kBar);
  st::HLine(dc, client.left, client.right, client.top, st::kBarLine, std::max(1, st::Px(1)));
  HGDIOBJ old = SelectObject(dc, st::UiFont());
  for (size_t i = 0; i < bar.buttons.size(); ++i) {
    const BarButton& b = bar.buttons[i];
    RECT r = bar.rects[i];
    bool down = static_cast<int>(i) == bar.pressed;
    if (down) st::Fill(dc, r, st::kBarPressed);
    COLORREF color = !b.enabled ? st::kGrayText : (down ? st::kHighlightText : st::kText);
    st::MnemonicText(dc, b.label.c_str(), static_cast<int>(b.label.size()), r, DT_CENTER, color);
    RECT div{r.right, r.top + st::Px(4), r.right + std::max(1, st::Px(1)), r.bottom - st::Px(4)};
    st::Fill(dc, div, st::kBarLine);
  }
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

int ButtonAt(HWND hwnd, Bar& bar, POINT client) {
  Layout(hwnd, bar);
  for (size_t i = 0; i < bar.rects.size(); ++i)
    if (PtInRect(&bar.rects[i], client)) return static_cast<int>(i);
  return -1;
}

void Press(HWND hwnd, int index) {
  while (index >= 0) {
    Bar* bar = BarOf(hwnd);
    if (!bar || static_cast<size_t>(index) >= bar->buttons.size()) return;
    const int opened = index;
    const BarButton b = bar->buttons[static_cast<size_t>(index)];
    if (!b.enabled) return;
    HWND parent = bar->parent;
    if (!b.menu) {
      PostMessageW(parent, WM_COMMAND, MAKEWPARAM(b.command, 0), 0);
      return;
    }
    bar->pressed = index;
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    RECT r = bar->rects[static_cast<size_t>(index)];
    POINT topLeft{r.left, 0};
    ClientToScreen(hwnd, &topLeft);
    TrackRequest req;
    req.menu = b.menu;
    req.owner = parent;
    req.at = topLeft;
    req.above = true;
    TrackResult res = Track(req);
    bar = BarOf(hwnd);  // the bar may be gone when the menu closes
    if (!bar) return;
    bar->pressed = -1;
    InvalidateRect(hwnd, nullptr, FALSE);
    index = -1;
    if (res.chosen) {
      PostMessageW(parent, WM_COMMAND, MAKEWPARAM(res.chosen, 0), 0);
    } else if (res.dismissedByPress) {
      // A tap on another button of the bar opens that one at once.
      POINT c = res.pressAt;
      ScreenToClient(hwnd, &c);
      RECT client;
      GetClientRect(hwnd, &client);
      int other = PtInRect(&client, c) ? ButtonAt(hwnd, *bar, c) : -1;
      if (other >= 0 && other != opened) index = other;
    }
  }
}

LRESULT CALLBACK BarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Bar* bar = BarOf(hwnd);
  switch (msg) {
    case WM_PAINT:
      if (bar) {
        Paint(hwnd, *bar);
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_LBUTTONDOWN:
      // The bar serves its parent and never keeps the activation (nor the focus) a tap gave it.
      if (bar && GetActiveWindow() == hwnd && IsWindow(bar->parent) && IsWindowEnabled(bar->parent))
        SetActiveWindow(bar->parent);
      bar = BarOf(hwnd);
      if (bar && !IsWindowEnabled(bar->parent)) {
        // A dialog or message box of the parent is up: its commands wait until it is closed.
        MessageBeep(0);
        return 0;
      }
      if (bar) {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int i = ButtonAt(hwnd, *bar, p);
        if (i >= 0) Press(hwnd, i);
      }
      return 0;
    case WM_NCDESTROY:
      if (Bar* dead = BarOf(hwnd)) {
        if (dead->menu) DestroyMenu(dead->menu);
        controls::SetWindowState(hwnd, nullptr);
        delete dead;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int MenuBarHeight() { return plat::user::MenuBarHeight(); }  // the window manager keeps room for it

bool MenuBarButtonRect(HWND hwnd, int index, RECT& screen) {
  Bar* bar = controls::WindowStateOfClass<Bar>(hwnd, BarProc);
  if (!bar || index < 0 || static_cast<size_t>(index) >= bar->buttons.size()) return false;
  Layout(hwnd, *bar);
  screen = bar->rects[static_cast<size_t>(index)];
  POINT a{screen.left, screen.top}, b{screen.right, screen.bottom};
  ClientToScreen(hwnd, &a);
  ClientToScreen(hwnd, &b);
  screen = RECT{a.x, a.y, b.x, b.y};
  return true;
}

void RegisterMenuBarClass() {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = BarProc;
  wc.cbWndExtra = controls::kStateBytes;
  wc.lpszClassName = kMenuBarClass;
  RegisterClassW(&wc);
}

HWND CreateMenuBarWindow(HWND parent, std::vector<BarButton> buttons, HMENU barMenu) {
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  int h = MenuBarHeight();
  HWND hwnd = CreateWindowExW(0, kMenuBarClass, u"", WS_POPUP, 0, sh - h, sw, h, parent, nullptr, nullptr, nullptr);
  if (!hwnd) return nullptr;
  auto bar = std::make_unique<Bar>();
  bar->parent = parent;
  bar->buttons = std::move(buttons);
  bar->menu = barMenu;
  controls::SetWindowState(hwnd, bar.release());
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  return hwnd;
}

}  // namespace plat::menus
