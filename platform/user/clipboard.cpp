// The clipboard calls over the screen's clipboard: text (CF_UNICODETEXT) only, one opener at a
// time. A handle given to SetClipboardData belongs to the clipboard from then on and is read
// and freed when the clipboard closes; a handle GetClipboardData returns belongs to the
// clipboard too and lives until the clipboard closes, empties or gets new text.
#include <windows.h>

#include <string_view>

#include "display/display.h"

namespace plat::user {
namespace {

struct Clipboard {
  // Invariant: while !open, every member below is at its initial value.
  bool open = false;
  HWND opener = nullptr;     // the window OpenClipboard named (null: the process itself)
  bool emptied = false;      // EmptyClipboard ran since it opened
  HLOCAL pending = nullptr;  // text set since it opened, published when it closes
  HLOCAL given = nullptr;    // the text GetClipboardData handed out
};
Clipboard& C() {
  static Clipboard c;
  return c;
}

void Drop(HLOCAL& h) {
  if (h) LocalFree(h);
  h = nullptr;
}

// CF_UNICODETEXT ends at its first null unit, and never beyond its block.
std::u16string_view TextOf(HLOCAL h, const WCHAR* p) {
  size_t units = LocalSize(h) / sizeof(WCHAR);
  // A block ending in a null holds a terminator the fast scan stops at.
  if (units && p[units - 1] == 0) return {p, wcslen(p)};
  std::u16string_view all(p, units);
  return all.substr(0, all.find(u'\0'));
}

bool RequireOpen() {
  if (C().open) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

}  // namespace
}  // namespace plat::user

using namespace plat;
using plat::user::C;

BOOL WINAPI OpenClipboard(HWND hWndNewOwner) {
  auto& c = C();
  if (hWndNewOwner && !IsWindow(hWndNewOwner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (c.open) {
    if (c.opener == hWndNewOwner) return TRUE;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  c.open = true;
  c.opener = hWndNewOwner;
  return TRUE;
}

BOOL WINAPI EmptyClipboard(void) {
  if (!user::RequireOpen()) return FALSE;
  auto& c = C();
  user::Drop(c.pending);
  user::Drop(c.given);
  c.emptied = true;
  return TRUE;
}

HANDLE WINAPI SetClipboardData(UINT uFormat, HANDLE hMem) {
  if (!user::RequireOpen()) return nullptr;
  auto& c = C();
  // Emptied while opened without a window, the clipboard has no owner to hold data.
  if (c.emptied && !c.opener) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  // Only text, and only given at once (no rendering on request).
  if (uFormat != CF_UNICODETEXT || !hMem) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A block of the local heap that can hold the terminator; memory only lent to the heap is
  // not the caller's to give.
  if (LocalSize(hMem) < sizeof(WCHAR)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (c.given == hMem) c.given = nullptr;  // handed back: it is the new text now
  if (c.pending != hMem) user::Drop(c.pending);
  user::Drop(c.given);
  c.pending = hMem;
  return hMem;
}

HANDLE WINAPI GetClipboardData(UINT uFormat) {
  if (!user::RequireOpen()) return nullptr;
  auto& c = C();
  if (uFormat != CF_UNICODETEXT) return nullptr;
  if (c.pending) return c.pending;
  if (c.emptied) return nullptr;
  if (c.given) return c.given;
  display::Backend* b = display::Current();
  std::u16string text;
  if (!b || !b->GetClipboardText(text)) return nullptr;
  HLOCAL h = LocalAlloc(LMEM_MOVEABLE, (text.size() + 1) * sizeof(WCHAR));
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* p = static_cast<WCHAR*>(LocalLock(h));
  text.copy(p, text.size());
  p[text.size()] = 0;
  LocalUnlock(h);
  c.given = h;
  return h;
}

BOOL WINAPI IsClipboardFormatAvailable(UINT format) {
  auto& c = C();
  if (format != CF_UNICODETEXT) return FALSE;
  if (c.pending || c.given) return TRUE;
  if (c.emptied) return FALSE;
  display::Backend* b = display::Current();
  return b && b->HasClipboardText();
}

BOOL WINAPI CloseClipboard(void) {
  if (!user::RequireOpen()) return FALSE;
  auto& c = C();
  display::Backend* b = display::Current();
  if (c.pending) {
    if (const auto* p = static_cast<const WCHAR*>(LocalLock(c.pending))) {
      if (b) b->SetClipboardText(user::TextOf(c.pending, p));
      LocalUnlock(c.pending);
    }
  } else if (c.emptied && b) {
    b->ClearClipboard();
  }
  user::Drop(c.pending);
  user::Drop(c.given);
  c = user::Clipboard{};
  return TRUE;
}
