// Modal dialogs: templates to windows, the dialog class, keyboard navigation, the modal loop.
#include <algorithm>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "dialogs/dialog_internal.h"
#include "dialogs/hooks.h"
#include "kernel/loop.h"
#include "kernel/resources.h"
#include "kernel/strings.h"
#include "user/focus.h"
#include "user/messages.h"
#include "user/paint.h"
#include "user/window.h"
#include "user/wm_internal.h"

namespace plat::dialogs {
namespace {

// Turns parsed dialog templates into windows, runs them modally and gives them their keyboard
// behaviour. The shared state is one map from window handle to DialogData: creation fills a
// record, EndDialog marks it ended, RunModal tests that mark on each pass, and WM_NCDESTROY erases
// it. The DialogBox entry points parse, create and then run, while DefDlgProcW offers messages to
// the dialog procedure before it applies the defaults. IsDialogMessageW must see a message before
// it is translated or dispatched, or Tab, Enter, Escape and mnemonics do not work. A record dies
// with its window, so code that lets a dialog procedure run has to look the window up again.
std::map<HWND, DialogData>& Dialogs() {
  static std::map<HWND, DialogData> d;
  return d;
}

// The product is formed in 64 bits, and half the divisor is added to round positive values to the
// nearest: 5 * 6 / 4 becomes (30 + 2) / 4 = 8. A zero divisor gives 0.
int MulDivInt(int a, int b, int c) { return c ? static_cast<int>((static_cast<int64_t>(a) * b + (c / 2)) / c) : 0; }

// The dialog font: "System" (or any face we lack) means the platform's system font.
HFONT MakeFont(const resources::DialogTemplate& t) {
  HFONT sys = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  if (!(t.style & DS_SETFONT) || t.pointSize == 0) return sys;
  LOGFONTW lf{};
  // Starting from the system font's own description keeps its weight and character set, and its
  // face when the template's is not taken.
  GetObjectW(sys, sizeof lf, &lf);
  // A negative height asks for the character height without internal leading. With 96 pixels to
  // the inch, 9 points become 9 * 96 / 72 = 12, stored as -12.
  lf.lfHeight = -MulDivInt(t.pointSize, user::Scale(96), 72);
  lf.lfWidth = 0;
  std::u16string face = t.faceName;
  if (!face.empty() && _wcsicmp(face.c_str(), u"system") != 0 && _wcsicmp(face.c_str(), u"ms shell dlg") != 0 &&
      face.size() < LF_FACESIZE) {
    memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    std::copy(face.begin(), face.end(), lf.lfFaceName);
  }
  HFONT f = CreateFontIndirectW(&lf);
  return f ? f : sys;
}

// Averages the width of 52 letters, rounded: 390 pixels give 390 / 26 = 15, then (15 + 1) / 2 = 8.
// If nothing can be measured, the units stay 4 and 8, which makes one dialog unit one pixel.
void BaseUnits(HFONT font, int& bx, int& by) {
  HDC hdc = GetDC(nullptr);
  bx = 4, by = 8;
  if (!hdc) return;
  HGDIOBJ old = SelectObject(hdc, font);
  static const char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE sz{};
  TEXTMETRICW tm{};
  if (GetTextExtentPoint32W(hdc, kAlphabet, 52, &sz) && sz.cx > 0) bx = static_cast<int>((sz.cx / 26 + 1) / 2);
  if (GetTextMetricsW(hdc, &tm) && tm.tmHeight > 0) by = tm.tmHeight;
  // The font has to leave the DC again, since a font still selected into a DC cannot be deleted
  // later.
  SelectObject(hdc, old);
  ReleaseDC(nullptr, hdc);
  if (bx <= 0) bx = 4;
  if (by <= 0) by = 8;
}

LRESULT CALLBACK DialogClassProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefDlgProcW(h, msg, wParam, lParam);
}

// A null control answers 0, so callers can pass the focus unchecked. With a message given, the
// control can decide by the key in question.
LRESULT DlgCode(HWND ctl, MSG* msg) {
  return ctl ? SendMessageW(ctl, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg)) : 0;
}

// The mnemonic of a label or button: the character after a single '&' (upper case).
char16_t Mnemonic(HWND ctl) {
  LRESULT code = DlgCode(ctl, nullptr);
  if (!(code & (DLGC_BUTTON | DLGC_STATIC))) return 0;  // an edit's text is its content
  if ((code & DLGC_STATIC) && (GetWindowLongW(ctl, GWL_STYLE) & SS_NOPREFIX)) return 0;
  WCHAR buf[256];
  int n = GetWindowTextW(ctl, buf, 256);
  // A doubled '&' is a literal one and is skipped as a pair: "Save && E&xit" gives X. The loop
  // stops one short of the end, so a trailing '&' names nothing.
  for (int i = 0; i + 1 < n; ++i) {
    if (buf[i] == u'&') {
      if (buf[i + 1] == u'&') {
        ++i;
        continue;
      }
      return plat::kernel::UpperCase(buf[i + 1]);
    }
  }
  return 0;
}

// Asks the control for its dialog code and not for its class, so a control of another class that
// reports either code counts too.
bool IsPushButton(HWND ctl) { return ctl && (DlgCode(ctl, nullptr) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)); }

// Copies the direct children in window order. Callers send messages while they walk the list, and
// a copy keeps its order even if those messages rearrange the windows.
std::vector<HWND> Controls(HWND dlg) {
  std::vector<HWND> v;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) v.push_back(c);
  return v;
}

// Focus moved by the keyboard: a field gets its whole text selected.
void FocusControl(HWND ctl) {
  if (DlgCode(ctl, nullptr) & DLGC_HASSETSEL) SendMessageW(ctl, EM_SETSEL, 0, -1);
  SetFocus(ctl);
}

// Alt+letter (or a letter where the focus takes no characters): the control it underlines.
// A label hands it on to the next control that is not a label.
bool PressMnemonic(HWND dlg, HWND focus, char16_t c) {
  if (c == 0) return false;
  std::vector<HWND> all = Controls(dlg);
  if (all.empty()) return false;
  // The search begins just after the focus, so controls that share a letter take turns. With five
  // controls and the focus at index 3, the order is 4, 0, 1, 2, 3; a focus that is not in the list
  // starts it at 0.
  size_t start = 0;
  if (auto at = std::find(all.begin(), all.end(), focus); at != all.end()) start = static_cast<size_t>(at - all.begin()) + 1;
  for (size_t k = 0; k < all.size(); ++k) {
    HWND ctl = all[(start + k) % all.size()];
    if (!IsWindowVisible(ctl) || !IsWindowEnabled(ctl) || Mnemonic(ctl) != c) continue;
    HWND target = ctl;
    if (DlgCode(ctl, nullptr) & DLGC_STATIC) {
      target = nullptr;
      auto at = std::find(all.begin(), all.end(), ctl);
      // A label looks only forward and does not wrap. If nothing usable follows it, the label is
      // passed over and the outer search goes on.
      for (++at; at != all.end(); ++at)
        if (IsWindowVisible(*at) && IsWindowEnabled(*at) && !(DlgCode(*at, nullptr) & DLGC_STATIC)) {
          target = *at;
          break;
        }
      if (!target) continue;
    }
    if (DlgCode(target, nullptr) & DLGC_BUTTON) {
      // The button takes the focus before the click, so whatever handles the click already finds
      // it focused.
      SetFocus(target);
      SendMessageW(target, BM_CLICK, 0, 0);
    } else {
      FocusControl(target);
    }
    return true;
  }
  return false;
}

void RestyleButton(HWND b, bool def) {
  LONG style = GetWindowLongW(b, GWL_STYLE);
  DWORD want = def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
  // Sent only on a real change, because BM_SETSTYLE with TRUE repaints the button.
  if ((static_cast<DWORD>(style) & BS_TYPEMASK) != want) SendMessageW(b, BM_SETSTYLE, want, TRUE);
}

}  // namespace

HWND DialogOf(HWND ctl) {
  // Past the first step, the climb goes on only from child windows: for a popup GetParent returns
  // the owner, and a control must not be credited to the dialog that merely owns its window.
  for (HWND h = ctl ? GetParent(ctl) : nullptr; h; h = (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr)
    if (DataOf(h)) return h;
  return nullptr;
}

void FocusMoved(HWND dlg, HWND to) {
  DialogData* data = DataOf(dlg);
  if (!data) return;
  std::vector<HWND> buttons;
  for (HWND c : Controls(dlg))
    if (IsPushButton(c)) buttons.push_back(c);
  if (!data->defKnown) {
    // The first move: the button that was made the default one stays the dialog's default.
    data->defKnown = true;
    for (HWND c : buttons)
      if ((GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        data->defId = GetDlgCtrlID(c);
        break;
      }
  }
  // At most one push button shows the default border. With OK as the default, focusing Cancel
  // moves the border to Cancel and focusing an edit field returns it to OK; defId does not change.
  // If no default can be found, every push button is drawn plain.
  HWND shown = nullptr;
  if (to && std::find(buttons.begin(), buttons.end(), to) != buttons.end()) shown = to;
  else if (data->defId) shown = GetDlgItem(dlg, data->defId);
  for (HWND c : buttons) RestyleButton(c, c == shown);
}

// The pointer stays good while other dialogs come and go, since map nodes do not move, but it
// dangles once Forget erases this entry.
DialogData* DataOf(HWND dlg) {
  auto& d = Dialogs();
  auto it = d.find(dlg);
  return it == d.end() ? nullptr : &it->second;
}

// Can be called again without harm: the record is made only when missing. CreateFromTemplate
// therefore finds the one that WM_NCCREATE already attached.
DialogData& Attach(HWND dlg) {
  if (user::Window* w = user::Find(dlg)) w->isDialog = true;
  return Dialogs()[dlg];
}

// Font and base units come first because every size depends on them; WM_INITDIALOG comes last,
// when all controls exist. The dialog is returned hidden and may already be marked ended. Null
// means that no dialog window is left.
HWND CreateFromTemplate(HINSTANCE inst, const resources::DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param) {
  HFONT font = MakeFont(t);
  int bx, by;
  BaseUnits(font, bx, by);
  // With base units of 6 and 13 pixels, a template of 160 by 200 units gets a client area of 240
  // by 325 pixels.
  int cx = MulDivInt(t.cx, bx, 4), cy = MulDivInt(t.cy, by, 8);
  int x = MulDivInt(t.x, bx, 4), y = MulDivInt(t.y, by, 8);
  // Visibility is taken away here and given back by RunModal, so the user does not see controls
  // being added one by one.
  DWORD style = (t.style & ~WS_VISIBLE & ~WS_CHILD) | WS_POPUP;
  HWND ownerTop = owner ? user::TopLevelOf(owner) : nullptr;
  // Client size to window size, with this platform's frame.
  user::Window probe;
  probe.style = style;
  probe.exStyle = t.exStyle;
  // Any large rectangle would do, as only the difference counts: if 996 of the 1000 pixels remain
  // for the client width, the frame takes 4 and wx is cx + 4.
  probe.rect = RECT{0, 0, 1000, 1000};
  RECT ci = user::ClientInWindow(&probe);
  int wx = cx + (1000 - (ci.right - ci.left)), wy = cy + (1000 - (ci.bottom - ci.top));
  RECT wa = user::WorkArea();
  // Centring ignores the template's position. Otherwise that position counts from the owner's
  // client corner, or from the screen's corner with DS_ABSALIGN.
  if (t.style & DS_CENTER || !ownerTop) {
    x = wa.left + (wa.right - wa.left - wx) / 2;
    y = wa.top + (wa.bottom - wa.top - wy) / 2;
  } else if (!(t.style & DS_ABSALIGN)) {
    POINT o{0, 0};
    ClientToScreen(ownerTop, &o);
    x += o.x, y += o.y;
  }
  std::u16string cls = u"#32770";
  HWND dlg = CreateWindowExW(t.exStyle, cls.c_str(), t.title.c_str(), style, x, y, wx, wy, ownerTop, nullptr, inst,
                             nullptr);
  if (!dlg) return nullptr;
  user::Window* w = user::Find(dlg);
  w->isDialog = true;
  // Set only after the window exists, so creation messages such as WM_NCCREATE get the default
  // handling alone and do not reach the dialog procedure.
  w->dlgProc = reinterpret_cast<LONG_PTR>(proc);
  DialogData& data = Dialogs()[dlg];
  data.font = font;
  data.escapeId = IDCANCEL;
  // The stock font is shared and must not be deleted with the dialog; Forget goes by this flag.
  data.ownsFont = font != GetStockObject(SYSTEM_FONT);
  data.baseX = bx, data.baseY = by;
  for (const auto& item : t.items) {
    std::u16string text;
    std::vector<char16_t> ordinal;
    LPCWSTR name = nullptr;
    if (item.text.isNumber) {
      // A numbered text is passed in the template's own form, 0xFFFF followed by the number. The
      // vector is declared outside the branch so that it outlives the call that reads it.
      ordinal = {0xFFFF, item.text.number, 0};
      name = ordinal.data();
    } else {
      text = item.text.name;
      name = text.c_str();
    }
    DWORD cs = (item.style | WS_CHILD) & ~WS_POPUP;
    HWND ctl = CreateWindowExW(item.exStyle, item.className.c_str(), name, cs, MulDivInt(item.x, bx, 4),
                               MulDivInt(item.y, by, 8), MulDivInt(item.cx, bx, 4), MulDivInt(item.cy, by, 8), dlg,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(static_cast<uint16_t>(item.id))), inst,
                               item.creationData.empty() ? nullptr : const_cast<uint8_t*>(item.creationData.data()));
    // Creating a control can run the dialog procedure, which may destroy the dialog. Both w and
    // data would then dangle, so this test comes before either is used again.
    if (!IsWindow(dlg)) return nullptr;
    if (!ctl) {
      // A dialog missing a control is no dialog: its procedure never starts on it.
      w->dlgProc = 0;
      DestroyWindow(dlg);
      return nullptr;
    }
    SendMessageW(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The low style bits mean other things in other classes (1 is also SS_CENTER), so the control
    // must confirm that it is a push button. The first match wins.
    if (!data.defKnown && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && IsPushButton(ctl)) {
      data.defId = static_cast<uint16_t>(item.id);
      data.defKnown = true;
    }
  }
  HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
  if (SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(dlg)) {
    // Looked up again, since the procedure may have hidden or disabled the first candidate. A zero
    // answer means that the procedure placed the focus itself, and it is left alone.
    first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    if (first) {
      if (DlgCode(first, nullptr) & DLGC_HASSETSEL) SendMessageW(first, EM_SETSEL, 0, -1);
      SetFocus(first);
    }
  }
  if (!IsWindow(dlg)) return nullptr;
  return dlg;
}

INT_PTR RunModal(HWND dlg, HWND owner) {
  DialogData* data = DataOf(dlg);
  if (!data) return -1;
  HWND ownerTop = owner ? user::TopLevelOf(owner) : nullptr;
  bool reenable = false;
  // An owner that was already disabled is not enabled afterwards, since something else, such as an
  // outer dialog, holds it that way.
  if (ownerTop && IsWindowEnabled(ownerTop)) {
    EnableWindow(ownerTop, FALSE);
    reenable = true;
  }
  // The owner's other windows (its menu bar along the bottom) wait with it: a full-screen
  // dialog leaves that strip in view, and no command may start under a modal dialog.
  std::vector<HWND> alongside;
  if (ownerTop)
    for (auto& info : user::LocalTopLevels())
      if (info.owner == ownerTop && info.hwnd != dlg && info.visible && IsWindowEnabled(info.hwnd)) {
        EnableWindow(info.hwnd, FALSE);
        alongside.push_back(info.hwnd);
      }
  // WM_INITDIALOG may already have called EndDialog; such a dialog is not shown and the loop below
  // does not run.
  if (!data->ended) ShowWindow(dlg, SW_SHOW);
  ++user::ModalDepth();
  bool offered = false;  // the idle hook ran
  bool quit = false;
  int quitCode = 0;
  // The record is fetched anew on each pass, because a dispatched message may have destroyed the
  // dialog and its record.
  while (IsWindow(dlg) && !(data = DataOf(dlg))->ended) {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The quit message is out of the queue now, so it is remembered and posted again at the
        // end; otherwise the outer message loop would not learn of it.
        quit = true;
        quitCode = static_cast<int>(msg.wParam);
        break;
      }
      if (!IsDialogMessageW(dlg, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      continue;
    }
    if (!offered && CurrentHooks().dialogIdle) {
      // The dialog is shown and idle: whoever plays the user acts now.
      offered = true;
      CurrentHooks().dialogIdle(dlg);
      // Back to the queue before sleeping: the hook may have posted messages or ended the dialog.
      // It runs once per dialog, when the queue is first found empty.
      continue;
    }
    WaitMessage();
  }
  --user::ModalDepth();
  if (offered && CurrentHooks().dialogDone) CurrentHooks().dialogDone(dlg);
  INT_PTR result = 0;
  // Must be read before DestroyWindow, which erases the record. A missing record means that the
  // dialog was destroyed from elsewhere, and that gives -1.
  if ((data = DataOf(dlg))) result = data->result;
  else result = -1;
  for (HWND h : alongside)
    if (IsWindow(h)) EnableWindow(h, TRUE);
  // The owner is enabled before the dialog goes away, since a disabled window is not fit to be
  // activated in its place.
  if (reenable && IsWindow(ownerTop)) EnableWindow(ownerTop, TRUE);
  if (IsWindow(dlg)) {
    if (ownerTop && IsWindow(ownerTop) && GetActiveWindow() == dlg) user::ActivateQuietly(ownerTop);
    DestroyWindow(dlg);
  }
  if (quit) PostQuitMessage(quitCode);
  return result;
}

namespace {
Hooks& TheHooks() {
  // Built at first use, so hooks can be set even while other static objects are still being
  // constructed.
  static Hooks hooks;
  return hooks;
}
}  // namespace
void SetHooks(const Hooks& hooks) { TheHooks() = hooks; }
const Hooks& CurrentHooks() { return TheHooks(); }

void Forget(HWND dlg) {
  auto& d = Dialogs();
  auto it = d.find(dlg);
  if (it == d.end()) return;
  if (it->second.ownsFont) DeleteObject(it->second.font);
  d.erase(it);
}

}  // namespace plat::dialogs

namespace plat::user {
bool IsManagedDialog(HWND dlg) { return dialogs::DataOf(dlg) != nullptr; }
bool DialogEnded(HWND dlg) {
  dialogs::DialogData* d = dialogs::DataOf(dlg);
  // No record counts as ended, so a caller holding the handle of a destroyed dialog also stops.
  return !d || d->ended;
}
void DialogClassRegister() {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = dialogs::DialogClassProc;
  wc.cbWndExtra = DLGWINDOWEXTRA;
  // The class convention adds one to a colour index, so that index 0 is not mistaken for a null
  // brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = u"#32770";
  RegisterClassW(&wc);
}
}  // namespace plat::user

using namespace plat;
using namespace plat::dialogs;

LRESULT WINAPI DefDlgProcW(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  user::Window* w = user::Find(dlg);
  if (!w) return 0;
  auto proc = reinterpret_cast<DLGPROC>(w->dlgProc);
  if (proc) {
    // Cleared so that a procedure which returns TRUE without setting a result yields 0 and not a
    // value left by an earlier message.
    w->dlgResult = 0;
    INT_PTR r = proc(dlg, msg, wParam, lParam);
    // The procedure may have destroyed its own window, which leaves w dangling.
    if (!(w = user::Find(dlg))) return r;
    switch (msg) {
      case WM_INITDIALOG:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORLISTBOX:
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORMSGBOX:
      case WM_CTLCOLORSCROLLBAR:
      case WM_GETDLGCODE:
        // For these messages the return value is itself the answer, a brush or a code, and
        // dlgResult is not used. WM_INITDIALOG also returns its zero, since falling through would
        // turn it into the default TRUE and move the focus.
        if (r || msg == WM_INITDIALOG) return r;
        break;
      default:
        if (r) return w->dlgResult;
    }
  }
  DialogData* data = DataOf(dlg);
  switch (msg) {
    case WM_NCCREATE:
      // Every window of the dialog class keeps a default button and a saved focus.
      Attach(dlg);
      return DefWindowProcW(dlg, msg, wParam, lParam);
    case WM_INITDIALOG: return TRUE;
    case WM_CLOSE:
      // Closing a dialog is its Cancel.
      PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
      return 0;
    case WM_ERASEBKGND: {
      // The dialog asks itself, so the question passes through its own procedure, which may supply
      // the brush.
      HBRUSH b = reinterpret_cast<HBRUSH>(SendMessageW(dlg, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dlg)));
      if (!b) b = GetSysColorBrush(COLOR_WINDOW);
      RECT r;
      GetClientRect(dlg, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, b);
      return 1;
    }
    case WM_GETFONT: return data ? reinterpret_cast<LRESULT>(data->font) : 0;
    case WM_SETFONT:
      if (data) data->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        if (data && GetFocus() && IsChild(dlg, GetFocus())) data->savedFocus = GetFocus();
        return 0;
      }
      [[fallthrough]];
    case WM_SETFOCUS: {
      // The control that was left when the dialog went inactive gets the focus back if it is still
      // there; otherwise the first tab stop does.
      HWND f = data && IsWindow(data->savedFocus) && IsChild(dlg, data->savedFocus) ? data->savedFocus
                                                                                     : GetNextDlgTabItem(dlg, nullptr, FALSE);
      if (f && GetFocus() != f) SetFocus(f);
      else if (!f && msg == WM_ACTIVATE) DefWindowProcW(dlg, msg, wParam, lParam);
      return 0;
    }
    case WM_NCDESTROY:
      // This is the last message a window gets, so handlers of WM_DESTROY can still use the
      // record.
      Forget(dlg);
      return 0;
    case DM_GETDEFID: {
      if (data && data->defId) return MAKELRESULT(data->defId, DC_HASDEFID);
      // A known default of 0 means that there is none, and the answer 0 lacks DC_HASDEFID in its
      // high word. Only a dialog whose default was not yet determined searches its buttons.
      if (data && data->defKnown) return 0;
      for (HWND c : Controls(dlg))
        if ((GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
            (DlgCode(c, nullptr) & DLGC_DEFPUSHBUTTON))
          return MAKELRESULT(GetDlgCtrlID(c), DC_HASDEFID);
      return 0;
    }
    case DM_SETDEFID:
      if (!data) return FALSE;
      data->defId = static_cast<uint16_t>(wParam);
      data->defKnown = true;
      // Shown at once unless a push button has the focus (it keeps the border while it has).
      if (!IsPushButton(GetFocus()) || !IsChild(dlg, GetFocus())) FocusMoved(dlg, GetFocus());
      return TRUE;
    case WM_NEXTDLGCTL: {
      // lParam nonzero: wParam is the control; else wParam nonzero steps back, zero forward.
      HWND focus = GetFocus();
      if (focus && !IsChild(dlg, focus)) focus = nullptr;
      HWND next = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(dlg, focus, wParam != 0);
      if (next && (next == dlg || !IsChild(dlg, next))) next = nullptr;
      if (next) FocusControl(next);
      return 0;
    }
  }
  return DefWindowProcW(dlg, msg, wParam, lParam);
}

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATEW tmpl, HWND owner, DLGPROC proc, LPARAM param) {
  if (!tmpl || (owner && !IsWindow(owner))) {
    SetLastError(tmpl ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return -1;
  }
  resources::DialogTemplate t;
  // The template's length is not passed: a resource of the module ends with the module's
  // image; a template built in memory is bounded by its own counts.
  auto* start = reinterpret_cast<const uint8_t*>(tmpl);
  size_t length = 64 * 1024;
  std::span<const uint8_t> module = resources::ModuleImage();
  // A template inside the module may run to the end of the image: one at offset 90000 of 100000
  // bytes gets 10000.
  if (!module.empty() && start >= module.data() && start < module.data() + module.size())
    length = static_cast<size_t>(module.data() + module.size() - start);
  std::span<const uint8_t> bytes(start, length);
  if (!resources::ParseDialog(bytes, t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  HWND dlg = CreateFromTemplate(inst, t, owner, proc, param);
  if (!dlg) return -1;
  return RunModal(dlg, owner);
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE inst, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  resources::Id type;
  type.number = 5;  // RT_DIALOG
  auto data = resources::Find(type, resources::IdFrom(name));
  if (!data) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  resources::DialogTemplate t;
  if (!resources::ParseDialog(*data, t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  HWND dlg = CreateFromTemplate(inst, t, owner, proc, param);
  if (!dlg) return -1;
  return RunModal(dlg, owner);
}

BOOL WINAPI EndDialog(HWND dlg, INT_PTR result) {
  DialogData* data = DataOf(dlg);
  if (!data) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Only marks the dialog; RunModal destroys the window once control is back in its loop, so the
  // caller may go on using it until it returns. The flag posts no message, hence the wake for a
  // loop that sleeps in WaitMessage.
  data->ended = true;
  data->result = result;
  loop::Wake();
  return TRUE;
}

LRESULT WINAPI SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND ctl = GetDlgItem(dlg, id);
  return ctl ? SendMessageW(ctl, msg, wParam, lParam) : 0;
}

UINT WINAPI GetDlgItemTextW(HWND dlg, int id, LPWSTR out, int max) {
  if (!out || max <= 0) return 0;
  // Cleared first, so the caller has a valid empty string even if the control does not exist.
  out[0] = 0;
  HWND ctl = GetDlgItem(dlg, id);
  if (!ctl) return 0;
  return static_cast<UINT>(GetWindowTextW(ctl, out, max));
}

BOOL WINAPI SetDlgItemTextW(HWND dlg, int id, LPCWSTR text) {
  HWND ctl = GetDlgItem(dlg, id);
  return ctl ? SetWindowTextW(ctl, text) : FALSE;
}

UINT WINAPI IsDlgButtonChecked(HWND dlg, int id) {
  return static_cast<UINT>(SendDlgItemMessageW(dlg, id, BM_GETCHECK, 0, 0));
}

BOOL WINAPI CheckDlgButton(HWND dlg, int id, UINT check) {
  HWND ctl = GetDlgItem(dlg, id);
  if (!ctl) return FALSE;
  SendMessageW(ctl, BM_SETCHECK, check, 0);
  return TRUE;
}

HWND WINAPI GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  std::vector<HWND> all = Controls(dlg);
  std::vector<HWND> stops;
  for (HWND c : all) {
    LONG style = GetWindowLongW(c, GWL_STYLE);
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) stops.push_back(c);
  }
  if (stops.empty()) return nullptr;
  // Find ctl's place among all controls, then step to the next tab stop around.
  auto at = std::find(all.begin(), all.end(), ctl);
  if (!ctl || at == all.end()) return previous ? stops.back() : stops.front();
  size_t n = all.size(), i = static_cast<size_t>(at - all.begin());
  // Stepping through all controls lets the search start at one that is no tab stop, such as a
  // label. With five controls, stepping back from index 1 tries 0, 4, 3, 2 and finally 1 itself,
  // so a lone tab stop is its own neighbour.
  for (size_t k = 1; k <= n; ++k) {
    size_t j = previous ? (i + n - k) % n : (i + k) % n;
    if (std::find(stops.begin(), stops.end(), all[j]) != stops.end()) return all[j];
  }
  return ctl;
}

BOOL WINAPI MapDialogRect(HWND dlg, LPRECT r) {
  DialogData* data = DataOf(dlg);
  if (!data || !r) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The same scaling as for the template's controls: with base units 6 and 13, a right edge of 50
  // becomes 75 and a bottom of 14 becomes 23.
  r->left = MulDivInt(r->left, data->baseX, 4);
  r->right = MulDivInt(r->right, data->baseX, 4);
  r->top = MulDivInt(r->top, data->baseY, 8);
  r->bottom = MulDivInt(r->bottom, data->baseY, 8);
  return TRUE;
}

// TRUE means that the message is used up and must not be dispatched. On FALSE the caller
// translates it, and that is how an unclaimed key comes back as WM_CHAR.
BOOL WINAPI IsDialogMessageW(HWND dlg, LPMSG msg) {
  if (!msg || !dlg || !IsWindow(dlg)) return FALSE;
  if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) return FALSE;
  HWND focus = GetFocus();
  if (focus && focus != dlg && !IsChild(dlg, focus)) focus = nullptr;
  if (msg->message == WM_KEYDOWN) {
    LRESULT code = DlgCode(focus, msg);
    switch (msg->wParam) {
      case VK_TAB: {
        if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) return FALSE;
        HWND next = GetNextDlgTabItem(dlg, focus, GetKeyState(VK_SHIFT) < 0);
        if (next) FocusControl(next);
        return TRUE;
      }
      case VK_RETURN: {
        if (code & DLGC_WANTALLKEYS) return FALSE;
        // The focused push button, else the default one, else Done.
        int id = IDOK;
        HWND ctl = nullptr;
        if (focus && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
          ctl = focus;
          id = GetDlgCtrlID(focus);
        } else {
          // Asked by message and not read from the record, so a dialog procedure can answer for
          // itself. Without a default the id stays IDOK, even if no such control exists.
          LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
          if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
          ctl = GetDlgItem(dlg, id);
        }
        // A disabled button swallows the key, so Enter cannot start a command that a tap could
        // not.
        if (ctl && !IsWindowEnabled(ctl)) return TRUE;
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
        return TRUE;
      }
      case VK_ESCAPE: {
        if (code & DLGC_WANTALLKEYS) return FALSE;
        HWND cancel = GetDlgItem(dlg, IDCANCEL);
        DialogData* data = DataOf(dlg);
        if (cancel && IsWindowEnabled(cancel))
          SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        else if (data && data->escapeId)
          SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(data->escapeId, BN_CLICKED), 0);
        return TRUE;
      }
    }
    return FALSE;
  }
  if (msg->message == WM_SYSCHAR) {
    char16_t c = plat::kernel::UpperCase(static_cast<char16_t>(msg->wParam));
    return PressMnemonic(dlg, focus, c) ? TRUE : FALSE;
  }
  if (msg->message == WM_CHAR) {
    LRESULT code = DlgCode(focus, msg);
    // A focus that takes characters keeps its letters, or typing in a field would trigger buttons.
    // WM_SYSCHAR above skips this test, as Alt+letter is not text input.
    if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS | DLGC_HASSETSEL)) return FALSE;
    char16_t c = plat::kernel::UpperCase(static_cast<char16_t>(msg->wParam));
    if (c == u'\t' || c == u'\r' || c == 0x1B) return TRUE;  // handled with their keys
    return PressMnemonic(dlg, focus, c) ? TRUE : FALSE;
  }
  return FALSE;
}
