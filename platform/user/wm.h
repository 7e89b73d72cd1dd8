// The window manager's own state: classes, the window tree, the queue, painting, input.
// Shared by the files of platform/user, the dialog manager and the automation hooks; nothing
// outside the platform sees it.
#pragma once
#include <windows.h>

#include <cairo.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "user/wm_internal.h"

namespace plat::display {
struct InputEvent;
}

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

// --- metrics (pixels at the screen's DPI) ---
int Scale(int px96);
int TopBarHeight();
int CaptionHeight();
int ScrollWidth();
RECT WorkArea();
int ScreenW();
int ScreenH();

// --- the queue ---
struct QueuedMessage {
  MSG msg{};
  bool input = false;          // came from the screen: applies key/button state when removed
  bool keyEvent = false;
  UINT vk = 0;
  bool down = false;
  bool shift = false, ctrl = false, alt = false;
  bool button = false;         // a stylus message: VK_LBUTTON follows down
  bool endsRightClick = false; // the release of a right click: the stylus is up once it is taken
  std::u16string text;         // key downs: the characters the press produces
};
void Post(const QueuedMessage& q);
void PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const QueuedMessage& state);
bool QueueOk(std::string* why);
bool HasPendingWork(int withinMs);  // a message, a paint or a timer due soon
// One round of the loop without blocking: drains the screen, runs due timers. True when
// anything happened.
void DrainScreen();
void PumpWait(int timeoutMs);   // waits once (screen, station, timers), then drains

// --- timers ---
int NextTimerDelayMs();       // -1: none
bool TakeDueTimer(MSG& out);  // a due WM_TIMER message, re-armed
void RunInternalTimers();
using TimerCallback = std::function<void()>;
uint64_t AddInternalTimer(int delayMs, TimerCallback cb);  // one-shot, runs from the loop
void KillInternalTimer(uint64_t id);
void KillTimersOf(HWND hwnd);
bool TimersOk(std::string* why);  // the timers' invariant, for QueueOk

// --- painting ---
void ClipToRegion(cairo_t* cr, const cairo_region_t* region, int dx, int dy);
void Invalidate(HWND hwnd, const RECT* clientRect, bool erase);
void InvalidateNonClient(HWND hwnd);
bool NextPaint(MSG& out);     // a window needing WM_PAINT, parents first
void Present();               // draws non-client parts, composes the dirty screen, presents
void ScreenDirty(const RECT& screenRect);
void ReleaseSurface(Window* w);
void ResizeSurface(Window* w);
void TopBarChanged();
void InvalidateAll(HWND hwnd);  // the window and its children, frames included
void ScreenResized();
void NoteModuleBytes(const void* data, size_t size);
std::span<const uint8_t> ModuleSpan();  // the module's resource image, as registered
void OnScreenResize(int width, int height);
void NoteScreenFit(Window* w);  // after the program placed a top-level
bool ApplyingScreenFit();       // a screen resize is moving the top-levels
void SyncIdentity();
cairo_surface_t* ScreenSurface();
cairo_surface_t* ScreenSurfaceAsIs();  // nullptr before the first frame; never resized
void DrawNonClient(Window* w);

// --- focus and activation ---
void OnDestroyFocus(HWND hwnd);
// stamp: a new activation (goes to the front of the station's order); false when activation
// only returns to a window after what covered it went away.
void Activate(HWND hwnd, bool withOwned, bool fromClick, bool stamp = true);
void ActivateQuietly(HWND hwnd);  // Activate without a new stamp
// A window about to be hidden gives up the keyboard and, a top-level, the activation.
void FocusOnHide(Window* w);
void RaiseToTop(HWND hwnd);
HWND HitTest(POINT screen);
void Deactivate();
void Reactivate();
uint64_t NowNs();
uint32_t NowMs();

// --- input ---
void ApplyInputState(const QueuedMessage& q);
void InputFromScreen();       // drains the backend into the queue
void NoteInput();             // resets the caret's idle clock
void EndRightClick();

// --- caret ---
void CaretPaintOverlay(cairo_t* cr, const RECT& dirty);
void CaretOnDestroy(HWND hwnd);
void CaretFocusChanged();

// --- input method (ime.cpp) ---
void ImeFromScreen(const display::InputEvent& ev);  // composition events to the focus
// The caret's place on the screen, for input methods that draw the composition themselves.
void ImeCaretAt(const RECT& screen);

// --- scroll bars ---
void DrawScrollBars(Window* w, cairo_t* cr);
bool ScrollBarPress(Window* w, POINT screen, bool down, bool up);  // true when the strip took it

// --- accelerators ---
HACCEL LastAcceleratorTable();  // the newest live table (the program's), or nullptr

// --- dialogs (dialogs/dialog.cpp) ---
bool DialogEnded(HWND dlg);
bool IsManagedDialog(HWND dlg);  // a dialog of the dialog manager (its keys go through IsDialogMessageW)

// --- modal state ---
int& ModalDepth();

}  // namespace plat::user
