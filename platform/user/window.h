// Window classes and the window tree: the records of every local window, how to find them,
// and how to call their procedures.
#pragma once
#include <windows.h>

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "user/wm_internal.h"

namespace plat::user {

struct Class {
  std::u16string name;        // compared without case
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0, wndExtra = 0;
  HINSTANCE inst = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  bool global = false;        // built-in: found whatever instance is asked for
  ATOM atom = 0;
};

struct ScrollBar {
  int min = 0, max = 0;       // invariant: min <= max
  UINT page = 0;
  int pos = 0;                // invariant: min <= pos <= max - max(page - 1, 0) when page > 0
  int trackPos = 0;
  bool shown = false;         // the strip exists (WS_VSCROLL/WS_HSCROLL or ShowScrollBar)
  bool tracking = false;      // the thumb is being dragged
};

// How a top-level follows a new screen size. Taken from where the program last placed it, never
// from where a screen resize put it, so any order of sizes (a screen too small for anything
// included) comes back to the same layout.
struct ScreenFit {
  enum Horizontal : uint8_t { KeepX, SpanX, CentreX } h = KeepX;
  enum Vertical : uint8_t { KeepY, SpanY, BottomY, CentreY } v = KeepY;
  int rightGap = 0;   // SpanX: the right edge's distance from the screen's
  int bottomGap = 0;  // SpanY, BottomY: the bottom edge's distance from the screen's; CentreY:
                      // the part of the screen's bottom left out of the centring (a menu bar)
};

struct Window {
  HWND hwnd = nullptr;
  Class* cls = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0, exStyle = 0;
  HWND parent = nullptr;      // children only
  HWND owner = nullptr;       // top-levels only
  std::vector<HWND> children; // Z order, topmost first
  RECT rect{};                // window rect: in the parent's client coordinates (children), screen (top-levels)
  std::u16string text;
  LONG_PTR id = 0;            // child id (GWL_ID)
  HINSTANCE inst = nullptr;
  LONG_PTR userData = 0;
  std::vector<uint8_t> extra; // cbWndExtra bytes
  // Dialog words (DWL_MSGRESULT, DWL_DLGPROC, DWL_USER) when the window is a dialog.
  bool isDialog = false;
  LONG_PTR dlgResult = 0, dlgProc = 0, dlgUser = 0;
  // Painting: invalid part of the client area (client coordinates); empty when valid.
  RECT invalid{};
  bool erase = false;         // WM_ERASEBKGND due at the next BeginPaint
  bool ncDirty = true;        // frame, caption or scroll bars need drawing
  bool inPaint = false;
  ScrollBar vscroll, hscroll;
  bool captionOk = false;     // a Done button in the caption (IDOK)
  bool okPressed = false;     // the Done button is held down
  uint64_t activationStamp = 0;
  cairo_surface_t* surface = nullptr;  // top-levels: their backing pixels (window size)
  int surfaceW = 0, surfaceH = 0;
  bool destroying = false;    // DestroyWindow is under way
  int depth = 0;              // nesting of calls into its procedure (destruction waits for 0)
  bool created = false;       // WM_NCCREATE/WM_CREATE went through
  ScreenFit fit;              // top-levels: how it follows the screen's size
};

// --- the tree ---
Window* Find(HWND hwnd);      // local and alive, nullptr otherwise
HWND TopLevelOf(HWND hwnd);
std::vector<HWND>& TopLevels();  // Z order, topmost first
// Non-client geometry of w: the client rect in window coordinates.
RECT ClientInWindow(const Window* w);
// Offset of w's window rect in its top-level's surface, and in screen coordinates.
POINT WindowOrigin(const Window* w);       // screen coordinates of the window's top-left
POINT ClientOrigin(const Window* w);       // screen coordinates of the client's top-left
HWND MainWindow();            // the first unowned, parentless, non-popup top-level created
bool TreeOk(std::string* why);

bool AnyInfo(HWND hwnd, WindowInfo& info);  // local or through the station
void FreeGraveyard();
ATOM RegisterGlobal(const WNDCLASSW& wc);

// --- calling procedures ---
LRESULT Call(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// --- classes ---
Class* FindClass(const std::u16string& name, HINSTANCE inst);

}  // namespace plat::user
