// Default window processing, keyboard accelerators and the start of the window system.
#include <algorithm>
#include <cstring>

#include <poll.h>

#include "controls/controls.h"
#include "display/display.h"
#include "user/loop.h"
#include "gdi/gdi_internal.h"
#include "user/start.h"
#include "kernel/resources.h"
#include "user/wm.h"

namespace plat::user {

bool SendCaptionOk(HWND hwnd) {
  return PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0) != 0;
}

HBRUSH ClassBrush(Window* w) {
  HBRUSH b = w->cls->background;
  uintptr_t v = reinterpret_cast<uintptr_t>(b);
  if (v > 0 && v <= COLOR_STATICTEXT + 1) return GetSysColorBrush(static_cast<int>(v - 1));  // (COLOR_x + 1)
  return b;
}

void DialogClassRegister();  // dialogs/dialog.cpp

void StartPlatform() {
  static bool started = false;
  if (started) return;
  started = true;
  controls::RegisterEditClass();
  controls::RegisterStaticClass();
  controls::RegisterButtonClass();
  controls::RegisterListBoxClass();
  controls::RegisterComboBoxClass();
  controls::RegisterMenuClasses();
  DialogClassRegister();
  ScreenSurface();
  // The screen's input is read wherever the program waits, also in loops that wait on their own.
  if (display::Backend* b = display::Current(); b && b->EventFd() >= 0) loop::Watch(b->EventFd(), POLLIN, [](short) {});
}

void StartWithModule(const void* res, size_t size, int dpi) {
  resources::RegisterModule(res, size);
  NoteModuleBytes(res, size);
  gdi::SetDpi(dpi);
  StartPlatform();
}

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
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
      if ((w->style & WS_CAPTION) == WS_CAPTION) InvalidateNonClient(hwnd);
      if (w->hwnd == MainWindow()) TopBarChanged();
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPWSTR>(lParam);
      if (!out || wParam == 0) return 0;
      size_t n = std::min<size_t>(w->text.size(), wParam - 1);
      std::copy_n(w->text.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_PAINT: {
      PAINTSTRUCT ps;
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
        POINT o = ClientOrigin(w);
        if (w->parent)
          if (Window* p = Find(w->parent)) {
            POINT po = ClientOrigin(p);
            o.x -= po.x, o.y -= po.y;
          }
        Call(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(o.x), static_cast<WORD>(o.y)));
      }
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
        if (f != hwnd && !IsChild(hwnd, f)) SetFocus(hwnd);
      }
      return 0;
    case WM_MOUSEWHEEL:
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
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits are the system's own.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hwnd, WM_CLOSE, 0, 0);
      return 0;
  }
  return 0;
}

// --- accelerators ---

namespace {
struct AccelTable {
  uint32_t magic = 0x41434345;  // "ACCE": tells a live table from a stray pointer
  std::vector<ACCEL> rows;
};
// Never destroyed: tables loaded from resources live until the process ends, and stay
// reachable for the leak checker after static destructors have run.
std::vector<AccelTable*>& Tables() {
  static auto* t = new std::vector<AccelTable*>;
  return *t;
}
AccelTable* TableOf(HACCEL h) {
  auto* t = reinterpret_cast<AccelTable*>(h);
  auto& all = Tables();
  return std::find(all.begin(), all.end(), t) != all.end() ? t : nullptr;
}
}  // namespace

namespace plat::user {
HACCEL LastAcceleratorTable() { return Tables().empty() ? nullptr : reinterpret_cast<HACCEL>(Tables().back()); }
}  // namespace plat::user

HACCEL WINAPI LoadAcceleratorsW(HINSTANCE, LPCWSTR name) {
  resources::Id type;
  type.isNumber = true;
  type.number = 9;  // RT_ACCELERATOR
  auto data = resources::Find(type, resources::IdFrom(name));
  if (!data || data->size() < 8) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto* t = new AccelTable;
  for (size_t off = 0; off + 8 <= data->size(); off += 8) {
    const uint8_t* p = data->data() + off;
    uint16_t flags = static_cast<uint16_t>(p[0] | (p[1] << 8));
    ACCEL a{};
    a.fVirt = static_cast<BYTE>(flags & 0x7F);
    a.key = static_cast<WORD>(p[2] | (p[3] << 8));
    a.cmd = static_cast<WORD>(p[4] | (p[5] << 8));
    t->rows.push_back(a);
    if (flags & 0x80) break;  // the last row
  }
  Tables().push_back(t);
  return reinterpret_cast<HACCEL>(t);
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL h) {
  AccelTable* t = TableOf(h);
  if (!t) return FALSE;
  auto& all = Tables();
  all.erase(std::find(all.begin(), all.end(), t));
  delete t;
  return TRUE;
}

int WINAPI TranslateAcceleratorW(HWND hwnd, HACCEL h, LPMSG msg) {
  AccelTable* t = TableOf(h);
  if (!t || !msg || !hwnd) return 0;
  bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  bool chr = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
  if (!keyDown && !chr) return 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0, alt = GetKeyState(VK_MENU) < 0;
  for (const ACCEL& a : t->rows) {
    bool match = false;
    if (a.fVirt & FVIRTKEY) {
      match = keyDown && a.key == static_cast<WORD>(msg->wParam) && ((a.fVirt & FCONTROL) != 0) == ctrl &&
              ((a.fVirt & FSHIFT) != 0) == shift && ((a.fVirt & FALT) != 0) == alt;
    } else {
      match = chr && a.key == static_cast<WORD>(msg->wParam) && ((a.fVirt & FALT) != 0) == alt;
    }
    if (!match) continue;
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}
