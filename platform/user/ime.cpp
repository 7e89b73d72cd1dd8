// The input method context: the text being composed, kept out of every window's text until
// the input method commits it (as WM_CHAR). The focus hears of changes through
// WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION and WM_IME_ENDCOMPOSITION and reads the text
// with ImmGetCompositionStringW; where the input method draws itself, it is told the caret.
#include <imm.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "display/display.h"
#include "user/caret.h"
#include "user/ime.h"
#include "user/messages.h"
#include "user/window.h"

namespace plat::user {
namespace {

struct Context {
  bool composing = false;
  std::u16string text;
  std::basic_string<uint8_t> attr;  // one per unit of text
  size_t caret = 0;                 // in units, <= text.size()
  int fontPx = 0;                   // from ImmSetCompositionFontW
  RECT caretRect{};
};
Context& Ctx() {
  static Context c;
  return c;
}

// One context per process, as on the device: every window of it shares the input method.
HIMC const kContext = reinterpret_cast<HIMC>(uintptr_t(0x1C0));

void ToFocus(UINT msg, WPARAM wParam, LPARAM lParam, const display::InputEvent& ev) {
  HWND target = GetFocus();
  if (!target) return;
  QueuedMessage q;
  q.shift = ev.shift, q.ctrl = ev.ctrl, q.alt = ev.alt;
  q.msg.time = NowMs();
  PostInput(target, msg, wParam, lParam, q);
}

void TellScreen() {
  Context& c = Ctx();
  display::Backend* b = display::Current();
  if (!b || IsRectEmpty(&c.caretRect)) return;
  display::ImeSpot spot;
  spot.x = c.caretRect.left;
  spot.y = c.caretRect.top;
  spot.height = c.caretRect.bottom - c.caretRect.top;
  spot.fontPx = c.fontPx > 0 ? c.fontPx : spot.height;
  b->SetImeSpot(spot);
}

}  // namespace

void ImeFromScreen(const display::InputEvent& ev) {
  Context& c = Ctx();
  NoteInput();
  switch (ev.kind) {
    case display::InputEvent::CompositionStart:
      c = Context{true, {}, {}, 0, c.fontPx, c.caretRect};
      ToFocus(WM_IME_STARTCOMPOSITION, 0, 0, ev);
      break;
    case display::InputEvent::Composition: {
      c.composing = true;
      c.text = ev.text;
      c.attr = ev.compAttr;
      c.attr.resize(c.text.size(), ATTR_INPUT);
      c.caret = std::min(ev.compCaret, c.text.size());
      WPARAM last = c.text.empty() ? 0 : c.text.back();
      ToFocus(WM_IME_COMPOSITION, last, GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS, ev);
      break;
    }
    case display::InputEvent::CompositionEnd:
      c = Context{false, {}, {}, 0, c.fontPx, c.caretRect};
      ToFocus(WM_IME_ENDCOMPOSITION, 0, 0, ev);
      break;
    default: break;
  }
}

void ImeCaretAt(const RECT& screen) {
  Context& c = Ctx();
  if (IsRectEmpty(&screen) || EqualRect(&screen, &c.caretRect)) return;
  c.caretRect = screen;
  TellScreen();
}

}  // namespace plat::user

using namespace plat::user;

HIMC WINAPI ImmGetContext(HWND hwnd) { return Find(hwnd) ? kContext : nullptr; }

BOOL WINAPI ImmReleaseContext(HWND, HIMC himc) { return himc == kContext; }

LONG WINAPI ImmGetCompositionStringW(HIMC himc, DWORD index, LPVOID buf, DWORD len) {
  if (himc != kContext) return IMM_ERROR_GENERAL;
  Context& c = Ctx();
  auto copy = [&](const void* data, size_t bytes) -> LONG {
    if (len == 0) return LONG(bytes);
    if (!buf) return IMM_ERROR_GENERAL;
    size_t n = std::min<size_t>(bytes, len);
    memcpy(buf, data, n);
    return LONG(n);
  };
  switch (index) {
    case GCS_COMPSTR: return copy(c.text.data(), c.text.size() * sizeof(char16_t));
    case GCS_COMPATTR: return copy(c.attr.data(), c.attr.size());
    case GCS_CURSORPOS: return LONG(c.caret);
    case GCS_RESULTSTR: return 0;  // committed text arrives as WM_CHAR
    default: return IMM_ERROR_GENERAL;
  }
}

BOOL WINAPI ImmSetCompositionFontW(HIMC himc, LPLOGFONTW font) {
  if (himc != kContext || !font) return FALSE;
  Context& c = Ctx();
  int px = font->lfHeight < 0 ? -font->lfHeight : font->lfHeight;
  if (px == c.fontPx) return TRUE;
  c.fontPx = px;
  TellScreen();
  return TRUE;
}
