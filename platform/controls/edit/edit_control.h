// The "edit" window class: state record and the pieces tests and benchmarks look at.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

#include "controls/edit/layout.h"
#include "controls/edit/text_model.h"

namespace plat::controls::edit {

// The single level of undo. Only what the step removed is kept; what it inserted is in the
// text at [pos, pos + insertedLength).
struct UndoStep {
  bool valid = false;
  size_t pos = 0;
  size_t insertedLength = 0;
  std::u16string removed;
  bool typing = false;  // a run of typing that later keystrokes may extend
};

struct EditState {
  explicit EditState(HWND h) : hwnd(h), layout(text) {}

  HWND hwnd;
  DWORD style = 0;
  TextModel text;
  Layout layout;
  // Selection: [min(anchor, caret), max(anchor, caret)); both <= text.length().
  size_t anchor = 0, caret = 0;
  bool modified = false;
  size_t limit = 32767;
  DWORD limitShown = 32767;  // what EM_GETLIMITTEXT answers (limit, or the maximum asked beyond it)
  HWND notifyTo = nullptr;   // the parent or owner at creation: notifications go there
  int marginLeft = -1, marginRight = -1;  // EM_SETMARGINS in pixels; -1: the platform's narrow margin
  UndoStep undo;
  HFONT font = nullptr;      // as set by WM_SETFONT (not owned); null: the stock system font
  // View: topPos is the first unit of the top row (always a row start); xOffset scrolls sideways.
  size_t topPos = 0;
  int xOffset = 0;
  int widestSeen = 0;        // without wrap: widest row painted since the last removal, for the
                             // horizontal scroll range
  int goalX = -1;            // x kept by Up/Down across rows of different length
  int clientW = 0, clientH = 0;
  bool focused = false, hasCaret = false, redraw = true;
  bool dragging = false;
  POINT dragPoint{};
  UINT_PTR dragTimer = 0;
  int vbar[3] = {-1, -1, -1}, hbar[3] = {-1, -1, -1};  // scroll bar range, page, pos last set
  // What the input method is composing: drawn at the caret, never part of the text (or of
  // undo) until it is committed as typed characters. compCaret <= comp.size().
  std::u16string comp;
  std::basic_string<uint8_t> compAttr;  // ATTR_* per unit of comp
  size_t compCaret = 0;

  bool multiLine() const { return (style & ES_MULTILINE) != 0; }
  bool wraps() const { return multiLine() && !(style & (ES_AUTOHSCROLL | WS_HSCROLL)); }
  size_t selStart() const { return anchor < caret ? anchor : caret; }
  size_t selEnd() const { return anchor < caret ? caret : anchor; }
};

// The state behind an edit window of this process (null for other windows).
EditState* StateOf(HWND hwnd);

}  // namespace plat::controls::edit
