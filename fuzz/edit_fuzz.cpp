// The edit control driven by random sequences of its messages and keys, checked after every
// step against a plain model: the text as a std::u16string, the selection, the modified flag,
// the limit, the clipboard and the single level of undo (kept as the text it brings back).
#include <fuzzer/FuzzedDataProvider.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>

#include "controls/edit/edit_control.h"
#include "display/display.h"
#include "fuzz_app.h"
#include "station/frame.h"
#include "station/marshal.h"

namespace am = plat::automation;
namespace ed = plat::controls::edit;
namespace st = plat::station;

namespace {

HWND g_parent, g_edit;

// One level of undo. With valid false the other fields mean nothing. While typing is true, an
// adjoining keystroke may still be folded into the step, so several keys come back with a single
// undo.
struct Undo {
  bool valid = false, typing = false;
  std::u16string before;      // the text an undo brings back
  size_t start = 0, end = 0;  // the region the step wrote: [start, end) of the current text
};

// What the control should hold. The operations send a message to the control and apply the same
// change here by hand, so a disagreement shows up in the next Verify.
struct Model {
  std::u16string text, clip;
  // The anchor is the fixed end and the caret the moving one, so anchor may be the larger.
  // selStart and selEnd give them in order.
  size_t anchor = 0, caret = 0;
  bool modified = false, readOnly = false;
  // This caps what insertions may add. Text set whole by WM_SETTEXT is not cut to it, so the text
  // can be longer than the limit.
  size_t limit = 0;
  Undo undo;
  size_t selStart() const { return std::min(anchor, caret); }
  size_t selEnd() const { return std::max(anchor, caret); }
};

Model m;

enum class Kind { Typing, BackDelete, ForwardDelete, Step, Clear };

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The edits of the model's text go through here, apart from undo and setting the whole text. It
// swaps len units at pos for ins, updates the undo step, puts an empty selection after ins and
// marks the text modified, even if nothing changed.
void Replace(size_t pos, size_t len, std::u16string_view ins, Kind kind) {
  std::u16string old = m.text;
  m.text.replace(pos, len, ins);
  Undo& u = m.undo;
  bool merged = false;
  // Only a keystroke that touches the end of the region just written joins the step; before then
  // stays the text from ahead of the first key. Typing "abc" at 5 gives the region [5, 8), and one
  // undo removes all three. Typing over a selection has len > 0, so it starts a new step.
  if (u.valid && u.typing) {
    if (kind == Kind::Typing && len == 0 && pos == u.end) {
      u.end += ins.size();
      // Backspace pulls the end back, and start follows once it passes the beginning of the
      // region. After "abc" typed at 5, four Backspaces over single units take [5, 8) to [4, 4).
      merged = true;
    } else if (kind == Kind::BackDelete && ins.empty() && pos + len == u.end) {
      u.end = pos;
      u.start = std::min(u.start, pos);
      // A forward delete removes text behind the region, so its bounds stay. UndoOnce finds the
      // removed length by comparing text sizes.
      merged = true;
    } else if (kind == Kind::ForwardDelete && ins.empty() && pos == u.end) {
      merged = true;
    }
  }
  if (!merged) {
    // An edit that cannot be undone also discards the older step, whose offsets no longer fit the
    // changed text.
    if (kind == Kind::Clear) {
      u = Undo{};
    } else {
      u.valid = true;
      u.typing = kind == Kind::Typing || kind == Kind::BackDelete || kind == Kind::ForwardDelete;
      u.before = std::move(old);
      u.start = pos;
      u.end = pos + ins.size();
    }
  }
  m.anchor = m.caret = pos + ins.size();
  m.modified = true;
}

// Units that may still be inserted, counting the selection as already gone: limit 10, 8 units of
// text and 3 selected leave 5. The comparison comes first because the subtraction is unsigned and
// would wrap when the text is already over the limit.
size_t Room() {
  size_t selLen = m.selEnd() - m.selStart();
  return m.limit > m.text.size() - selLen ? m.limit - (m.text.size() - selLen) : 0;
}

// Insertion as typing and pasting do it, cut to the room left. The callers have already dealt with
// read-only.
void ReplaceSelectionUser(std::u16string_view t, Kind kind) {
  size_t selLen = m.selEnd() - m.selStart();
  size_t room = Room();
  if (t.size() > room) {
    t = t.substr(0, room);
    // A cut must not leave the first half of a surrogate pair behind: "a" plus a pair with room
    // for 2 inserts just "a". Text that fits keeps a lone high surrogate at its end.
    if (!t.empty() && IsHigh(t.back())) t.remove_suffix(1);
    // With no room and no selection nothing happens, so the modified flag and the undo step stay
    // as they are. With a selection, the empty text still replaces it.
    if (t.empty() && selLen == 0) return;
  }
  Replace(m.selStart(), selLen, t, kind);
}

// Removes the selection as a step of its own, which later keystrokes do not extend. Backspace and
// Delete use it too when something is selected.
void ClearSelection() {
  if (m.anchor == m.caret || m.readOnly) return;
  Replace(m.selStart(), m.selEnd() - m.selStart(), u"", Kind::Step);
}

// An empty selection leaves the clipboard as it was. Copying is allowed in a read-only control.
void Copy() {
  if (m.anchor != m.caret) m.clip = m.text.substr(m.selStart(), m.selEnd() - m.selStart());
}

void Paste() {
  if (m.readOnly || m.clip.empty()) return;
  ReplaceSelectionUser(m.clip, Kind::Step);
}

// Undo swaps the text with the saved one, so a second undo brings the change back. If "bc" in
// "abcd" became "X", the region is [1, 2) of "aXd"; the removed length is 4 - (3 - 1) = 2, and the
// restored "bc" is selected as 1..3.
bool UndoOnce() {
  if (!m.undo.valid) return false;
  Undo step = m.undo;
  // What the step wrote is [start, end); the rest of the text equals its ends in before.
  size_t removedLen = step.before.size() - (m.text.size() - (step.end - step.start));
  std::u16string current = std::move(m.text);
  m.text = step.before;
  m.undo.valid = true;
  // An undone step takes no more keystrokes; the next key typed starts a new one.
  m.undo.typing = false;
  m.undo.before = std::move(current);
  m.undo.start = step.start;
  m.undo.end = step.start + removedLen;
  m.anchor = step.start;
  m.caret = step.start + removedLen;
  m.modified = true;
  return true;
}

// The position after the character at pos, taking CR LF and a surrogate pair as one. An unpaired
// half counts as one unit. PrevCodePoint is the mirror image.
size_t NextCodePoint(size_t pos) {
  const std::u16string& t = m.text;
  if (pos >= t.size()) return t.size();
  if (t[pos] == u'\r' && pos + 1 < t.size() && t[pos + 1] == u'\n') return pos + 2;
  if (IsHigh(t[pos]) && pos + 1 < t.size() && IsLow(t[pos + 1])) return pos + 2;
  return pos + 1;
}

size_t PrevCodePoint(size_t pos) {
  const std::u16string& t = m.text;
  if (pos == 0) return 0;
  if (t[pos - 1] == u'\n' && pos >= 2 && t[pos - 2] == u'\r') return pos - 2;
  if (IsLow(t[pos - 1]) && pos >= 2 && IsHigh(t[pos - 2])) return pos - 2;
  return pos - 1;
}

// Enter inserts the kind of line end the text uses first, and LF when it has none: "a\rb\n" gives
// CR.
std::u16string FirstLineEnd() {
  size_t i = m.text.find_first_of(u"\r\n");
  if (i == std::u16string::npos) return u"\n";
  if (m.text[i] == u'\n') return u"\n";
  return i + 1 < m.text.size() && m.text[i + 1] == u'\n' ? u"\r\n" : u"\r";
}

// Sends the character to the control, then plays its effect on the model. The control codes 0x03,
// 0x16, 0x18 and 0x1A are Ctrl+C, Ctrl+V, Ctrl+X and Ctrl+Z.
void Char(char16_t c) {
  SendMessageW(g_edit, WM_CHAR, c, 1);
  switch (c) {
    case 0x03: Copy(); return;
    case 0x16: Paste(); return;
    case 0x18:
      if (!m.readOnly) {
        Copy();
        ClearSelection();
      }
      return;
    case 0x1A:
      if (!m.readOnly) UndoOnce();
      return;
    default: break;
  }
  if (m.readOnly) return;
  if (c == 0x08) {
    if (m.anchor != m.caret) ClearSelection();
    else if (m.caret > 0) {
      size_t prev = PrevCodePoint(m.caret);
      Replace(prev, m.caret - prev, u"", Kind::BackDelete);
    }
    return;
  }
  if (c == u'\r' || c == u'\n') {
    std::u16string end = FirstLineEnd();
    ReplaceSelectionUser(end, Kind::Typing);
    return;
  }
  // Of the control characters left at this point only the tab is text; the others change nothing.
  if (c != u'\t' && (c < 0x20 || c == 0x7F)) return;
  ReplaceSelectionUser(std::u16string_view(&c, 1), Kind::Typing);
}

// Prints units outside printable ASCII as hex in angle brackets, so "a\r\n" shows as "a<d><a>".
std::string Show(const std::u16string& t) {
  std::string r;
  for (char16_t c : t) {
    char b[12];
    if (c >= 0x20 && c < 0x7F) r += char(c);
    else snprintf(b, sizeof b, "<%x>", unsigned(c)), r += b;
  }
  return r;
}

// On a mismatch, what the model and the control hold (run the crash input to see it).
void Fail() {
  ed::EditState* st = ed::StateOf(g_edit);
  fprintf(stderr, "model:   [%s] sel %zu..%zu mod %d undo %d ro %d limit %zu\n", Show(m.text).c_str(), m.anchor,
          m.caret, m.modified, m.undo.valid, m.readOnly, m.limit);
  if (st)
    fprintf(stderr, "control: [%s] sel %zu..%zu mod %d undo %d\n", Show(st->text.substr(0, st->text.length())).c_str(),
            st->anchor, st->caret, st->modified, st->undo.valid);
  __builtin_trap();
}

bool Tracing() {
  static bool on = getenv("EDIT_FUZZ_TRACE") != nullptr;
  return on;
}

// A caret stop: not inside CR LF nor inside a surrogate pair.
bool AtStop(size_t pos) {
  const std::u16string& t = m.text;
  if (pos > t.size()) return false;
  if (pos == 0 || pos == t.size()) return true;
  if (t[pos - 1] == u'\r' && t[pos] == u'\n') return false;
  if (IsHigh(t[pos - 1]) && IsLow(t[pos])) return false;
  return true;
}

// Keys whose effect depends on layout: the model takes the selection the control reports,
// after checking it is a sound one.
void Navigate(WPARAM vk) {
  bool hadSel = m.anchor != m.caret;
  size_t s0 = m.selStart(), e0 = m.selEnd();
  if (Tracing()) fprintf(stderr, "key %u\n", unsigned(vk));
  SendMessageW(g_edit, WM_KEYDOWN, vk, 1);
  ed::EditState* st = ed::StateOf(g_edit);
  // These keys are sent without Shift, so none may leave a selection.
  if (st->anchor != st->caret) Fail();
  // With a selection, Left and Right collapse it to its ends wherever they are (a selection
  // set by a program may end inside CR LF); every other move lands on a caret stop.
  if (hadSel && vk == VK_LEFT) {
    if (st->caret != s0) Fail();
  } else if (hadSel && vk == VK_RIGHT) {
    if (st->caret != e0) Fail();
  } else if (!AtStop(st->caret)) {
    Fail();
  }
  // Equality is allowed, since the caret may already stand at the start or end of the text.
  if (!hadSel && vk == VK_LEFT && st->caret > m.caret) Fail();
  if (!hadSel && vk == VK_RIGHT && st->caret < m.caret) Fail();
  m.anchor = st->anchor;
  m.caret = st->caret;
}

// Compares the control with the model through its messages and its internal state, and stops at
// the first difference. It runs after the initial reset and after every step.
void Verify() {
  ed::EditState* st = ed::StateOf(g_edit);
  if (!st) Fail();
  std::string why;
  if (!st->text.check(&why)) Fail();
  LRESULT n = SendMessageW(g_edit, WM_GETTEXTLENGTH, 0, 0);
  if (size_t(n) != m.text.size()) Fail();
  std::u16string got(size_t(n) + 1, u'\0');
  // The size passed includes the terminator, while the count returned leaves it out.
  if (SendMessageW(g_edit, WM_GETTEXT, WPARAM(n + 1), LPARAM(got.data())) != n) Fail();
  got.resize(size_t(n));
  if (got != m.text) Fail();
  DWORD a = 0, b = 0;
  SendMessageW(g_edit, EM_GETSEL, WPARAM(&a), LPARAM(&b));
  if (a != m.selStart() || b != m.selEnd()) Fail();
  // EM_GETSEL reports the ends in order, so only this comparison notices anchor and caret being
  // swapped.
  if (st->anchor != m.anchor || st->caret != m.caret) Fail();
  if ((SendMessageW(g_edit, EM_GETMODIFY, 0, 0) != 0) != m.modified) Fail();
  if ((SendMessageW(g_edit, EM_CANUNDO, 0, 0) != 0) != m.undo.valid) Fail();
  std::u16string clip;
  plat::display::Current()->GetClipboardText(clip);
  if (clip != m.clip) Fail();
  // Lines end at LF, CR LF or a CR alone.
  if (m.text.size() <= 512) {
    // The expected start of each line: "a\r\nb\rc" gives 0, 3 and 5. Rows made by word wrap are
    // not counted, so the window's width must not affect these answers.
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < m.text.size(); ++i) {
      if (m.text[i] == u'\r' && i + 1 < m.text.size() && m.text[i + 1] == u'\n') ++i;
      if (m.text[i] == u'\r' || m.text[i] == u'\n') starts.push_back(i + 1);
    }
    if (size_t(SendMessageW(g_edit, EM_GETLINECOUNT, 0, 0)) != starts.size()) Fail();
    for (size_t l = 0; l < starts.size(); ++l)
      if (size_t(SendMessageW(g_edit, EM_LINEINDEX, l, 0)) != starts[l]) Fail();
  }
}

// The surrogate halves 0xD83D and 0xDE00 are drawn separately, so both whole pairs and lone halves
// turn up.
const char16_t kUnits[] = {u'a', u'Z', u' ', u'\r', u'\n', u'\t', 0x08, 0x03, 0x16, 0x18, 0x1A, 0x00E9,
                           0x0301, 0x200D, 0xD83D, 0xDE00, 0x3042, 0xFFFD, 0x7F, 0x01};

char16_t PickUnit(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return kUnits[in.ConsumeIntegralInRange<size_t>(0, std::size(kUnits) - 1)];
  return in.ConsumeIntegral<char16_t>();
}

std::u16string PickText(FuzzedDataProvider& in, size_t maxLen) {
  size_t n = in.ConsumeIntegralInRange<size_t>(0, maxLen);
  std::u16string s;
  for (size_t i = 0; i < n && in.remaining_bytes(); ++i) {
    char16_t c = PickUnit(in);
    // The text travels as a zero-terminated string, so a zero unit would end it early for the
    // control but not for the model.
    s += c ? c : u'x';
  }
  return s;
}

}  // namespace

// The windows are created once and serve every input, so each run has to put the control back into
// a known state itself.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzapp::StartPrivateHeadless();
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"EditFuzzHost";
  RegisterClassW(&wc);
  g_parent = CreateWindowExW(0, u"EditFuzzHost", u"host", WS_VISIBLE, 0, 0, 480, 600, nullptr, nullptr,
                             nullptr, nullptr);
  // The program's editor style: multi-line, word wrap, vertical bar.
  g_edit = CreateWindowExW(0, u"edit", nullptr, 0x50200144, 0, 0, 480, 600, g_parent, nullptr, nullptr,
                           nullptr);
  if (!g_parent || !g_edit) abort();
  SetFocus(g_edit);
  am::PumpUntilIdle();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The control is reset along with the model. Verify then expects WM_SETTEXT to have cleared the
  // selection, the modified flag and the undo step left by the previous input.
  m = Model{};
  std::u16string start = PickText(in, 64);
  SendMessageW(g_edit, EM_SETREADONLY, FALSE, 0);
  SendMessageW(g_edit, EM_LIMITTEXT, 0, 0);
  SendMessageW(g_edit, WM_SETTEXT, 0, LPARAM(start.c_str()));
  plat::display::Current()->SetClipboardText(u"");
  m.text = start;
  m.limit = ed::TextModel::kMaxLength;
  Verify();
  int steps = 0;
  // A run ends when the input is used up or after 199 steps.
  while (in.remaining_bytes() && ++steps < 200) {
    int op = in.ConsumeIntegralInRange<int>(0, 15);
    if (Tracing()) fprintf(stderr, "op %d on [%s] sel %zu..%zu\n", op, Show(m.text).c_str(), m.anchor, m.caret);
    switch (op) {
      case 0:
      case 1:
      case 2: Char(PickUnit(in)); break;
      case 3: {
        static const WPARAM keys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END, VK_PRIOR, VK_NEXT};
        Navigate(keys[in.ConsumeIntegralInRange<size_t>(0, std::size(keys) - 1)]);
        break;
      }
      case 4:
        SendMessageW(g_edit, WM_KEYDOWN, VK_DELETE, 1);
        // This leaves only the switch; Verify still checks that the key changed nothing.
        if (m.readOnly) break;
        if (m.anchor != m.caret) ClearSelection();
        else if (m.caret < m.text.size())
          Replace(m.caret, NextCodePoint(m.caret) - m.caret, u"", Kind::ForwardDelete);
        break;
      case 5: {
        // The range reaches past both ends of the text. A negative start collapses the selection
        // at the caret, a negative end means the end of the text, and larger values are clamped.
        // Start may exceed end: 6 and 2 in a text of 5 give anchor 5, caret 2.
        int a = in.ConsumeIntegralInRange<int>(-1, int(m.text.size()) + 2);
        int b = in.ConsumeIntegralInRange<int>(-1, int(m.text.size()) + 2);
        SendMessageW(g_edit, EM_SETSEL, WPARAM(a), LPARAM(b));
        if (a < 0) m.anchor = m.caret;
        else {
          m.anchor = std::min<size_t>(size_t(a), m.text.size());
          m.caret = b < 0 ? m.text.size() : std::min<size_t>(size_t(b), m.text.size());
        }
        break;
      }
      case 6: {
        bool canUndo = in.ConsumeBool();
        std::u16string t = PickText(in, 8);
        if (Tracing()) fprintf(stderr, "replace with [%s]\n", Show(t).c_str());
        SendMessageW(g_edit, EM_REPLACESEL, canUndo, LPARAM(t.c_str()));
        // A program's replacement ignores read-only, and its cut to the room left may split a
        // surrogate pair, unlike ReplaceSelectionUser.
        std::u16string_view v = t;
        if (v.size() > Room()) v = v.substr(0, Room());
        Replace(m.selStart(), m.selEnd() - m.selStart(), v, canUndo ? Kind::Step : Kind::Clear);
        break;
      }
      case 7: {
        static const UINT msgs[] = {WM_CUT, WM_COPY, WM_PASTE, WM_CLEAR};
        UINT msg = msgs[in.ConsumeIntegralInRange<size_t>(0, 3)];
        SendMessageW(g_edit, msg, 0, 0);
        if (msg == WM_COPY) Copy();
        else if (msg == WM_PASTE) Paste();
        else if (msg == WM_CLEAR) ClearSelection();
        else if (!m.readOnly) {
          Copy();
          ClearSelection();
        }
        break;
      }
      case 8: {
        bool done = SendMessageW(g_edit, EM_UNDO, 0, 0) != 0;
        // EM_UNDO works even when read-only, whereas Ctrl+Z in Char does not. UndoOnce must run
        // here in either case, as it also moves the model.
        if (done != UndoOnce()) Fail();
        break;
      }
      case 9: {
        size_t lim = in.ConsumeIntegralInRange<size_t>(0, 80);
        SendMessageW(g_edit, EM_LIMITTEXT, lim, 0);
        // Zero stands for the largest length. Lowering the limit does not shorten text already
        // there.
        m.limit = lim == 0 ? ed::TextModel::kMaxLength : lim;
        break;
      }
      case 10:
        m.readOnly = in.ConsumeBool();
        SendMessageW(g_edit, EM_SETREADONLY, m.readOnly, 0);
        break;
      case 11: {
        m.modified = in.ConsumeBool();
        SendMessageW(g_edit, EM_SETMODIFY, m.modified, 0);
        if (in.ConsumeBool()) {
          SendMessageW(g_edit, EM_EMPTYUNDOBUFFER, 0, 0);
          m.undo = Undo{};
        }
        break;
      }
      case 12: {
        std::u16string t = PickText(in, 32);
        SendMessageW(g_edit, WM_SETTEXT, 0, LPARAM(t.c_str()));
        // Setting the text ignores read-only and the limit, and leaves both in force along with
        // the clipboard.
        m.text = t;
        m.anchor = m.caret = 0;
        m.modified = false;
        m.undo = Undo{};
        break;
      }
      case 13: {
        // Scrolling and resizing move the view, never the text or the selection.
        static const UINT msgs[] = {WM_VSCROLL, WM_HSCROLL};
        WPARAM code = in.ConsumeIntegralInRange<int>(0, 8);
        SendMessageW(g_edit, msgs[in.ConsumeBool()], code, 0);
        if (in.ConsumeBool()) {
          int w = in.ConsumeIntegralInRange<int>(0, 600), h = in.ConsumeIntegralInRange<int>(0, 700);
          MoveWindow(g_edit, 0, 0, w, h, TRUE);
        }
        break;
      }
      case 14: {
        // A tap somewhere: both ends land on caret stops. (When the press scrolls the caret's
        // row into view, the release may select up to what then lies under the point.)
        int x = in.ConsumeIntegralInRange<int>(-20, 500), y = in.ConsumeIntegralInRange<int>(-20, 700);
        SendMessageW(g_edit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        ed::EditState* st = ed::StateOf(g_edit);
        if (!AtStop(st->caret) || st->anchor != st->caret) Fail();
        SendMessageW(g_edit, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        if (!AtStop(st->caret) || !AtStop(st->anchor)) Fail();
        // Which character lies under the point depends on layout, so the model adopts the
        // control's selection once it has been checked.
        m.anchor = st->anchor;
        m.caret = st->caret;
        break;
      }
      case 15: {
        if (!in.ConsumeBool()) {
          am::PumpUntilIdle();
          break;
        }
        // Scrolls by any amount, and messages another process asks for: the view may move, the
        // text and the selection never do (the window manager's own messages are refused).
        static const UINT msgs[] = {EM_LINESCROLL, EM_SCROLL, WM_NCDESTROY, WM_DESTROY,
                                    WM_NCCREATE,   WM_CREATE, WM_QUIT,      WM_INITDIALOG};
        UINT msg = msgs[in.ConsumeIntegralInRange<size_t>(0, std::size(msgs) - 1)];
        WPARAM w = in.ConsumeIntegral<uint32_t>();
        LPARAM l = LPARAM(int32_t(in.ConsumeIntegral<uint32_t>()));
        // The request goes through encoding and decoding as it would between processes, then is
        // served by calling SendMessageW.
        if (in.ConsumeBool()) {
          st::wire::Message req;
          req.kind = st::wire::Kind::SendReq;
          req.hwnd = uint64_t(uintptr_t(g_edit));
          req.msg = msg;
          req.wParam = w;
          req.lParam = uint64_t(l);
          st::wire::Decoded d = st::wire::Decode(st::wire::Encode(req));
          if (d.status != st::wire::Status::Ok) Fail();
          st::wire::Message reply = st::ServeSend(d.message, [](HWND h, UINT mm, WPARAM ww, LPARAM ll) {
            return SendMessageW(h, mm, ww, ll);
          });
          // The reply's flag must be set exactly when the message is not reserved for the window
          // manager; equal values mean one was wrongly served or refused.
          if (reply.flag == st::WindowManagerOnly(msg)) Fail();
        } else if (msg == EM_LINESCROLL || msg == EM_SCROLL) {
          SendMessageW(g_edit, msg, w, l);
        }
        break;
      }
    }
    Verify();
  }
  // Undoes the resizing of case 13, so that the next input starts from the same layout.
  MoveWindow(g_edit, 0, 0, 480, 600, TRUE);
  return 0;
}
