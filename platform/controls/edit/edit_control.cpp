// The "edit" window class: multi-line editor and single-line dialog fields. The text lives in
// a TextModel, rows come lazily from Layout; this file turns messages into edits, caret moves,
// scrolling and painting.
//
// Choices where callers leave room:
// - Length limit: 32767 units for multi-line controls until EM_LIMITTEXT, none (0x7FFFFFFE) for
//   single-line fields; it bounds typing, pasting and EM_REPLACESEL, never WM_SETTEXT.
// - Every change of the text sends EN_UPDATE, then EN_CHANGE, before the window repaints.
// - EM_GETLINECOUNT, EM_LINEINDEX, EM_LINEFROMCHAR, EM_LINELENGTH and EM_GETFIRSTVISIBLELINE
//   count lines ended by line ends, not wrapped rows (which exist only where laid out).
// - After EM_SETSEL(s, e) the caret is at e; EM_UNDO selects the text it puts back.
// - The vertical scroll bar counts rows, estimated from line count and length where a line has
//   not been laid out.
// - A new control's margins are narrow (2 px at 96 dpi); WM_SETFONT keeps the margins set.
// - EC_USEFONTINFO margins are a third of the font's average character width, at least the narrow ones.
#include "controls/edit/edit_control.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include <imm.h>
#include <pango/pangocairo.h>

#include "controls/controls.h"
#include "gdi/gdi_internal.h"

namespace plat::controls::edit {

namespace {

constexpr UINT_PTR kDragTimer = 0x45444954;  // autoscroll while a drag is past an edge
constexpr size_t kWordScan = 65536;           // word moves never scan further than this

int Scaled(int px96) { return std::max(1, px96 * plat::gdi::Dpi() / 96); }
int Margin() { return Scaled(2); }
int LeftMargin(const EditState& s) { return s.marginLeft >= 0 ? s.marginLeft : Margin(); }
int RightMargin(const EditState& s) { return s.marginRight >= 0 ? s.marginRight : Margin(); }

HFONT FontOf(const EditState& s) {
  return s.font ? s.font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}
int TextWidth(const EditState& s) { return std::max(1, s.clientW - LeftMargin(s) - RightMargin(s)); }
int TextTop(const EditState& s) {
  if (s.multiLine()) return 0;
  return std::max(0, (s.clientH - s.layout.rowHeight()) / 2);
}
int VisibleRows(const EditState& s) { return std::max(1, s.clientH / s.layout.rowHeight()); }

bool RowHolds(const RowRef& r, size_t pos) {
  return pos >= r.start && (pos < r.end || (pos == r.end && r.lastOfLine));
}

void Invalidate(EditState& s) {
  if (s.redraw) InvalidateRect(s.hwnd, nullptr, FALSE);
}

void Notify(EditState& s, WORD code) {
  HWND parent = s.notifyTo && IsWindow(s.notifyTo) ? s.notifyTo : GetParent(s.hwnd);
  if (!parent) return;
  int id = GetDlgCtrlID(s.hwnd);
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(s.hwnd));
}

void ApplyFont(EditState& s) {
  HFONT f = FontOf(s);
  s.layout.setContext(plat::gdi::MeasureContext());
  s.layout.setFont(plat::gdi::FontDescription(f), plat::gdi::FontHeight(f), plat::gdi::FontAscent(f));
}

// --- view ---

// The row at the top, re-snapped to a row start after edits or relayout.
RowRef TopRow(EditState& s) {
  RowRef r = s.layout.rowAt(s.topPos);
  s.topPos = r.start;
  return r;
}

// Row index of pos below the top row, or -1 when it is not within `limit` rows from the top.
int RowsFromTop(EditState& s, size_t pos, int limit) {
  RowRef r = TopRow(s);
  if (pos < r.start) return -1;
  for (int i = 0; i <= limit; ++i) {
    if (RowHolds(r, pos)) return i;
    RowRef next;
    if (!s.layout.nextRow(r, next)) return -1;
    r = next;
  }
  return -1;
}

// The highest top that still fills the window (the last row at the bottom).
size_t MaxTop(EditState& s) {
  RowRef r = s.layout.rowAt(s.text.length());
  for (int i = 1; i < VisibleRows(s); ++i) {
    RowRef prev;
    if (!s.layout.prevRow(r, prev)) break;
    r = prev;
  }
  return r.start;
}

void UpdateScrollBars(EditState& s) {
  if (!s.redraw) return;
  if (s.style & WS_VSCROLL) {
    RowRef top = TopRow(s);
    size_t before = s.layout.estimateRowsBefore(top.line);
    size_t ls = s.text.lineStart(top.line);
    if (s.wraps() && top.start > ls) {
      size_t perRow = s.layout.charsPerRow();
      before += (top.start - ls + perRow - 1) / perRow;
    }
    size_t total = std::max(s.layout.estimateRows(), before + 1);
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    si.nMax = int(std::min<size_t>(total - 1 + 0, 0x7FFFFFF0));
    si.nPage = UINT(VisibleRows(s));
    si.nPos = int(std::min<size_t>(before, 0x7FFFFFF0));
    if (si.nMax != s.vbar[0] || int(si.nPage) != s.vbar[1] || si.nPos != s.vbar[2]) {
      s.vbar[0] = si.nMax, s.vbar[1] = int(si.nPage), s.vbar[2] = si.nPos;
      SetScrollInfo(s.hwnd, SB_VERT, &si, TRUE);
    }
  }
  if (s.style & WS_HSCROLL) {
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    si.nMax = std::max(s.widestSeen + s.layout.averageCharWidth(), s.xOffset + TextWidth(s));
    si.nPage = UINT(TextWidth(s));
    si.nPos = s.xOffset;
    if (si.nMax != s.hbar[0] || int(si.nPage) != s.hbar[1] || si.nPos != s.hbar[2]) {
      s.hbar[0] = si.nMax, s.hbar[1] = int(si.nPage), s.hbar[2] = si.nPos;
      SetScrollInfo(s.hwnd, SB_HORZ, &si, TRUE);
    }
  }
}

// --- composition (the input method's text before it is committed) ---

void SetColor(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

// The composition laid out in the editor's font; units[i] is the byte of unit i (and one
// past the end), for pango's positions.
PangoLayout* CompositionLayout(EditState& s, std::vector<int>& units) {
  std::string utf8;
  units.clear();
  for (size_t i = 0; i < s.comp.size(); ++i) {
    units.push_back(int(utf8.size()));
    char32_t c = s.comp[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.comp.size() && s.comp[i + 1] >= 0xDC00 && s.comp[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s.comp[i + 1] - 0xDC00);
      units.push_back(int(utf8.size()));
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      utf8 += char(c);
    } else if (c < 0x800) {
      utf8 += char(0xC0 | (c >> 6)), utf8 += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += char(0xE0 | (c >> 12)), utf8 += char(0x80 | ((c >> 6) & 0x3F)), utf8 += char(0x80 | (c & 0x3F));
    } else {
      utf8 += char(0xF0 | (c >> 18)), utf8 += char(0x80 | ((c >> 12) & 0x3F));
      utf8 += char(0x80 | ((c >> 6) & 0x3F)), utf8 += char(0x80 | (c & 0x3F));
    }
  }
  units.push_back(int(utf8.size()));
  PangoLayout* l = pango_layout_new(plat::gdi::MeasureContext());
  pango_layout_set_font_description(l, plat::gdi::FontDescription(FontOf(s)));
  pango_layout_set_text(l, utf8.data(), int(utf8.size()));
  return l;
}

int CompositionWidth(PangoLayout* l) {
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(l, &ink, &logical);
  return logical.width;
}

// Where the composition starts: at the caret, moved left when it would pass the right edge.
int CompositionLeft(EditState& s, int caretX, int width) {
  int right = s.clientW - Margin();
  if (caretX + width > right) caretX = std::max(Margin(), right - width);
  return caretX;
}

int CompositionCaretX(EditState& s, int caretX) {
  std::vector<int> units;
  PangoLayout* l = CompositionLayout(s, units);
  int left = CompositionLeft(s, caretX, CompositionWidth(l));
  PangoRectangle pos;
  pango_layout_index_to_pos(l, units[std::min(s.compCaret, s.comp.size())], &pos);
  g_object_unref(l);
  return left + PANGO_PIXELS(pos.x);
}

void UpdateCaret(EditState& s) {
  if (!s.hasCaret) return;
  int row = RowsFromTop(s, s.caret, VisibleRows(s) + 1);
  RowRef r = s.layout.rowAt(s.caret);
  int x = LeftMargin(s) + s.layout.xOf(r, s.caret) - (s.wraps() ? 0 : s.xOffset);
  // Out of view the caret sits just above or below the window, where nothing shows it.
  int y = row >= 0 ? TextTop(s) + row * s.layout.rowHeight()
                   : (s.caret < s.topPos ? -s.layout.rowHeight() : std::max(s.clientH, 0) + 1);
  if (!s.comp.empty() && row >= 0) x = CompositionCaretX(s, x);
  SetCaretPos(x, y);
}

// Scrolls by n rows (negative: up), never past the top or beyond the last full page. Only the
// rows between the view and its new place are looked at, never the end of the text.
int ScrollRows(EditState& s, int n) {
  RowRef r = TopRow(s);
  int done = 0;
  if (n > 0) {
    std::vector<size_t> starts;
    int rows = VisibleRows(s);
    RowRef w = r;
    bool reachedEnd = false;
    // n may be anything a caller sends (EM_LINESCROLL): count in 64 bits.
    const long long wanted = static_cast<long long>(n) + rows - 1;
    for (long long i = 0; i < wanted; ++i) {
      // Far from the end a page of rows surely follows (a row holds at most a few units per
      // pixel), so the rows beyond the new top need no layout.
      if (i == n && s.text.length() - w.start >= size_t(rows) * size_t(TextWidth(s)) * 4) break;
      RowRef next;
      if (!s.layout.nextRow(w, next)) {
        reachedEnd = true;
        break;
      }
      w = next;
      starts.push_back(w.start);
    }
    long long available = static_cast<long long>(starts.size());
    done = reachedEnd ? static_cast<int>(std::clamp<long long>(available - (rows - 1), 0, n)) : n;
    if (done > 0) r = s.layout.rowAt(starts[size_t(done - 1)]);
  } else {
    while (done > n) {
      RowRef prev;
      if (!s.layout.prevRow(r, prev)) break;
      r = prev;
      --done;
    }
  }
  if (done != 0) {
    s.topPos = r.start;
    Invalidate(s);
    UpdateScrollBars(s);
    UpdateCaret(s);
  }
  return done;
}

void ScrollHorizontally(EditState& s, int x) {
  // Far beyond any line, and leaves room for the sums made with the offset.
  constexpr int kMaxOffset = 1 << 30;
  x = std::clamp(x, 0, kMaxOffset);
  if (x == s.xOffset) return;
  s.xOffset = x;
  Invalidate(s);
  UpdateScrollBars(s);
  UpdateCaret(s);
}

// Brings the caret into view: vertically when multi-line, sideways when not wrapping.
void ScrollCaret(EditState& s) {
  if (s.multiLine()) {
    RowRef cr = s.layout.rowAt(s.caret);
    int rows = VisibleRows(s);
    bool moved = false;
    if (cr.start < s.topPos) {
      s.topPos = cr.start;
      moved = true;
    } else if (RowsFromTop(s, s.caret, rows - 1) < 0) {
      RowRef r = cr;
      for (int i = 1; i < rows; ++i) {
        RowRef prev;
        if (!s.layout.prevRow(r, prev)) break;
        r = prev;
      }
      s.topPos = r.start;
      moved = true;
    }
    if (moved) {
      Invalidate(s);
      UpdateScrollBars(s);
    }
  }
  if (!s.wraps()) {
    RowRef cr = s.layout.rowAt(s.caret);
    int x = s.layout.xOf(cr, s.caret);
    int w = TextWidth(s);
    if (x < s.xOffset) ScrollHorizontally(s, x - w / 4);
    else if (x >= s.xOffset + w - 1) ScrollHorizontally(s, x - w * 3 / 4);
  }
  UpdateCaret(s);
}

// --- selection and caret ---

void SetSelection(EditState& s, size_t anchor, size_t caret, bool keepGoal = false) {
  size_t n = s.text.length();
  anchor = std::min(anchor, n);
  caret = std::min(caret, n);
  bool hadSel = s.anchor != s.caret;
  s.anchor = anchor;
  s.caret = caret;
  if (!keepGoal) s.goalX = -1;
  if (hadSel || anchor != caret) Invalidate(s);
  UpdateCaret(s);
}

void MoveCaret(EditState& s, size_t pos, bool extend, bool keepGoal = false) {
  SetSelection(s, extend ? s.anchor : pos, pos, keepGoal);
  ScrollCaret(s);
}

size_t WordRight(const TextModel& m, size_t pos) {
  size_t n = m.length(), stop = std::min(n, pos + kWordScan);
  if (pos >= n) return n;
  char16_t c = m.at(pos);
  if (c == u'\r' || c == u'\n') return NextCaretPos(m, pos);
  auto blank = [](char16_t u) { return u == u' ' || u == u'\t'; };
  if (IsWordUnit(c)) {
    while (pos < stop && IsWordUnit(m.at(pos))) ++pos;
  } else if (!blank(c)) {
    while (pos < stop && !IsWordUnit(m.at(pos)) && !blank(m.at(pos)) && m.at(pos) != u'\r' && m.at(pos) != u'\n') ++pos;
  }
  while (pos < stop && blank(m.at(pos))) ++pos;
  if (pos < n && pos > 0) pos = NextCaretPos(m, PrevCaretPos(m, pos)) == pos ? pos : NextCaretPos(m, pos);
  return pos;
}

size_t WordLeft(const TextModel& m, size_t pos) {
  size_t stop = pos > kWordScan ? pos - kWordScan : 0;
  if (pos == 0) return 0;
  auto blank = [](char16_t u) { return u == u' ' || u == u'\t'; };
  while (pos > stop && blank(m.at(pos - 1))) --pos;
  if (pos == 0) return 0;
  char16_t c = m.at(pos - 1);
  if (c == u'\r' || c == u'\n') return PrevCaretPos(m, pos);
  if (IsWordUnit(c)) {
    while (pos > stop && IsWordUnit(m.at(pos - 1))) --pos;
  } else {
    while (pos > stop && !IsWordUnit(m.at(pos - 1)) && !blank(m.at(pos - 1)) && m.at(pos - 1) != u'\r' &&
           m.at(pos - 1) != u'\n')
      --pos;
  }
  if (pos > 0 && pos < m.length() && NextCaretPos(m, PrevCaretPos(m, pos)) != pos) pos = PrevCaretPos(m, pos);
  return pos;
}

// The caret position under a client point (rows above or below the window count too).
size_t PosFromPoint(EditState& s, int x, int y) {
  RowRef r = TopRow(s);
  int rowH = s.layout.rowHeight();
  int dy = y - TextTop(s);
  int rows = dy >= 0 ? dy / rowH : -((-dy + rowH - 1) / rowH);
  if (!s.multiLine()) rows = 0;
  rows = std::clamp(rows, -VisibleRows(s) - 2, VisibleRows(s) + 2);
  for (; rows > 0; --rows) {
    RowRef next;
    if (!s.layout.nextRow(r, next)) break;
    r = next;
  }
  for (; rows < 0; ++rows) {
    RowRef prev;
    if (!s.layout.prevRow(r, prev)) break;
    r = prev;
  }
  int tx = x - LeftMargin(s) + (s.wraps() ? 0 : s.xOffset);
  return s.layout.posAtX(r, tx);
}

// --- edits ---

// What an edit at pos can change on the screen. Without wrap, an insertion without a line end
// changes its own line's row only (a long line's row is costly to draw); with wrap, the rows
// from the first one the layout could not keep; anything else repaints the whole text.
void InvalidateEdit(EditState& s, size_t pos, bool oneLine) {
  if (!s.redraw) return;
  if (s.multiLine() && s.wraps()) {
    s.layout.rowAt(pos);
    size_t kept = s.layout.unchangedBefore();
    int row = kept > 0 && kept <= pos ? RowsFromTop(s, kept, VisibleRows(s)) : -1;
    if (row > 0) {
      RECT r{0, TextTop(s) + row * s.layout.rowHeight(), s.clientW, s.clientH};
      InvalidateRect(s.hwnd, &r, FALSE);
      return;
    }
  }
  int row = oneLine && s.multiLine() && !s.wraps() ? RowsFromTop(s, pos, VisibleRows(s)) : -1;
  if (row < 0) {
    Invalidate(s);
    return;
  }
  int top = TextTop(s) + row * s.layout.rowHeight();
  RECT r{0, top, s.clientW, std::min(s.clientH, top + s.layout.rowHeight())};
  InvalidateRect(s.hwnd, &r, FALSE);
}

enum class UndoKind { Typing, BackDelete, ForwardDelete, Step, Clear };

// Replaces [pos, pos + len) with text; the caret goes after the new text. False when the text
// could not change (no room).
bool Replace(EditState& s, size_t pos, size_t len, const char16_t* ins, size_t n, UndoKind kind) {
  std::u16string removed;
  if (kind != UndoKind::Clear) {
    try {
      removed = s.text.substr(pos, len);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  s.layout.beforeReplace(pos, len, n);
  if (!s.text.replace(pos, len, ins, n)) {
    s.layout.clear();
    Notify(s, EN_ERRSPACE);
    return false;
  }
  UndoStep& u = s.undo;
  bool merged = false;
  if (u.valid && u.typing) {
    if (kind == UndoKind::Typing && len == 0 && pos == u.pos + u.insertedLength) {
      u.insertedLength += n;
      merged = true;
    } else if (kind == UndoKind::BackDelete && n == 0 && pos + len == u.pos + u.insertedLength) {
      if (u.insertedLength >= len) {
        u.insertedLength -= len;
      } else {
        // Deleting past the start of what was typed: the older text joins the removed part.
        size_t older = len - u.insertedLength;
        u.removed.insert(0, removed.substr(0, older));
        u.pos -= older;
        u.insertedLength = 0;
      }
      merged = true;
    } else if (kind == UndoKind::ForwardDelete && n == 0 && pos == u.pos + u.insertedLength) {
      u.removed += removed;
      merged = true;
    }
  }
  if (!merged) {
    if (kind == UndoKind::Clear) {
      u = UndoStep{};
    } else {
      u.valid = true;
      u.pos = pos;
      u.insertedLength = n;
      u.removed = std::move(removed);
      u.typing = kind == UndoKind::Typing || kind == UndoKind::BackDelete || kind == UndoKind::ForwardDelete;
    }
  }
  // What was removed may have been the widest row: the range is learnt again from what shows.
  if (len > 0) s.widestSeen = 0;
  // Keep the view where it was relative to the text.
  if (s.topPos > pos) s.topPos = s.topPos >= pos + len ? s.topPos - len + n : pos;
  s.anchor = s.caret = pos + n;
  s.goalX = -1;
  s.modified = true;
  HWND hwnd = s.hwnd;
  Notify(s, EN_UPDATE);
  if (StateOf(hwnd) != &s) return true;  // the parent destroyed the control
  auto breaks = [](std::u16string_view t) { return t.find_first_of(u"\r\n") != std::u16string_view::npos; };
  // A removal repaints everything: the scroll range is learnt again from every row in view.
  bool oneLine = len == 0 && kind != UndoKind::Clear && !breaks(std::u16string_view(ins, n));
  InvalidateEdit(s, pos, oneLine);
  UpdateScrollBars(s);
  ScrollCaret(s);
  Notify(s, EN_CHANGE);
  return true;
}

// Without ES_AUTOHSCROLL (single-line) or ES_AUTOVSCROLL (multi-line) a control holds only
// what fits its formatting rectangle.
bool MustFit(const EditState& s) {
  return s.multiLine() ? !(s.style & ES_AUTOVSCROLL) : !(s.style & ES_AUTOHSCROLL);
}

bool FitsNow(EditState& s) {
  if (!s.multiLine()) return s.layout.rowWidth(s.layout.rowAt(0)) <= TextWidth(s);
  int rows = 1, most = VisibleRows(s);
  RowRef r = s.layout.rowAt(0), next;
  while (rows <= most && s.layout.nextRow(r, next)) r = next, ++rows;
  return rows <= most;
}

// Whether the text would fit with [pos, pos + len) replaced by ins (tried, then put back).
bool WouldFit(EditState& s, size_t pos, size_t len, std::u16string_view ins) {
  if (!MustFit(s) || ins.empty()) return true;
  std::u16string removed;
  try {
    removed = s.text.substr(pos, len);
  } catch (const std::bad_alloc&) {
    return true;  // the edit itself reports the failure
  }
  s.layout.beforeReplace(pos, len, ins.size());
  if (!s.text.replace(pos, len, ins.data(), ins.size())) {
    s.layout.clear();
    return true;
  }
  bool fits = FitsNow(s);
  s.layout.beforeReplace(pos, ins.size(), removed.size());
  if (!s.text.replace(pos, ins.size(), removed.data(), removed.size())) s.layout.clear();
  return fits;
}

// Text the user adds: cut to the limit, and to the first line for single-line fields.
bool ReplaceSelectionUser(EditState& s, std::u16string_view text, UndoKind kind) {
  if (!s.multiLine()) {
    size_t cut = text.find_first_of(u"\r\n");
    if (cut != std::u16string_view::npos) text = text.substr(0, cut);
  }
  size_t selLen = s.selEnd() - s.selStart();
  size_t room = s.limit > s.text.length() - selLen ? s.limit - (s.text.length() - selLen) : 0;
  if (text.size() > room) {
    text = text.substr(0, room);
    if (text.size() > 0 && text.size() < room + 1 && (text.back() >= 0xD800 && text.back() <= 0xDBFF)) {
      text.remove_suffix(1);
    }
    Notify(s, EN_MAXTEXT);
    if (text.empty() && selLen == 0) return false;
  }
  if (!WouldFit(s, s.selStart(), selLen, text)) {
    Notify(s, EN_MAXTEXT);
    return false;
  }
  return Replace(s, s.selStart(), selLen, text.data(), text.size(), kind);
}

bool UndoOnce(EditState& s) {
  if (!s.undo.valid) return false;
  UndoStep step = std::move(s.undo);
  std::u16string current = s.text.substr(step.pos, step.insertedLength);
  s.undo = UndoStep{};
  HWND hwnd = s.hwnd;
  if (!Replace(s, step.pos, step.insertedLength, step.removed.data(), step.removed.size(), UndoKind::Clear)) {
    if (StateOf(hwnd) == &s) s.undo = std::move(step);
    return false;
  }
  if (StateOf(hwnd) != &s) return true;
  // Undoing again puts back what this undo took away.
  s.undo.valid = true;
  s.undo.pos = step.pos;
  s.undo.insertedLength = step.removed.size();
  s.undo.removed = std::move(current);
  s.undo.typing = false;
  SetSelection(s, step.pos, step.pos + step.removed.size());
  ScrollCaret(s);
  return true;
}

// False when the selection did not reach the clipboard (a cut then keeps it).
bool Copy(EditState& s) {
  if (s.anchor == s.caret) return false;
  size_t n = s.selEnd() - s.selStart();
  HLOCAL h = LocalAlloc(LMEM_MOVEABLE, (n + 1) * sizeof(WCHAR));
  if (!h) return false;
  auto* p = static_cast<WCHAR*>(LocalLock(h));
  s.text.copy(s.selStart(), n, p);
  p[n] = 0;
  LocalUnlock(h);
  bool given = false;
  if (OpenClipboard(s.hwnd)) {
    given = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, h);
    CloseClipboard();
  }
  if (!given) LocalFree(h);  // on success the clipboard owns it
  return given;
}

void Paste(EditState& s) {
  if (s.style & ES_READONLY) return;
  if (!OpenClipboard(s.hwnd)) return;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const WCHAR*>(LocalLock(h))) {
      // The text ends at its first null, within the block.
      size_t units = LocalSize(h) / sizeof(WCHAR);
      std::u16string_view clip(p, units);
      clip = units && p[units - 1] == 0 ? clip.substr(0, wcslen(p)) : clip.substr(0, clip.find(u'\0'));
      if (!clip.empty()) ReplaceSelectionUser(s, clip, UndoKind::Step);
      LocalUnlock(h);
    }
  }
  CloseClipboard();
}

void ClearSelection(EditState& s) {
  if (s.anchor == s.caret || (s.style & ES_READONLY)) return;
  Replace(s, s.selStart(), s.selEnd() - s.selStart(), nullptr, 0, UndoKind::Step);
}

// --- message handlers ---

// FALSE with ERROR_FILE_TOO_LARGE: longer than the control ever holds; with
// ERROR_NOT_ENOUGH_MEMORY: there is no room for it now. Either way the old text stays.
LRESULT OnSetText(EditState& s, const char16_t* str) {
  size_t n = str ? wcslen(str) : 0;
  if (n > TextModel::kMaxLength) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return FALSE;
  }
  if (!s.text.setText(str ? str : u"", n)) {
    SetLastError(n > TextModel::kMaxLength ? ERROR_FILE_TOO_LARGE : ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  s.layout.clear();
  s.undo = UndoStep{};
  s.anchor = s.caret = 0;
  s.topPos = 0;
  s.xOffset = 0;
  s.widestSeen = 0;
  s.goalX = -1;
  s.modified = false;
  HWND hwnd = s.hwnd;
  Notify(s, EN_UPDATE);
  if (StateOf(hwnd) != &s) return TRUE;
  Invalidate(s);
  UpdateScrollBars(s);
  UpdateCaret(s);
  Notify(s, EN_CHANGE);
  return TRUE;
}

LRESULT OnGetText(EditState& s, WPARAM cap, char16_t* buf) {
  if (!buf || cap == 0) return 0;
  size_t n = std::min<size_t>(s.text.length(), cap - 1);
  s.text.copy(0, n, buf);
  buf[n] = 0;
  return LRESULT(n);
}

// The text as one terminated block that LocalLock grants, until the text next changes; only a
// multi-line control hands out its buffer.
LRESULT OnGetHandle(EditState& s) {
  if (!s.multiLine()) return 0;
  return reinterpret_cast<LRESULT>(s.text.lendTerminated());
}

// A position or line argument: -1 (as a DWORD or as a negative WPARAM) asks for the default;
// any other value is a place, so that the whole 32-bit range of a long text can be reached.
bool DefaultArg(WPARAM w) { return DWORD(w) == 0xFFFFFFFFu || static_cast<INT_PTR>(w) < 0; }

LRESULT OnGetSel(EditState& s, DWORD* start, DWORD* end) {
  size_t a = s.selStart(), b = s.selEnd();
  if (start) *start = DWORD(std::min<size_t>(a, 0xFFFFFFFFu));
  if (end) *end = DWORD(std::min<size_t>(b, 0xFFFFFFFFu));
  if (a > 0xFFFF || b > 0xFFFF) return -1;  // the 16-bit halves cannot say it
  return MAKELRESULT(WORD(a), WORD(b));
}

void OnSetSel(EditState& s, WPARAM wParam, LPARAM lParam) {
  size_t n = s.text.length();
  if (DefaultArg(wParam)) {
    SetSelection(s, s.caret, s.caret);
    return;
  }
  size_t start = std::min<size_t>(size_t(wParam), n);
  size_t end = DefaultArg(WPARAM(lParam)) ? n : std::min<size_t>(size_t(lParam), n);
  SetSelection(s, start, end);
  // A field shows where its caret went (the editor leaves that to EM_SCROLLCARET).
  if (!s.multiLine()) ScrollCaret(s);
}

LRESULT OnScroll(EditState& s, WPARAM code) {
  int page = std::max(1, VisibleRows(s) - 1);
  int n = 0;
  switch (LOWORD(code)) {
    case SB_LINEUP: n = ScrollRows(s, -1); break;
    case SB_LINEDOWN: n = ScrollRows(s, 1); break;
    case SB_PAGEUP: n = ScrollRows(s, -page); break;
    case SB_PAGEDOWN: n = ScrollRows(s, page); break;
    default: return FALSE;
  }
  if (n == 0) return 0;  // nothing scrolled
  WORD lines = WORD(short(n));
  return MAKELRESULT(lines, TRUE);
}

// In a dialog: Tab moves on (Ctrl+Tab types a tab), Escape cancels, Enter presses the default
// button unless ES_WANTRETURN; a multi-line control takes every other key.
LRESULT OnGetDlgCode(EditState& s, const MSG* msg) {
  LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  if (!s.multiLine()) return code;
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_CHAR)) return code | DLGC_WANTALLKEYS;
  switch (msg->wParam) {
    case VK_RETURN: return (s.style & ES_WANTRETURN) ? code | DLGC_WANTMESSAGE : code;
    case VK_ESCAPE: return code;
    case VK_TAB: return GetKeyState(VK_CONTROL) < 0 ? code | DLGC_WANTMESSAGE : code;
    default: return code | DLGC_WANTALLKEYS;
  }
}

// wParam -1: the unselected units of the lines the selection touches.
LRESULT OnLineLength(EditState& s, WPARAM wParam) {
  if (DefaultArg(wParam)) {
    size_t a = s.selStart(), b = s.selEnd();
    size_t before = a - s.text.lineStart(s.text.lineFromPos(a));
    size_t after = s.text.lineEnd(s.text.lineFromPos(b)) - b;
    return LRESULT(before + after);
  }
  if (size_t(wParam) > s.text.length()) return 0;
  size_t line = s.text.lineFromPos(size_t(wParam));
  return LRESULT(s.text.lineEnd(line) - s.text.lineStart(line));
}

LRESULT OnPosFromChar(EditState& s, WPARAM wParam) {
  size_t pos = wParam;
  if (pos >= s.text.length()) return -1;  // only characters have a place
  int row = RowsFromTop(s, pos, VisibleRows(s) * 4);
  RowRef r = s.layout.rowAt(pos);
  int x = LeftMargin(s) + s.layout.xOf(r, pos) - (s.wraps() ? 0 : s.xOffset);
  int y = row >= 0 ? TextTop(s) + row * s.layout.rowHeight() : (pos < s.topPos ? -s.layout.rowHeight() : s.clientH);
  WORD wx = WORD(short(x)), wy = WORD(short(y));
  return MAKELRESULT(wx, wy);
}

void Relayout(EditState& s) {
  s.layout.setWrap(s.wraps(), TextWidth(s));
  TopRow(s);
  Invalidate(s);
  UpdateScrollBars(s);
  UpdateCaret(s);
}

// A margin of EC_USEFONTINFO: narrow, from the font; none while no font was set.
int FontMargin(const EditState& s) {
  if (!s.font) return 0;
  return std::max(Margin(), s.layout.averageCharWidth() / 3);
}

LRESULT OnSetMargins(EditState& s, WPARAM flags, LPARAM lParam) {
  WORD left = LOWORD(lParam), right = HIWORD(lParam);
  if (flags == EC_USEFONTINFO) {
    flags = EC_LEFTMARGIN | EC_RIGHTMARGIN;
    left = right = EC_USEFONTINFO;
  }
  if (flags & EC_LEFTMARGIN) s.marginLeft = left == EC_USEFONTINFO ? FontMargin(s) : int(left);
  if (flags & EC_RIGHTMARGIN) s.marginRight = right == EC_USEFONTINFO ? FontMargin(s) : int(right);
  Relayout(s);
  return 0;
}

// The formatting rectangle: inside the margins, never inverted, at least one row tall.
RECT FormatRect(EditState& s) {
  int left = std::min(LeftMargin(s), s.clientW);
  int right = std::max(left, s.clientW - RightMargin(s));
  int top = TextTop(s);
  int bottom = std::max(s.clientH, top + s.layout.rowHeight());
  return RECT{left, top, right, bottom};
}

// 0 lifts the limit: to the most a single-line field holds, or to "-1" for multi-line ones.
void OnLimitText(EditState& s, WPARAM wParam) {
  size_t most = s.multiLine() ? TextModel::kMaxLength : 0x7FFFFFFE;
  size_t v = size_t(DWORD(wParam));
  if (v == 0 || v == 0xFFFFFFFFu || wParam > 0xFFFFFFFFu) v = most;
  s.limit = std::min(v, TextModel::kMaxLength);
  s.limitShown = wParam == 0 && s.multiLine() ? 0xFFFFFFFFu : DWORD(s.limit);
}

LRESULT OnReplaceSel(EditState& s, WPARAM canUndo, const char16_t* str) {
  std::u16string_view text = str ? std::u16string_view(str, wcslen(str)) : std::u16string_view();
  size_t selLen = s.selEnd() - s.selStart();
  size_t room = s.limit > s.text.length() - selLen ? s.limit - (s.text.length() - selLen) : 0;
  if (text.size() > room) {
    text = text.substr(0, room);
    Notify(s, EN_MAXTEXT);
  }
  if (!WouldFit(s, s.selStart(), selLen, text)) {
    Notify(s, EN_MAXTEXT);
    return 0;
  }
  Replace(s, s.selStart(), selLen, text.data(), text.size(), canUndo ? UndoKind::Step : UndoKind::Clear);
  return 0;
}

// The thumb's place: the message carries 16 bits, the bar's own track position the rest.
int ThumbPos(EditState& s, int bar, WPARAM wParam) {
  int pos = HIWORD(wParam);
  SCROLLINFO si{};
  si.cbSize = sizeof(si);
  si.fMask = SIF_TRACKPOS | SIF_RANGE;
  if (GetScrollInfo(s.hwnd, bar, &si) && si.nMax > 0xFFFF) pos = si.nTrackPos;
  return pos;
}

void JumpToRow(EditState& s, size_t row) {
  size_t line = s.layout.lineForEstimatedRow(row);
  size_t rest = row - std::min(row, s.layout.estimateRowsBefore(line));
  size_t ls = s.text.lineStart(line), le = s.text.lineEnd(line);
  size_t pos = ls;
  if (rest > 0 && s.wraps()) {
    size_t perRow = s.layout.charsPerRow();
    pos = ls + std::min(le - ls, rest * perRow);
  }
  s.topPos = std::min(pos, MaxTop(s));
  TopRow(s);
  Invalidate(s);
  UpdateScrollBars(s);
  UpdateCaret(s);
}

void OnVScroll(EditState& s, WPARAM wParam) {
  switch (LOWORD(wParam)) {
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      JumpToRow(s, size_t(std::max(ThumbPos(s, SB_VERT, wParam), 0)));
      break;
    }
    case SB_TOP: JumpToRow(s, 0); break;
    case SB_BOTTOM: s.topPos = MaxTop(s); Invalidate(s); UpdateScrollBars(s); UpdateCaret(s); break;
    default: OnScroll(s, wParam); break;
  }
}

void OnHScroll(EditState& s, WPARAM wParam) {
  if (s.wraps()) return;
  int w = TextWidth(s), step = s.layout.averageCharWidth() * 4;
  switch (LOWORD(wParam)) {
    case SB_LINELEFT: ScrollHorizontally(s, s.xOffset - step); break;
    case SB_LINERIGHT: ScrollHorizontally(s, s.xOffset + step); break;
    case SB_PAGELEFT: ScrollHorizontally(s, s.xOffset - w); break;
    case SB_PAGERIGHT: ScrollHorizontally(s, s.xOffset + w); break;
    case SB_LEFT: ScrollHorizontally(s, 0); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      ScrollHorizontally(s, ThumbPos(s, SB_HORZ, wParam));
      break;
    }
    default: break;
  }
}

void VerticalMove(EditState& s, int rows, bool extend) {
  RowRef r = s.layout.rowAt(s.caret);
  int goal = s.goalX >= 0 ? s.goalX : s.layout.xOf(r, s.caret);
  bool moved = false;
  for (int i = 0; i < std::abs(rows); ++i) {
    RowRef next;
    if (rows > 0 ? !s.layout.nextRow(r, next) : !s.layout.prevRow(r, next)) break;
    r = next;
    moved = true;
  }
  size_t pos;
  if (moved) pos = s.layout.posAtX(r, goal);
  else pos = rows > 0 ? s.text.length() : 0;
  if (!moved && !s.multiLine()) pos = s.caret;
  MoveCaret(s, pos, extend, true);
  s.goalX = goal;
}

void OnKeyDown(EditState& s, WPARAM vk) {
  bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
  const TextModel& m = s.text;
  bool sel = s.anchor != s.caret;
  switch (vk) {
    case VK_LEFT:
      if (sel && !shift && !ctrl) MoveCaret(s, s.selStart(), false);
      else MoveCaret(s, ctrl ? WordLeft(m, s.caret) : PrevCaretPos(m, s.caret), shift);
      break;
    case VK_RIGHT:
      if (sel && !shift && !ctrl) MoveCaret(s, s.selEnd(), false);
      else MoveCaret(s, ctrl ? WordRight(m, s.caret) : NextCaretPos(m, s.caret), shift);
      break;
    case VK_UP:
      if (!s.multiLine()) MoveCaret(s, PrevCaretPos(m, s.caret), shift);
      else VerticalMove(s, -1, shift);
      break;
    case VK_DOWN:
      if (!s.multiLine()) MoveCaret(s, NextCaretPos(m, s.caret), shift);
      else VerticalMove(s, 1, shift);
      break;
    case VK_HOME:
      if (ctrl || !s.multiLine()) MoveCaret(s, 0, shift);
      else MoveCaret(s, s.layout.rowAt(s.caret).start, shift);
      break;
    case VK_END: {
      if (ctrl || !s.multiLine()) {
        MoveCaret(s, m.length(), shift);
        break;
      }
      RowRef r = s.layout.rowAt(s.caret);
      size_t pos = r.end;
      if (!r.lastOfLine && pos > r.start && (m.at(pos - 1) == u' ' || m.at(pos - 1) == u'\t')) --pos;
      MoveCaret(s, pos, shift);
      break;
    }
    case VK_PRIOR:
    case VK_NEXT: {
      if (!s.multiLine()) break;
      int page = std::max(1, VisibleRows(s) - 1);
      int dir = vk == VK_NEXT ? 1 : -1;
      ScrollRows(s, dir * page);
      VerticalMove(s, dir * page, shift);
      break;
    }
    case VK_DELETE:
      if (s.style & ES_READONLY) break;
      if (shift) {
        if (Copy(s)) ClearSelection(s);
      } else if (sel) {
        ClearSelection(s);
      } else if (s.caret < m.length()) {
        size_t next = NextCodePoint(m, s.caret);
        Replace(s, s.caret, next - s.caret, nullptr, 0, UndoKind::ForwardDelete);
      }
      break;
    case VK_INSERT:
      if (ctrl) Copy(s);
      else if (shift) Paste(s);
      break;
    default: break;
  }
}

void OnChar(EditState& s, WPARAM wParam) {
  if (wParam > 0xFFFF && wParam <= 0x10FFFF) {
    // A character beyond the 16-bit plane arrives whole: store it as its surrogate pair.
    if (s.style & ES_READONLY) return;
    char32_t cp = char32_t(wParam) - 0x10000;
    char16_t pair[2] = {char16_t(0xD800 + (cp >> 10)), char16_t(0xDC00 + (cp & 0x3FF))};
    ReplaceSelectionUser(s, std::u16string_view(pair, 2), UndoKind::Typing);
    return;
  }
  char16_t c = char16_t(wParam);
  switch (c) {
    case 0x03: Copy(s); return;                          // Ctrl+C
    case 0x16: Paste(s); return;                         // Ctrl+V
    case 0x18:                                           // Ctrl+X
      if (!(s.style & ES_READONLY) && Copy(s)) ClearSelection(s);
      return;
    case 0x1A:                                           // Ctrl+Z
      if (!(s.style & ES_READONLY)) UndoOnce(s);
      return;
    default: break;
  }
  if (s.style & ES_READONLY) return;
  if (c == 0x08) {
    if (s.anchor != s.caret) {
      ClearSelection(s);
    } else if (s.caret > 0) {
      size_t prev = PrevCodePoint(s.text, s.caret);
      Replace(s, prev, s.caret - prev, nullptr, 0, UndoKind::BackDelete);
    }
    return;
  }
  if (c == u'\r' || c == u'\n') {
    if (!s.multiLine()) return;
    std::u16string end = s.text.firstLineEnd();
    ReplaceSelectionUser(s, end, UndoKind::Typing);
    return;
  }
  if (c == u'\t') {
    if (!s.multiLine()) return;
  } else if (c < 0x20 || c == 0x7F) {
    return;
  }
  ReplaceSelectionUser(s, std::u16string_view(&c, 1), UndoKind::Typing);
}

void SelectWordAt(EditState& s, size_t pos) {
  const TextModel& m = s.text;
  size_t n = m.length();
  if (n == 0) return;
  size_t a = pos, b = pos;
  size_t lo = pos > kWordScan ? pos - kWordScan : 0, hi = std::min(n, pos + kWordScan);
  auto kind = [&](char16_t c) { return IsWordUnit(c) ? 0 : (c == u' ' || c == u'\t') ? 1 : (c == u'\r' || c == u'\n') ? 3 : 2; };
  int k = pos < n ? kind(m.at(pos)) : 3;
  if (k == 3 && pos > 0) k = kind(m.at(pos - 1)), a = b = pos;
  if (k == 3) return;
  while (a > lo && kind(m.at(a - 1)) == k) --a;
  while (b < hi && kind(m.at(b)) == k) ++b;
  SetSelection(s, a, b);
  ScrollCaret(s);
}

void OnButtonDown(EditState& s, WPARAM wParam, LPARAM lParam, bool dbl) {
  if (GetFocus() != s.hwnd) SetFocus(s.hwnd);
  // A press lands on what the window shows, also when sent for a point outside it.
  int x = std::clamp(GET_X_LPARAM(lParam), 0, std::max(s.clientW - 1, 0));
  int lastShown = s.multiLine() ? VisibleRows(s) * s.layout.rowHeight() - 1 : s.clientH - 1;
  int y = std::clamp(GET_Y_LPARAM(lParam), 0, std::max(lastShown, 0));
  size_t pos = PosFromPoint(s, x, y);
  if (dbl) {
    // The word is selected; dragging on from here extends it.
    SelectWordAt(s, pos);
  } else {
    MoveCaret(s, pos, (wParam & MK_SHIFT) != 0);
  }
  s.dragging = true;
  s.dragPoint = POINT{x, y};
  SetCapture(s.hwnd);
}

void StopDrag(EditState& s) {
  s.dragging = false;
  if (s.dragTimer) {
    KillTimer(s.hwnd, kDragTimer);
    s.dragTimer = 0;
  }
}

void DragTo(EditState& s, int x, int y) {
  s.dragPoint = POINT{x, y};
  size_t pos = PosFromPoint(s, x, y);
  SetSelection(s, s.anchor, pos);
  ScrollCaret(s);
  bool outside = y < 0 || y >= s.clientH || (!s.wraps() && (x < 0 || x >= s.clientW));
  if (outside && !s.dragTimer) s.dragTimer = SetTimer(s.hwnd, kDragTimer, 60, nullptr);
  if (!outside && s.dragTimer) {
    KillTimer(s.hwnd, kDragTimer);
    s.dragTimer = 0;
  }
}

void OnDragTimer(EditState& s) {
  if (!s.dragging) {
    StopDrag(s);
    return;
  }
  POINT p = s.dragPoint;
  if (s.multiLine()) {
    if (p.y < 0) ScrollRows(s, -1);
    else if (p.y >= s.clientH) ScrollRows(s, 1);
  }
  if (!s.wraps()) {
    int step = s.layout.averageCharWidth() * 2;
    if (p.x < 0) ScrollHorizontally(s, s.xOffset - step);
    else if (p.x >= s.clientW) ScrollHorizontally(s, s.xOffset + step);
  }
  size_t pos = PosFromPoint(s, p.x, p.y);
  SetSelection(s, s.anchor, pos);
}

// The composition over the caret's row: from the caret on, the row's own text moves right by
// the composition's width, so it reads as if inserted there.
void PaintComposition(EditState& s, cairo_t* cr, const RECT& paint, const PaintColors& colors, size_t selA,
                      size_t selB) {
  if (s.comp.empty()) return;
  int row = RowsFromTop(s, s.caret, VisibleRows(s) + 1);
  if (row < 0) return;
  int rowH = s.layout.rowHeight();
  int y = TextTop(s) + row * rowH;
  if (y >= paint.bottom || y + rowH <= paint.top) return;
  RowRef r = s.layout.rowAt(s.caret);
  int rowX = Margin() - (s.wraps() ? 0 : s.xOffset);
  int caretX = rowX + s.layout.xOf(r, s.caret);
  std::vector<int> units;
  PangoLayout* l = CompositionLayout(s, units);
  int w = CompositionWidth(l);
  int left = CompositionLeft(s, caretX, w);
  cairo_save(cr);
  cairo_rectangle(cr, left, y, std::max(0, s.clientW - left), rowH);
  cairo_clip(cr);
  SetColor(cr, colors.back);
  cairo_paint(cr);
  if (left == caretX) {
    cairo_save(cr);
    cairo_rectangle(cr, left + w, y, std::max(0, s.clientW - left - w), rowH);
    cairo_clip(cr);
    s.layout.paintRow(cr, r, rowX + w, y, left + w, s.clientW, selA, selB, colors);
    cairo_restore(cr);
  }
  int ascent = plat::gdi::FontAscent(FontOf(s));
  int thin = Scaled(1);
  // The clause being converted shows selected; every clause is underlined, with a gap
  // between clauses.
  for (size_t i = 0; i < s.comp.size();) {
    size_t j = i + 1;
    uint8_t a = i < s.compAttr.size() ? s.compAttr[i] : ATTR_INPUT;
    while (j < s.comp.size() && (j < s.compAttr.size() ? s.compAttr[j] : ATTR_INPUT) == a) ++j;
    PangoRectangle p0, p1;
    pango_layout_index_to_pos(l, units[i], &p0);
    pango_layout_index_to_pos(l, units[j], &p1);
    int x0 = left + PANGO_PIXELS(p0.x), x1 = j < s.comp.size() ? left + PANGO_PIXELS(p1.x) : left + w;
    bool target = a == ATTR_TARGET_CONVERTED || a == ATTR_TARGET_NOTCONVERTED;
    if (target) {
      SetColor(cr, colors.selBack);
      cairo_rectangle(cr, x0, y, x1 - x0, rowH);
      cairo_fill(cr);
    }
    SetColor(cr, target ? colors.selText : colors.text);
    cairo_save(cr);
    cairo_rectangle(cr, x0, y, x1 - x0, rowH);
    cairo_clip(cr);
    cairo_move_to(cr, left, y + ascent);
    pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(l, 0));
    cairo_restore(cr);
    SetColor(cr, colors.text);
    cairo_rectangle(cr, x0 + thin, y + rowH - 2 * thin, std::max(thin, x1 - x0 - 2 * thin), target ? 2 * thin : thin);
    cairo_fill(cr);
    i = j;
  }
  cairo_restore(cr);
  g_object_unref(l);
}

void OnImeStartComposition(EditState& s) {
  s.comp.clear();
  s.compAttr.clear();
  s.compCaret = 0;
}

void OnImeComposition(EditState& s, LPARAM what) {
  if (!(what & GCS_COMPSTR)) return;
  HIMC himc = ImmGetContext(s.hwnd);
  if (!himc) return;
  LONG bytes = ImmGetCompositionStringW(himc, GCS_COMPSTR, nullptr, 0);
  std::u16string text(size_t(std::max<LONG>(bytes, 0)) / sizeof(char16_t), u'\0');
  if (!text.empty()) ImmGetCompositionStringW(himc, GCS_COMPSTR, text.data(), DWORD(text.size() * sizeof(char16_t)));
  std::basic_string<uint8_t> attr(text.size(), uint8_t(ATTR_INPUT));
  if (!attr.empty()) ImmGetCompositionStringW(himc, GCS_COMPATTR, attr.data(), DWORD(attr.size()));
  LONG caret = ImmGetCompositionStringW(himc, GCS_CURSORPOS, nullptr, 0);
  ImmReleaseContext(s.hwnd, himc);
  s.comp = std::move(text);
  s.compAttr = std::move(attr);
  s.compCaret = std::min(size_t(std::max<LONG>(caret, 0)), s.comp.size());
  if (!s.comp.empty()) ScrollCaret(s);
  Invalidate(s);
  UpdateCaret(s);
}

void OnImeEndComposition(EditState& s) {
  bool had = !s.comp.empty();
  OnImeStartComposition(s);
  if (had) {
    Invalidate(s);
    UpdateCaret(s);
  }
}

// Input methods that draw the composition themselves use the editor's font size.
void TellImeFont(EditState& s) {
  HIMC himc = ImmGetContext(s.hwnd);
  if (!himc) return;
  LOGFONTW lf{};
  HFONT f = FontOf(s);
  GetObjectW(f, sizeof lf, &lf);
  lf.lfHeight = -plat::gdi::FontHeight(f);
  ImmSetCompositionFontW(himc, &lf);
  ImmReleaseContext(s.hwnd, himc);
}

void OnPaint(EditState& s) {
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(s.hwnd, &ps);
  if (!hdc) return;
  cairo_t* cr = plat::gdi::CairoOf(hdc);
  if (cr) {
    cairo_save(cr);
    cairo_rectangle(cr, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                    ps.rcPaint.bottom - ps.rcPaint.top);
    cairo_clip(cr);
    PaintColors colors;
    bool enabled = IsWindowEnabled(s.hwnd);
    colors.text = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    colors.back = GetSysColor((s.style & ES_READONLY) && !s.multiLine() ? COLOR_BTNFACE : COLOR_WINDOW);
    colors.selText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    colors.selBack = GetSysColor(COLOR_HIGHLIGHT);
    COLORREF b = colors.back;
    cairo_set_source_rgb(cr, (b & 0xFF) / 255.0, ((b >> 8) & 0xFF) / 255.0, ((b >> 16) & 0xFF) / 255.0);
    cairo_paint(cr);
    size_t selA = 0, selB = 0;
    if (s.anchor != s.caret && (s.focused || (s.style & ES_NOHIDESEL))) selA = s.selStart(), selB = s.selEnd();
    int rowH = s.layout.rowHeight();
    int y = TextTop(s);
    int x = LeftMargin(s) - (s.wraps() ? 0 : s.xOffset);
    RowRef r = TopRow(s);
    int widest = s.widestSeen;
    for (;;) {
      if (y + rowH > ps.rcPaint.top && y < ps.rcPaint.bottom) {
        s.layout.paintRow(cr, r, x, y, ps.rcPaint.left, ps.rcPaint.right, selA, selB, colors);
        if (!s.wraps()) s.widestSeen = std::max(s.widestSeen, s.layout.rowWidth(r));
      }
      y += rowH;
      if (y >= s.clientH || y >= ps.rcPaint.bottom || !s.multiLine()) break;
      RowRef next;
      if (!s.layout.nextRow(r, next)) break;
      r = next;
    }
    PaintComposition(s, cr, ps.rcPaint, colors, selA, selB);
    cairo_restore(cr);
    if (s.widestSeen != widest && (s.style & WS_HSCROLL)) {
      EndPaint(s.hwnd, &ps);
      UpdateScrollBars(s);
      return;
    }
  }
  EndPaint(s.hwnd, &ps);
}

void OnSize(EditState& s, int w, int h) {
  s.clientW = w;
  s.clientH = h;
  s.layout.setWrap(s.wraps(), TextWidth(s));
  TopRow(s);
  Invalidate(s);
  UpdateScrollBars(s);
  UpdateCaret(s);
}

void CreateOwnCaret(EditState& s) {
  if (s.hasCaret) DestroyCaret();
  s.hasCaret = CreateCaret(s.hwnd, nullptr, Scaled(1), s.layout.rowHeight()) != FALSE;
  if (s.hasCaret) {
    UpdateCaret(s);
    ShowCaret(s.hwnd);
  }
}

// --- creation, focus and the remaining messages ---

// The record is made before anything else reaches the window; WM_NCDESTROY frees it.
void OnNcCreate(HWND hwnd, const CREATESTRUCTW* cs) {
  auto* s = new EditState(hwnd);
  s->style = cs ? DWORD(cs->style) : 0;
  s->limit = s->multiLine() ? 32767 : 0x7FFFFFFE;
  s->limitShown = DWORD(s->limit);
  s->notifyTo = cs ? cs->hwndParent : nullptr;
  SetWindowState(hwnd, s);
  ApplyFont(*s);
}

void OnCreate(EditState& s, const CREATESTRUCTW* cs) {
  RECT rc{};
  GetClientRect(s.hwnd, &rc);
  OnSize(s, rc.right - rc.left, rc.bottom - rc.top);
  if (cs && cs->lpszName && cs->lpszName[0]) {
    size_t n = wcslen(cs->lpszName);
    if (s.text.setText(cs->lpszName, n)) s.layout.clear();
  }
  UpdateScrollBars(s);
}

// Frees the record: s is gone when this returns.
LRESULT OnNcDestroy(EditState& s, WPARAM wParam, LPARAM lParam) {
  HWND hwnd = s.hwnd;
  StopDrag(s);
  LRESULT r = DefWindowProcW(hwnd, WM_NCDESTROY, wParam, lParam);
  SetWindowState(hwnd, nullptr);
  delete &s;
  return r;
}

void OnSetFont(EditState& s, HFONT font, bool redraw) {
  s.font = font;
  ApplyFont(s);
  s.layout.setWrap(s.wraps(), TextWidth(s));
  TopRow(s);
  if (s.hasCaret) CreateOwnCaret(s);
  if (s.focused) TellImeFont(s);
  UpdateScrollBars(s);
  if (redraw) Invalidate(s);
}

void OnSetRedraw(EditState& s, bool on) {
  s.redraw = on;
  if (s.redraw) {
    Invalidate(s);
    UpdateScrollBars(s);
  }
}

void OnSetFocus(EditState& s) {
  s.focused = true;
  TellImeFont(s);
  CreateOwnCaret(s);
  if (s.anchor != s.caret) Invalidate(s);
  Notify(s, EN_SETFOCUS);
}

void OnKillFocus(EditState& s) {
  s.focused = false;
  OnImeEndComposition(s);
  if (s.hasCaret) {
    DestroyCaret();
    s.hasCaret = false;
  }
  if (s.anchor != s.caret) Invalidate(s);
  Notify(s, EN_KILLFOCUS);
}

void OnMouseMove(EditState& s, LPARAM lParam) {
  if (s.dragging) DragTo(s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
}

// The selection is where the last move left it (a release where the press was, as a sent
// press and release make, keeps the caret the press placed).
void OnButtonUp(EditState& s) {
  if (!s.dragging) return;
  StopDrag(s);
  if (GetCapture() == s.hwnd) ReleaseCapture();
}

void OnTimer(EditState& s, WPARAM id) {
  if (id == kDragTimer) OnDragTimer(s);
}

void OnMouseWheel(EditState& s, WPARAM wParam) {
  int delta = GET_WHEEL_DELTA_WPARAM(wParam);
  int rows = -delta * 3 / WHEEL_DELTA;
  if (rows == 0) rows = delta > 0 ? -1 : 1;
  if (s.multiLine()) ScrollRows(s, rows);
}

void OnCut(EditState& s) {
  if (s.style & ES_READONLY) return;
  if (Copy(s)) ClearSelection(s);
}

LRESULT OnLineScroll(EditState& s, WPARAM wParam, LPARAM lParam) {
  if (!s.multiLine()) return FALSE;
  if (!s.wraps() && int(wParam) != 0) {
    long long x = s.xOffset + static_cast<long long>(int(wParam)) * s.layout.averageCharWidth();
    ScrollHorizontally(s, static_cast<int>(std::clamp<long long>(x, INT_MIN, INT_MAX)));
  }
  ScrollRows(s, int(lParam));
  return TRUE;
}

LRESULT OnLineIndex(EditState& s, WPARAM wParam) {
  size_t line = DefaultArg(wParam) ? s.text.lineFromPos(s.caret) : size_t(wParam);
  if (line >= s.text.lineCount()) return -1;
  return LRESULT(s.text.lineStart(line));
}

LRESULT OnLineFromChar(EditState& s, WPARAM wParam) {
  size_t pos = DefaultArg(wParam) ? s.selStart() : std::min<size_t>(size_t(wParam), s.text.length());
  return LRESULT(s.text.lineFromPos(pos));
}

// The buffer's first unit holds its capacity on the way in.
LRESULT OnGetLine(EditState& s, WPARAM line, char16_t* buf) {
  if (!buf || line >= s.text.lineCount()) return 0;
  WORD cap;
  std::memcpy(&cap, buf, sizeof(cap));
  size_t ls = s.text.lineStart(line), n = std::min<size_t>(cap, s.text.lineEnd(line) - ls);
  s.text.copy(ls, n, buf);
  return LRESULT(n);
}

LRESULT OnGetFirstVisibleLine(EditState& s) {
  if (!s.multiLine()) return LRESULT(s.layout.posAtX(s.layout.rowAt(0), s.xOffset));
  return LRESULT(TopRow(s).line);
}

LRESULT OnCharFromPos(EditState& s, LPARAM lParam) {
  size_t pos = PosFromPoint(s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  size_t line = s.text.lineFromPos(pos);
  WORD wp = WORD(std::min<size_t>(pos, 0xFFFF)), wl = WORD(std::min<size_t>(line, 0xFFFF));
  return MAKELRESULT(wp, wl);
}

LRESULT OnSetReadOnly(EditState& s, bool on) {
  if (on) s.style |= ES_READONLY;
  else s.style &= ~DWORD(ES_READONLY);
  SetWindowLongW(s.hwnd, GWL_STYLE, LONG(s.style));
  Invalidate(s);
  return TRUE;
}

void OnGetRect(EditState& s, RECT* rc) {
  if (rc) *rc = FormatRect(s);
}

LRESULT CALLBACK EditWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    OnNcCreate(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  EditState* sp = WindowState<EditState>(hwnd);
  if (!sp) return DefWindowProcW(hwnd, msg, wParam, lParam);
  EditState& s = *sp;
  switch (msg) {
    case WM_CREATE: OnCreate(s, reinterpret_cast<const CREATESTRUCTW*>(lParam)); return 0;
    case WM_NCDESTROY: return OnNcDestroy(s, wParam, lParam);
    case WM_DESTROY:
      if (s.hasCaret) DestroyCaret(), s.hasCaret = false;
      return 0;
    case WM_SETTEXT: return OnSetText(s, reinterpret_cast<const char16_t*>(lParam));
    case WM_GETTEXT: return OnGetText(s, wParam, reinterpret_cast<char16_t*>(lParam));
    case WM_GETTEXTLENGTH: return LRESULT(s.text.length());
    case WM_SETFONT: OnSetFont(s, reinterpret_cast<HFONT>(wParam), LOWORD(lParam) != 0); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s.font);
    case WM_SIZE: OnSize(s, LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_SETREDRAW: OnSetRedraw(s, wParam != 0); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: OnPaint(s); return 0;
    case WM_SETFOCUS: OnSetFocus(s); return 0;
    case WM_KILLFOCUS: OnKillFocus(s); return 0;
    case WM_ACTIVATE: return 0;
    case WM_GETDLGCODE: return OnGetDlgCode(s, reinterpret_cast<const MSG*>(lParam));
    case WM_KEYDOWN: OnKeyDown(s, wParam); return 0;
    case WM_CHAR: OnChar(s, wParam); return 0;
    case WM_IME_STARTCOMPOSITION: OnImeStartComposition(s); return 0;
    case WM_IME_COMPOSITION: OnImeComposition(s, lParam); return 0;
    case WM_IME_ENDCOMPOSITION: OnImeEndComposition(s); return 0;
    case WM_LBUTTONDOWN: OnButtonDown(s, wParam, lParam, false); return 0;
    case WM_LBUTTONDBLCLK: OnButtonDown(s, wParam, lParam, true); return 0;
    case WM_MOUSEMOVE: OnMouseMove(s, lParam); return 0;
    case WM_LBUTTONUP: OnButtonUp(s); return 0;
    case WM_CAPTURECHANGED: StopDrag(s); return 0;
    case WM_TIMER: OnTimer(s, wParam); return 0;
    case WM_MOUSEWHEEL: OnMouseWheel(s, wParam); return 0;
    case WM_VSCROLL: OnVScroll(s, wParam); return 0;
    case WM_HSCROLL: OnHScroll(s, wParam); return 0;
    case WM_CUT: OnCut(s); return 0;
    case WM_COPY: Copy(s); return 0;
    case WM_PASTE: Paste(s); return 0;
    case WM_CLEAR: ClearSelection(s); return 0;
    case WM_UNDO:
    case EM_UNDO: return UndoOnce(s) ? TRUE : FALSE;
    case EM_CANUNDO: return s.undo.valid ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER: s.undo = UndoStep{}; return 0;
    case EM_GETSEL: return OnGetSel(s, reinterpret_cast<DWORD*>(wParam), reinterpret_cast<DWORD*>(lParam));
    case EM_SETSEL: OnSetSel(s, wParam, lParam); return 0;
    case EM_REPLACESEL: return OnReplaceSel(s, wParam, reinterpret_cast<const char16_t*>(lParam));
    case EM_SCROLLCARET: ScrollCaret(s); return TRUE;
    case EM_GETMODIFY: return s.modified ? TRUE : FALSE;
    case EM_SETMODIFY: s.modified = wParam != 0; return 0;
    case EM_SCROLL: return s.multiLine() ? OnScroll(s, wParam) : FALSE;
    case EM_LINESCROLL: return OnLineScroll(s, wParam, lParam);
    case EM_GETLINECOUNT: return LRESULT(s.text.lineCount());
    case EM_GETHANDLE: return OnGetHandle(s);
    case EM_LINEINDEX: return OnLineIndex(s, wParam);
    case EM_LINELENGTH: return OnLineLength(s, wParam);
    case EM_LINEFROMCHAR: return OnLineFromChar(s, wParam);
    case EM_GETLINE: return OnGetLine(s, wParam, reinterpret_cast<char16_t*>(lParam));
    case EM_GETFIRSTVISIBLELINE: return OnGetFirstVisibleLine(s);
    case EM_POSFROMCHAR: return OnPosFromChar(s, wParam);
    case EM_CHARFROMPOS: return OnCharFromPos(s, lParam);
    case EM_SETREADONLY: return OnSetReadOnly(s, wParam != 0);
    case EM_LIMITTEXT: OnLimitText(s, wParam); return 0;
    case EM_GETLIMITTEXT: return LRESULT(s.limitShown);
    case EM_GETRECT: OnGetRect(s, reinterpret_cast<RECT*>(lParam)); return 0;
    case EM_SETMARGINS: return OnSetMargins(s, wParam, lParam);
    case EM_GETMARGINS: return MAKELRESULT(WORD(LeftMargin(s)), WORD(RightMargin(s)));
    default: break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

EditState* StateOf(HWND hwnd) { return WindowStateOfClass<EditState>(hwnd, EditWndProc); }

}  // namespace plat::controls::edit

namespace plat::controls {

void RegisterEditClass() {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = edit::EditWndProc;
  wc.cbWndExtra = kStateBytes;
  wc.hCursor = nullptr;
  wc.lpszClassName = u"edit";
  RegisterClassW(&wc);
}

}  // namespace plat::controls
