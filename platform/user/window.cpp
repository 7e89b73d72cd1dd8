// Window classes and the window tree: creation, destruction, window words, text, relations.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/strings.h"
#include "station/station.h"
#include "user/caret.h"
#include "user/focus.h"
#include "user/handles.h"
#include "user/input.h"
#include "user/paint.h"
#include "user/timers.h"
#include "user/window.h"
#include "user/wm_internal.h"

namespace plat::user {
namespace {

// Owns the window classes and this process's window tree, and implements the API that creates,
// destroys, queries and relates windows. Windows are reached by handle through Find, and links
// between them are handles, so a dead one is simply not found. Messages go through Call, whose
// handlers may destroy any window; code after a call therefore looks the window up again.
// Destroyed windows move from the map to the graveyard and are freed by FreeGraveyard once no call
// is counted in them. Handles of other processes are answered through the station.
struct State {
  // Classes by atom; names unique without case among classes of one instance (globals: all).
  std::vector<std::unique_ptr<Class>> classes;
  ATOM nextAtom = 0xC000;
  // Live local windows by handle. Invariant: every handle in a children list or in tops is here.
  std::map<HWND, std::unique_ptr<Window>> windows;
  std::vector<HWND> tops;  // top-level windows, Z order topmost first
  // Windows destroyed while a call into them may still be on the stack; freed when idle.
  std::vector<std::unique_ptr<Window>> graveyard;
  uint32_t nextSerial = 1;
  // Keeps its value after the window is destroyed; MainWindow checks that it is still alive.
  HWND main = nullptr;
  bool mainChosen = false;
};
// Never destroyed: the process may end with windows alive, and their controls' records (held
// in their extra bytes) stay reachable for the leak checker after static destructors have run.
State& S() {
  static auto* s = new State;
  return *s;
}

// Class names are compared without case.
std::u16string Lower(std::u16string s) {
  for (auto& c : s) c = plat::kernel::FoldCase(c);
  return s;
}

std::u16string FromPtr(LPCWSTR p) {
  std::u16string s;
  if (p)
    while (*p) s.push_back(*p++);
  return s;
}

// GetWindowLongW cannot carry a 64-bit procedure address: such values travel as small ids
// that CallWindowProcW and SetWindowLongW understand.
std::vector<WNDPROC>& ProcIds() {
  static std::vector<WNDPROC> ids;
  return ids;
}
constexpr uint32_t kProcIdBase = 0xFFFF0000u;
// The first procedure asked for becomes 0xFFFF0000, the next 0xFFFF0001. Asking again for the same
// one finds its entry and returns the same id.
LONG ProcToLong(WNDPROC p) {
  auto& ids = ProcIds();
  auto it = std::find(ids.begin(), ids.end(), p);
  size_t i = it - ids.begin();
  if (it == ids.end()) ids.push_back(p);
  return static_cast<LONG>(kProcIdBase + static_cast<uint32_t>(i));
}
WNDPROC ProcFromLong(LONG_PTR v) {
  // An id comes back as a negative LONG, sign-extended to 64 bits; its low half is still the id.
  uint32_t low = static_cast<uint32_t>(v);
  if (low >= kProcIdBase && low - kProcIdBase < ProcIds().size()) return ProcIds()[low - kProcIdBase];
  // An upper half that is neither all zeros nor all ones cannot come from widening a 32-bit value,
  // so this is a whole address.
  if (static_cast<uint64_t>(v) >> 32 != 0 && static_cast<uint64_t>(v) >> 32 != 0xFFFFFFFFu)
    return reinterpret_cast<WNDPROC>(v);
  // A procedure of this executable truncated to 32 bits: code shares its upper half.
  uint64_t high = reinterpret_cast<uint64_t>(&DefWindowProcW) & 0xFFFFFFFF00000000ull;
  return reinterpret_cast<WNDPROC>(high | low);
}

void RemoveFrom(std::vector<HWND>& v, HWND h) { v.erase(std::remove(v.begin(), v.end(), h), v.end()); }

}  // namespace

// --- tree queries ---

Window* Find(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& m = S().windows;
  // Clean brings the handle to the form used as key. A window in the graveyard is no longer in
  // this map and so is not found, even while its procedure is still running.
  auto it = m.find(handles::Clean(hwnd));
  return it == m.end() ? nullptr : it->second.get();
}

// Follows parents only, not owners: for a control in an owned dialog the result is the dialog.
HWND TopLevelOf(HWND hwnd) {
  Window* w = Find(hwnd);
  while (w && w->parent) w = Find(w->parent);
  return w ? w->hwnd : nullptr;
}

// The live list itself, not a copy. Whoever changes it must keep every entry a living window
// without a parent, as TreeOk checks.
std::vector<HWND>& TopLevels() { return S().tops; }
HWND MainWindow() { return Find(S().main) ? S().main : nullptr; }

RECT ClientInWindow(const Window* w) {
  RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Both together mean a caption;
  // either one alone means a plain border, handled below.
  if ((w->style & WS_CAPTION) == WS_CAPTION) {
    r.left += 1, r.right -= 1, r.bottom -= 1;
    r.top += CaptionHeight();
  } else if (w->style & (WS_BORDER | WS_DLGFRAME) || w->exStyle & WS_EX_CLIENTEDGE) {
    InflateRect(&r, -1, -1);
  }
  // The bars come off after the frame. A 200 by 100 window with a caption of 20 and a vertical bar
  // of 16 has the client area 1, 20, 183, 99.
  if (w->style & WS_VSCROLL) r.right -= ScrollWidth();
  if (w->style & WS_HSCROLL) r.bottom -= ScrollWidth();
  // A window smaller than its frame gets an empty client area, not an inverted one.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Screen position by mutual recursion with ClientOrigin: a child's rect counts from its parent's
// client area. A child at 10, 5 in a parent whose client area starts at 101, 120 lies at 111, 125.
POINT WindowOrigin(const Window* w) {
  POINT p{w->rect.left, w->rect.top};
  if (w->parent) {
    Window* parent = Find(w->parent);
    if (parent) {
      POINT c = ClientOrigin(parent);
      p.x += c.x, p.y += c.y;
    }
  }
  return p;
}

POINT ClientOrigin(const Window* w) {
  POINT p = WindowOrigin(w);
  RECT c = ClientInWindow(w);
  p.x += c.left, p.y += c.top;
  return p;
}

// Walks down from the top-level list checking links both ways, and puts the first failure in why,
// which may be null.
bool TreeOk(std::string* why) {
  auto fail = [&](const std::string& s) {
    if (why) *why = s;
    return false;
  };
  auto& st = S();
  size_t reached = 0;
  std::function<bool(HWND, HWND)> walk = [&](HWND h, HWND parent) {
    Window* w = Find(h);
    if (!w) return fail("a listed window is not alive");
    if (w->parent != parent) return fail("a child's parent link disagrees with its list");
    if (w->hwnd != h) return fail("a window's handle disagrees with its key");
    if (parent && w->owner) return fail("a child has an owner");
    if (w->rect.right < w->rect.left || w->rect.bottom < w->rect.top) return fail("a window rect is inverted");
    ++reached;
    for (HWND c : w->children)
      if (!walk(c, h)) return false;
    return true;
  };
  for (HWND t : st.tops)
    if (!walk(t, nullptr)) return false;
  // Each visit was counted, so a difference means a live window that no list reaches or one that
  // is listed more than once.
  if (reached != st.windows.size()) return fail("a live window is in no list");
  for (auto& [h, w] : st.windows)
    if (w->owner && !Find(w->owner)) return fail("an owner is gone");
  return true;
}

// --- classes ---

Class* FindClass(const std::u16string& name, HINSTANCE inst) {
  std::u16string key = Lower(name);
  Class* global = nullptr;
  for (auto& c : S().classes) {
    if (Lower(c->name) != key) continue;
    // A class of the caller's own instance wins at once, while a global one is only remembered.
    // That is how a program's class shadows a built-in of the same name. A null instance accepts
    // any local class.
    if (!c->global && (c->inst == inst || !inst)) return c.get();
    if (c->global) global = c.get();
  }
  if (global) return global;
  // A class of another instance of this program (there is one module): accept it.
  for (auto& c : S().classes)
    if (Lower(c->name) == key) return c.get();
  return nullptr;
}

Class* FindClassAtom(ATOM atom) {
  for (auto& c : S().classes)
    if (c->atom == atom) return c.get();
  return nullptr;
}

// The class a caller names by its atom (an integer resource) or by its name.
Class* FindClassArg(LPCWSTR name, HINSTANCE inst) {
  if (IS_INTRESOURCE(name)) return FindClassAtom(static_cast<ATOM>(reinterpret_cast<uintptr_t>(name)));
  return FindClass(FromPtr(name), inst);
}

// Registers like any other class and then marks the entry global, so it is found from every
// instance and UnregisterClassW refuses it.
ATOM RegisterGlobal(const WNDCLASSW& wc) {
  ATOM a = RegisterClassW(&wc);
  if (a)
    for (auto& c : S().classes)
      if (c->atom == a) c->global = true;
  return a;
}

// --- calling procedures ---

LRESULT Call(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (!w || !w->proc) return 0;
  // The count keeps the window's memory alive: if the handler destroys the window, it waits in the
  // graveyard until depth is back to 0, so the decrement below still has a valid object.
  ++w->depth;
  WNDPROC proc = w->proc;
  LRESULT r = proc(w->hwnd, msg, wParam, lParam);
  --w->depth;
  return r;
}

// Windows with a call in progress stay for a later round.
void FreeGraveyard() {
  auto& g = S().graveyard;
  g.erase(std::remove_if(g.begin(), g.end(), [](const std::unique_ptr<Window>& w) { return w->depth == 0; }),
          g.end());
}

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

// --- class registration ---

ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbClsExtra < 0 || wc->cbWndExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // An atom in place of a name is turned into an empty string and refused: a new class needs a
  // real name.
  std::u16string name = IS_INTRESOURCE(wc->lpszClassName) ? std::u16string() : FromPtr(wc->lpszClassName);
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (auto& c : S().classes)
    if (Lower(c->name) == Lower(name) && (c->inst == wc->hInstance || c->global)) {
      if (c->global && c->inst != wc->hInstance) continue;  // a local class may shadow a built-in
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  auto c = std::make_unique<Class>();
  c->name = name;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->clsExtra = wc->cbClsExtra;
  c->wndExtra = wc->cbWndExtra;
  c->inst = wc->hInstance;
  c->icon = wc->hIcon;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  c->global = (wc->style & CS_GLOBALCLASS) != 0;
  c->atom = S().nextAtom++;
  ATOM a = c->atom;
  S().classes.push_back(std::move(c));
  return a;
}

BOOL WINAPI UnregisterClassW(LPCWSTR name, HINSTANCE inst) {
  Class* c = FindClassArg(name, inst);
  if (!c || c->global) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  // Each window holds a plain pointer to its class, so a class may go only when no live window
  // uses it.
  for (auto& [h, w] : S().windows)
    if (w->cls == c) {
      SetLastError(ERROR_ACCESS_DENIED);  // still in use
      return FALSE;
    }
  auto& v = S().classes;
  v.erase(std::remove_if(v.begin(), v.end(), [c](const std::unique_ptr<Class>& p) { return p.get() == c; }), v.end());
  return TRUE;
}

BOOL WINAPI GetClassInfoW(HINSTANCE inst, LPCWSTR name, LPWNDCLASSW out) {
  if (!name || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Class* c = FindClassArg(name, inst);
  if (!c) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  out->style = c->style;
  out->lpfnWndProc = c->proc;
  out->cbClsExtra = c->clsExtra;
  out->cbWndExtra = c->wndExtra;
  out->hInstance = c->inst;
  out->hIcon = c->icon;
  out->hCursor = c->cursor;
  out->hbrBackground = c->background;
  out->lpszMenuName = nullptr;
  // The caller's own pointer is handed back, so it may be an atom and lives only as long as the
  // caller keeps it.
  out->lpszClassName = name;
  return TRUE;
}

// --- creation ---

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parentArg, HMENU menu, HINSTANCE inst, LPVOID param) {
  auto& st = S();
  FreeGraveyard();
  if (!className) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Class* cls = FindClassArg(className, inst);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  HWND parent = nullptr, owner = nullptr;
  // The same argument has two meanings. With WS_CHILD it is the parent and must be a living window
  // of this process; otherwise it is the owner, raised to its top-level window, and may be null.
  if (style & WS_CHILD) {
    Window* p = Find(parentArg);
    if (!p) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    parent = p->hwnd;
  } else if (parentArg) {
    owner = TopLevelOf(parentArg);
    if (!owner) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  if (!parent) {
    RECT wa = WorkArea();
    // The default in x replaces y too, and the default in width replaces height. A work area of 0,
    // 24, 800, 600 gives a window at 0, 24 of 800 by 576.
    if (x == CW_USEDEFAULT) x = wa.left, y = wa.top;
    if (width == CW_USEDEFAULT) width = wa.right - wa.left, height = wa.bottom - wa.top;
  } else {
    if (x == CW_USEDEFAULT) x = 0, y = 0;
    if (width == CW_USEDEFAULT) width = 0, height = 0;
  }
  if (width < 0) width = 0;
  if (height < 0) height = 0;

  auto win = std::make_unique<Window>();
  Window* w = win.get();
  // The process id is part of the handle; IsLocal and GetWindowThreadProcessId read it back.
  w->hwnd = handles::Make(static_cast<uint32_t>(getpid()), st.nextSerial++);
  w->cls = cls;
  w->proc = cls->proc;
  // Visibility is held back until the creation messages have run; ShowWindow at the end sets the
  // window up as shown.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->parent = parent;
  w->owner = owner;
  w->rect = RECT{x, y, x + width, y + height};
  // For a child the menu argument is its control id.
  w->id = parent ? reinterpret_cast<LONG_PTR>(menu) : 0;
  w->inst = inst;
  w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
  w->captionOk = (exStyle & WS_EX_CAPTIONOKBTN) != 0;
  HWND h = w->hwnd;
  // Must be in the map before the first message, because Call finds its target there.
  st.windows[h] = std::move(win);
  if (parent)
    Find(parent)->children.push_back(h);  // later siblings lie below: creation order is tab order
  else
    st.tops.insert(st.tops.begin(), h);
  if (!parent) {
    ResizeSurface(w);
    NoteScreenFit(w);
  }
  // The first top-level window that is neither owned nor a popup becomes the main one. The choice
  // is made once and is not repeated, even if that window fails to be created or is closed.
  if (!st.mainChosen && !parent && !owner && !(style & WS_POPUP)) {
    st.mainChosen = true;
    st.main = h;
  }

  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = inst;
  cs.hMenu = menu;
  cs.hwndParent = parent ? parent : owner;
  cs.cx = width, cs.cy = height, cs.x = x, cs.y = y;
  // The style as the caller gave it, WS_VISIBLE included, although the window itself does not have
  // that bit yet.
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // Zero from WM_NCCREATE or -1 from WM_CREATE refuses the window. It is already in the tree by
  // now, so it is taken out by a normal DestroyWindow.
  if (!Call(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(h);
    return nullptr;
  }
  if (!Find(h)) return nullptr;
  if (Call(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  // Looked up again because the handler may have destroyed the window even while reporting
  // success.
  w = Find(h);
  if (!w) return nullptr;
  w->created = true;
  RECT c = ClientInWindow(w);
  Call(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right - c.left, c.bottom - c.top));
  if (!Find(h)) return nullptr;
  POINT co = ClientOrigin(w);
  if (parent) {
    // WM_MOVE gives the client area's corner, for a child relative to the parent's client area: a
    // child at 10, 5 with a one-pixel border gets 11, 6.
    POINT pc = ClientOrigin(Find(parent));
    co.x -= pc.x, co.y -= pc.y;
  }
  Call(h, WM_MOVE, 0, MAKELPARAM(co.x, co.y));
  if (!Find(h)) return nullptr;
  if (h == st.main) SyncIdentity();
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return Find(h) ? h : nullptr;
}

// --- destruction ---

namespace {
// WM_DESTROY goes to the parent before its children, while the whole tree still exists. The list
// is copied because handlers may change it, and the destroying flag keeps a child from getting the
// message twice.
void SendDestroy(HWND h) {
  Call(h, WM_DESTROY, 0, 0);
  Window* w = Find(h);
  if (!w) return;
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) {
    Window* cw = Find(c);
    if (cw && !cw->destroying) {
      cw->destroying = true;
      SendDestroy(c);
    }
  }
}
// The second pass runs the other way: children are told and removed first, so a window has
// normally no children left when it goes itself.
void SendNcDestroyAndFree(HWND h) {
  Window* w = Find(h);
  if (!w) return;
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) SendNcDestroyAndFree(c);
  Call(h, WM_NCDESTROY, 0, 0);
  w = Find(h);
  if (!w) return;
  // Timers, caret and focus are released after the last message, so that whatever the handlers set
  // up is cleared as well.
  KillTimersOf(h);
  CaretOnDestroy(h);
  OnDestroyFocus(h);
  auto& st = S();
  if (w->parent) {
    if (Window* p = Find(w->parent)) RemoveFrom(p->children, h);
  } else {
    RemoveFrom(st.tops, h);
  }
  for (HWND c : w->children) {  // anything left (should be none)
    if (Window* cw = Find(c)) cw->parent = nullptr;
  }
  ReleaseSurface(w);
  auto it = st.windows.find(h);
  // Not freed here: a call to this window may still be on the stack, for instance when it closes
  // itself from its own procedure.
  st.graveyard.push_back(std::move(it->second));
  st.windows.erase(it);
}
}  // namespace

BOOL WINAPI DestroyWindow(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A handler that destroys the window again during its own destruction ends here, with success.
  if (w->destroying) return TRUE;
  HWND h = w->hwnd;
  // Owned windows go first (a dialog or box of this window).
  std::vector<HWND> owned;
  // Collected first, since each DestroyWindow below removes entries from the list being read.
  for (HWND t : S().tops)
    if (Window* tw = Find(t); tw && tw->owner == h) owned.push_back(t);
  for (HWND o : owned) DestroyWindow(o);
  w = Find(h);
  if (!w || w->destroying) return TRUE;
  w->destroying = true;
  // Asked before the visible bit is cleared, and used to decide whether the area underneath needs
  // repainting.
  bool wasVisible = IsWindowVisible(h);
  if (wasVisible) {
    // What it covered must be drawn again.
    if (w->parent) {
      Window* p = Find(w->parent);
      RECT r = w->rect;
      if (p) Invalidate(p->hwnd, &r, true);
    } else {
      POINT o = WindowOrigin(w);
      // A top-level window uncovers part of the screen, so its area is given in screen
      // coordinates; a child's goes to its parent in the parent's coordinates.
      RECT r{o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
      ScreenDirty(r);
    }
  }
  w->style &= ~WS_VISIBLE;
  bool wasTop = !w->parent;
  // Saved now, because the window can no longer be read once it has been removed.
  HWND prevOwner = w->owner;
  SendDestroy(h);
  SendNcDestroyAndFree(h);
  if (wasTop) {
    // If another window is already active, it stays so.
    if (GetActiveWindow() == nullptr || GetActiveWindow() == h) {
      // Activate the owner, else the topmost visible window that remains.
      HWND next = nullptr;
      if (Find(prevOwner) && IsWindowVisible(prevOwner) && IsWindowEnabled(prevOwner)) next = prevOwner;
      for (HWND t : S().tops)
        if (!next && IsWindowVisible(t) && IsWindowEnabled(t)) next = t;
      if (next) Activate(next, false, false, false);
    }
    if (h == S().main) TopBarChanged();
  }
  return TRUE;
}

// --- window words ---

namespace {
// For dialogs these indexes name fields of their own; in other windows the same numbers are
// offsets into the extra bytes.
bool DialogWord(Window* w, int index, LONG_PTR** slot) {
  if (!w->isDialog) return false;
  switch (index) {
    case DWL_MSGRESULT: *slot = &w->dlgResult; return true;
    case DWL_DLGPROC: *slot = &w->dlgProc; return true;
    case DWL_USER: *slot = &w->dlgUser; return true;
  }
  return false;
}

// Resolves an index in three steps: the named words, then the dialog slots, then an offset into
// the class's extra bytes. The ptr flag chooses between the full-width and the 32-bit variant.
LONG_PTR GetLong(HWND hwnd, int index, bool ptr) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_WNDPROC:
      return ptr ? reinterpret_cast<LONG_PTR>(w->proc) : ProcToLong(w->proc);
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->inst);
    case GWL_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWL_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWL_USERDATA: return w->userData;
  }
  LONG_PTR* slot = nullptr;
  if (DialogWord(w, index, &slot)) return *slot;
  size_t size = ptr ? sizeof(LONG_PTR) : sizeof(LONG);
  // The whole value must fit. With 8 extra bytes a LONG at offset 4 is fine, while an 8-byte
  // LONG_PTR there is refused.
  if (index < 0 || static_cast<size_t>(index) + size > w->extra.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (ptr) {
    LONG_PTR v;
    // Copied bytewise because the offset need not be aligned for the type.
    memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  LONG v;
  memcpy(&v, w->extra.data() + index, sizeof v);
  return v;
}

// The counterpart of GetLong, with the same order of lookup; returns the previous value. As that
// may itself be 0, the result alone does not show a failure.
LONG_PTR SetLong(HWND hwnd, int index, LONG_PTR value, bool ptr) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR old = 0;
  switch (index) {
    case GWL_WNDPROC: {
      old = ptr ? reinterpret_cast<LONG_PTR>(w->proc) : ProcToLong(w->proc);
      WNDPROC p = ptr ? reinterpret_cast<WNDPROC>(value) : ProcFromLong(value);
      if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      w->proc = p;
      return old;
    }
    case GWL_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->inst);
      w->inst = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWL_HWNDPARENT:
      old = reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
      // For a top-level window this changes the owner, raised to its top-level window. A child
      // keeps its parent; SetParent is the way to move it.
      if (!w->parent) w->owner = TopLevelOf(reinterpret_cast<HWND>(value));
      return old;
    case GWL_ID:
      old = w->id;
      w->id = value;
      return old;
    case GWL_STYLE: {
      old = static_cast<LONG>(w->style);
      DWORD nv = static_cast<DWORD>(value);
      bool vis = w->style & WS_VISIBLE;
      // Visibility cannot be switched through the style word: the current bit is kept whatever the
      // new value says.
      w->style = (nv & ~WS_VISIBLE) | (vis ? WS_VISIBLE : 0);
      InvalidateNonClient(w->hwnd);
      Invalidate(w->hwnd, nullptr, true);
      return old;
    }
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      // Once set, the OK button stays, even if the new extended style lacks the bit.
      w->captionOk = w->captionOk || (w->exStyle & WS_EX_CAPTIONOKBTN);
      InvalidateNonClient(w->hwnd);
      return old;
    case GWL_USERDATA:
      old = w->userData;
      // The 32-bit variant cuts the value to a LONG and sign-extends it when it is read back.
      w->userData = ptr ? value : static_cast<LONG>(value);
      return old;
  }
  LONG_PTR* slot = nullptr;
  if (DialogWord(w, index, &slot)) {
    old = *slot;
    *slot = value;
    return old;
  }
  size_t size = ptr ? sizeof(LONG_PTR) : sizeof(LONG);
  if (index < 0 || static_cast<size_t>(index) + size > w->extra.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (ptr) {
    memcpy(&old, w->extra.data() + index, sizeof old);
    memcpy(w->extra.data() + index, &value, sizeof value);
  } else {
    LONG o, v = static_cast<LONG>(value);
    memcpy(&o, w->extra.data() + index, sizeof o);
    memcpy(w->extra.data() + index, &v, sizeof v);
    old = o;
  }
  return old;
}
}  // namespace

LONG WINAPI GetWindowLongW(HWND h, int i) { return static_cast<LONG>(GetLong(h, i, false)); }
LONG WINAPI SetWindowLongW(HWND h, int i, LONG v) { return static_cast<LONG>(SetLong(h, i, v, false)); }
LONG_PTR WINAPI GetWindowLongPtrW(HWND h, int i) { return GetLong(h, i, true); }
LONG_PTR WINAPI SetWindowLongPtrW(HWND h, int i, LONG_PTR v) { return SetLong(h, i, v, true); }

LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A procedure obtained from GetWindowLongW may be one of the small ids, so it is translated
  // before the call.
  WNDPROC p = ProcFromLong(reinterpret_cast<LONG_PTR>(proc));
  if (!p) return 0;
  Window* w = Find(hwnd);
  // Counted as in Call, so a window destroyed by this procedure is not freed before the decrement.
  if (w) ++w->depth;
  LRESULT r = p(hwnd, msg, wParam, lParam);
  if (w) --w->depth;
  return r;
}

// --- state and relations ---

BOOL WINAPI IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  if (Find(hwnd)) return TRUE;
  // A handle carrying this process's id that Find does not know is dead; the station need not be
  // asked.
  if (IsLocal(hwnd)) return FALSE;
  station::Start();
  return station::RemoteIsWindow(handles::Clean(hwnd)) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) {
    if (!IsLocal(hwnd) && hwnd) {
      WindowInfo info;
      return AnyInfo(hwnd, info) ? info.visible : FALSE;
    }
    return FALSE;
  }
  // Every ancestor must be visible as well. Owners are not considered.
  for (; w; w = Find(w->parent))
    if (!(w->style & WS_VISIBLE)) return FALSE;
  return TRUE;
}

// Looks at the window's own flag only: a child of a disabled window still counts as enabled.
// Windows of other processes give FALSE.
BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && !(w->style & WS_DISABLED);
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The return value tells whether the window was disabled before, not whether the call succeeded.
  // If the state does not change, no message is sent.
  BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
  if (enable && wasDisabled) {
    w->style &= ~WS_DISABLED;
    Call(w->hwnd, WM_ENABLE, TRUE, 0);
    Invalidate(hwnd, nullptr, true);
  } else if (!enable && !wasDisabled) {
    w->style |= WS_DISABLED;
    HWND focus = GetFocus();
    // A disabled window must not keep the input, so focus and capture are taken away if they lie
    // in it or below it.
    if (focus && (focus == w->hwnd || IsChild(w->hwnd, focus))) SetFocus(nullptr);
    if (GetCapture() && (GetCapture() == w->hwnd || IsChild(w->hwnd, GetCapture()))) ReleaseCapture();
    Call(w->hwnd, WM_ENABLE, FALSE, 0);
    Invalidate(hwnd, nullptr, true);
  }
  return wasDisabled;
}

// True at any depth, but a window is not its own child.
BOOL WINAPI IsChild(HWND parent, HWND hwnd) {
  Window* w = Find(hwnd);
  parent = handles::Clean(parent);
  while (w && w->parent) {
    if (w->parent == parent) return TRUE;
    w = Find(w->parent);
  }
  return FALSE;
}

HWND WINAPI GetParent(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) {
    WindowInfo info;
    if (AnyInfo(hwnd, info)) return info.parent ? info.parent : info.owner;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (w->parent) return w->parent;
  // A top-level window reports its owner only if it is a popup; GetWindow with GW_OWNER gives it
  // in either case.
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND WINAPI SetParent(HWND child, HWND newParent) {
  Window* w = Find(child);
  Window* p = newParent ? Find(newParent) : nullptr;
  // A window cannot be moved under itself or one of its descendants, as that would close the tree
  // into a loop.
  if (!w || (newParent && !p) || (p && (p == w || IsChild(child, newParent)))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HWND old = w->parent;
  bool vis = IsWindowVisible(child);
  if (vis) ShowWindow(child, SW_HIDE);
  if (w->parent) {
    if (Window* op = Find(w->parent)) RemoveFrom(op->children, child);
  } else {
    RemoveFrom(S().tops, child);
    // This code keeps surfaces for top-level windows, so one that becomes a child gives its up,
    // and a child that becomes top-level gets one below.
    ReleaseSurface(w);
  }
  if (p) {
    w->parent = p->hwnd;
    // A child must have no owner, which TreeOk checks.
    w->owner = nullptr;
    w->style |= WS_CHILD;
    // Goes in front of its new siblings, unlike a newly created child, which is added at the end.
    p->children.insert(p->children.begin(), child);
  } else {
    w->parent = nullptr;
    w->style &= ~WS_CHILD;
    S().tops.insert(S().tops.begin(), child);
    ResizeSurface(w);
  }
  if (vis) ShowWindow(child, SW_SHOWNA);
  // Null both on failure and for a window that was top-level; only the failure sets the last error
  // here.
  return old;
}

HWND WINAPI GetWindow(HWND hwnd, UINT cmd) {
  Window* w = Find(hwnd);
  if (!w) {
    if (hwnd && !IsLocal(hwnd)) {
      station::Start();
      WindowInfo info;
      switch (cmd) {
        case GW_OWNER: return station::RemoteInfo(handles::Clean(hwnd), info) ? info.owner : nullptr;
        case GW_CHILD: {
          auto kids = station::RemoteChildren(handles::Clean(hwnd));
          return kids.empty() ? nullptr : kids.front();
        }
        case GW_HWNDNEXT:
        case GW_HWNDPREV: {
          if (!station::RemoteInfo(handles::Clean(hwnd), info)) return nullptr;
          std::vector<HWND> list;
          if (info.parent) {
            // A window of another process can have its parent here, in which case the siblings
            // come from the local tree.
            list = IsLocal(info.parent) ? LocalChildren(info.parent) : station::RemoteChildren(info.parent);
          } else {
            for (auto& t : station::RemoteTopLevels()) list.push_back(t.hwnd);
            for (auto& t : LocalTopLevels()) list.push_back(t.hwnd);
          }
          auto it = std::find(list.begin(), list.end(), handles::Clean(hwnd));
          if (it == list.end()) return nullptr;
          if (cmd == GW_HWNDNEXT) return it + 1 == list.end() ? nullptr : *(it + 1);
          return it == list.begin() ? nullptr : *(it - 1);
        }
      }
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  const std::vector<HWND>* siblings = nullptr;
  if (w->parent) {
    siblings = &Find(w->parent)->children;
  } else {
    siblings = &S().tops;
  }
  switch (cmd) {
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
    case GW_OWNER: return w->parent ? nullptr : w->owner;
    case GW_HWNDFIRST: return siblings->empty() ? nullptr : siblings->front();
    case GW_HWNDLAST: return siblings->empty() ? nullptr : siblings->back();
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
      // The lists run from topmost to lowest, so GW_HWNDNEXT is the window below and GW_HWNDPREV
      // the one above. At either end the answer is null.
      auto it = std::find(siblings->begin(), siblings->end(), w->hwnd);
      if (it == siblings->end()) return nullptr;
      if (cmd == GW_HWNDNEXT) return it + 1 == siblings->end() ? nullptr : *(it + 1);
      return it == siblings->begin() ? nullptr : *(it - 1);
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HWND WINAPI GetDesktopWindow(void) {
  // The desktop is the screen itself; it has no procedure of its own here.
  return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) {
    WindowInfo info;
    if (AnyInfo(hwnd, info)) return info.id;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The id word means something only for children, so a top-level window gives 0.
  return w->parent ? static_cast<int>(w->id) : 0;
}

HWND WINAPI GetDlgItem(HWND dlg, int id) {
  Window* w = Find(dlg);
  if (!w) {
    if (dlg && !IsLocal(dlg)) {
      station::Start();
      for (HWND c : station::RemoteChildren(handles::Clean(dlg))) {
        WindowInfo info;
        if (station::RemoteInfo(c, info) && info.id == id) return c;
      }
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Direct children only; if several share the id, the first in the list wins.
  for (HWND c : w->children)
    if (Window* cw = Find(c); cw && static_cast<int>(cw->id) == id) return c;
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  std::vector<HWND> all;
  // The whole subtree is listed before the first callback, each window ahead of its own children,
  // so callbacks may create or destroy windows without disturbing the walk.
  std::function<void(HWND)> collect = [&](HWND h) {
    std::vector<HWND> kids = IsLocal(h) ? LocalChildren(h) : station::RemoteChildren(h);
    for (HWND c : kids) {
      all.push_back(c);
      collect(c);
    }
  };
  if (!parent) {
    for (HWND t : S().tops) {
      all.push_back(t);
      collect(t);
    }
  } else {
    if (!IsLocal(parent)) station::Start();
    collect(handles::Clean(parent));
  }
  for (HWND c : all) {
    // An earlier callback may have destroyed this one.
    if (IsLocal(c) && !Find(c)) continue;
    if (!proc(c, lParam)) return FALSE;
  }
  return TRUE;
}

namespace {
std::vector<WindowInfo> AllTopLevels() {
  station::Start();
  std::vector<WindowInfo> local = LocalTopLevels();
  std::vector<WindowInfo> remote = station::RemoteTopLevels();
  std::vector<WindowInfo> all;
  all.reserve(local.size() + remote.size());
  // Both lists are most recently activated first: merge them by stamp.
  size_t i = 0, j = 0;
  while (i < local.size() || j < remote.size()) {
    // Equal stamps put the local window first. Local stamps 9 and 4 with a remote 7 give the order
    // 9, 7, 4.
    if (j == remote.size() || (i < local.size() && local[i].activationStamp >= remote[j].activationStamp))
      all.push_back(local[i++]);
    else
      all.push_back(remote[j++]);
  }
  return all;
}
}  // namespace

HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  std::u16string cls = className && !IS_INTRESOURCE(className) ? Lower(FromPtr(className)) : std::u16string();
  ATOM atom = className && IS_INTRESOURCE(className) ? static_cast<ATOM>(reinterpret_cast<uintptr_t>(className)) : 0;
  std::u16string name = windowName ? FromPtr(windowName) : std::u16string();
  for (auto& info : AllTopLevels()) {
    if (atom) {
      // An atom is compared through the class object, which exists only for windows of this
      // process; remote windows never match one.
      Window* w = Find(info.hwnd);
      if (!w || w->cls->atom != atom) continue;
    } else if (className && Lower(info.className) != cls) {
      continue;
    }
    // The title must match exactly, case included, whereas class names are compared without case.
    if (windowName && info.text != name) continue;
    return info.hwnd;
  }
  SetLastError(ERROR_SUCCESS);
  return nullptr;
}

BOOL WINAPI EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  for (auto& info : AllTopLevels())
    if (!proc(info.hwnd, lParam)) return FALSE;
  return TRUE;
}

int WINAPI GetClassNameW(HWND hwnd, LPWSTR out, int max) {
  if (!out || max <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WindowInfo info;
  if (!AnyInfo(hwnd, info)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // One place is kept for the terminator: "Button" with room for 4 gives "But" and returns 3.
  int n = std::min<int>(static_cast<int>(info.className.size()), max - 1);
  std::copy_n(info.className.data(), n, out);
  out[n] = 0;
  return n;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD pid) {
  if (!hwnd || !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (pid) *pid = handles::Pid(hwnd);
  return handles::Pid(hwnd);  // one UI thread per process: the thread is named by the process
}

// --- text ---

BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!hwnd) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextW(HWND hwnd, LPWSTR out, int max) {
  if (!out || max <= 0) return 0;
  // Emptied first, so the caller has a valid string even if the handle turns out to be dead.
  out[0] = 0;
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(out)));
}

int WINAPI GetWindowTextLengthW(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// --- the seam for the station and the shell ---

namespace plat::user {

// Tells where a handle comes from, not whether its window still lives.
bool IsLocal(HWND hwnd) { return hwnd && handles::Pid(hwnd) == static_cast<uint32_t>(getpid()); }

// A copy of the values at this moment; it remains usable after the window has gone.
static WindowInfo InfoOf(const Window* w) {
  WindowInfo i;
  i.hwnd = w->hwnd;
  i.parent = w->parent;
  i.owner = w->owner;
  i.className = w->cls->name;
  i.text = w->text;
  i.id = static_cast<int>(w->id);
  i.visible = IsWindowVisible(w->hwnd);
  i.activationStamp = w->activationStamp;
  return i;
}

std::vector<WindowInfo> LocalTopLevels() {
  std::vector<WindowInfo> v;
  for (HWND t : S().tops)
    if (Window* w = Find(t)) v.push_back(InfoOf(w));
  // The stable sort leaves windows with equal stamps in their Z order. AllTopLevels relies on this
  // newest-first order for its merge.
  std::stable_sort(v.begin(), v.end(),
                   [](const WindowInfo& a, const WindowInfo& b) { return a.activationStamp > b.activationStamp; });
  return v;
}

bool LocalInfo(HWND hwnd, WindowInfo& info) {
  Window* w = Find(hwnd);
  if (!w) return false;
  info = InfoOf(w);
  return true;
}

bool AnyInfo(HWND hwnd, WindowInfo& info) {
  if (LocalInfo(hwnd, info)) return true;
  // A local handle that was not found is dead, so only handles of other processes reach the
  // station.
  if (!hwnd || IsLocal(hwnd)) return false;
  station::Start();
  return station::RemoteInfo(handles::Clean(hwnd), info);
}

std::vector<HWND> LocalChildren(HWND hwnd) {
  Window* w = Find(hwnd);
  // Returned as a copy, so a caller can go through it while windows are created or destroyed.
  return w ? w->children : std::vector<HWND>{};
}

// The procedure the class was registered with, which stays the same when SetWindowLongPtrW
// replaces the window's own.
WNDPROC ClassProcOf(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && w->cls ? w->cls->proc : nullptr;
}

}  // namespace plat::user
