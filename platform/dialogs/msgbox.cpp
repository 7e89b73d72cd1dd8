// MessageBoxW: a small modal dialog built in code, answered by the user or by a hook.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#include <string>

#include "dialogs/dialog_internal.h"
#include "dialogs/hooks.h"
#include "gdi/gdi_internal.h"
#include "kernel/settings.h"
#include "user/paint.h"
#include "user/timers.h"
#include "user/window.h"
#include "user/wm_internal.h"

namespace plat::dialogs {
namespace {

// Sizes, builds and runs a message box inside one MessageBoxW call and returns the id of the
// chosen button, or 0 when no box could be made. A hook may answer first; otherwise the text is
// measured, the window and its controls are laid out from that, and RunModal runs the loop that
// BoxProc ends with EndDialog. The style bits travel in dlgUser, so BoxProc can ask ButtonsOf for
// the same buttons that were shown. The icon child reads BoxParams, a local of MessageBoxW, by
// pointer. QuestionTurn lives across the modal loop and decides when the box comes to the front.
struct BoxButton {
  int id;
  const char16_t* label;
};

// The list is never empty, since MB_OK and unknown types share the default; MessageBoxW relies on
// that when it takes size() - 1.
std::vector<BoxButton> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNOCANCEL: return {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO: return {{IDYES, u"&Yes"}, {IDNO, u"&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}};
    default: return {{IDOK, u"OK"}};
  }
}

// iconSize 0 means no icon. textRect is measured from the corner inside the margins, not from the
// client corner.
struct BoxParams {
  std::u16string text;
  UINT type = 0;
  int iconSize = 0;
  RECT textRect{};
};

void DrawInfoIcon(HDC hdc, int x, int y, int size, UINT icon) {
  cairo_t* cr = gdi::CairoOf(hdc);
  if (!cr) return;
  double r = size / 2.0;
  // The context belongs to the DC, so its state is put back at the end; the new path keeps a
  // leftover point from being joined to the circle.
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, x + r, y + r, r - 1, 0, 6.2831853);
  if (icon == MB_ICONINFORMATION) cairo_set_source_rgb(cr, 0.1, 0.35, 0.8);
  else if (icon == MB_ICONQUESTION) cairo_set_source_rgb(cr, 0.1, 0.35, 0.8);
  else if (icon == MB_ICONEXCLAMATION) cairo_set_source_rgb(cr, 0.95, 0.7, 0.1);
  else cairo_set_source_rgb(cr, 0.85, 0.15, 0.1);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // The signs are drawn on a grid of 16 units: at size 32 a unit is 2 pixels, so the stem of the
  // "i" is 4.4 wide and 13.6 high.
  double u = size / 16.0;
  if (icon == MB_ICONINFORMATION) {
    // The "i": a dot and a stem.
    cairo_arc(cr, x + r, y + 4.2 * u, 1.3 * u, 0, 6.2831853);
    cairo_fill(cr);
    cairo_rectangle(cr, x + r - 1.1 * u, y + 6.5 * u, 2.2 * u, 6.8 * u);
    cairo_fill(cr);
  } else if (icon == MB_ICONHAND) {
    cairo_set_line_width(cr, 2 * u);
    cairo_move_to(cr, x + 5 * u, y + 5 * u), cairo_line_to(cr, x + 11 * u, y + 11 * u);
    cairo_move_to(cr, x + 11 * u, y + 5 * u), cairo_line_to(cr, x + 5 * u, y + 11 * u);
    cairo_stroke(cr);
  } else {
    // "!" or "?" drawn as a stem and a dot.
    cairo_rectangle(cr, x + r - 1.1 * u, y + 3 * u, 2.2 * u, 6.5 * u);
    cairo_fill(cr);
    cairo_arc(cr, x + r, y + 12 * u, 1.3 * u, 0, 6.2831853);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

INT_PTR CALLBACK BoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      UINT type = static_cast<UINT>(GetWindowLongPtrW(dlg, DWL_USER));
      // A lone OK is also the box's Cancel: Escape, closing it and IDCANCEL all answer OK.
      if (id == IDCANCEL && (type & MB_TYPEMASK) == MB_OK) id = IDOK;
      // An id with no button in the box is ignored, so IDCANCEL does not close a Yes/No box.
      for (const auto& b : ButtonsOf(type))
        if (b.id == id) {
          EndDialog(dlg, id);
          return TRUE;
        }
      return FALSE;
    }
  }
  return FALSE;
}

// The box's icon (the text is a static control of its own, as automation tools expect).
LRESULT CALLBACK TextProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(h, &ps);
    auto* p = reinterpret_cast<BoxParams*>(GetWindowLongPtrW(h, GWL_USERDATA));
    // p is null until MessageBoxW has stored the pointer after creating the window; such a paint
    // draws nothing but must still be ended.
    if (hdc && p) {
      RECT r;
      GetClientRect(h, &r);
      FillRect(hdc, &r, GetSysColorBrush(COLOR_WINDOW));
      UINT icon = p->type & MB_ICONMASK;
      if (icon) DrawInfoIcon(hdc, 0, 0, p->iconSize, icon);
    }
    if (hdc) EndPaint(h, &ps);
    return 0;
  }
  // WM_PAINT fills the whole client area itself, so erasing first would just flicker.
  if (msg == WM_ERASEBKGND) return 1;
  return DefWindowProcW(h, msg, wParam, lParam);
}

void RegisterTextClass() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSW wc{};
  wc.lpfnWndProc = TextProc;
  wc.lpszClassName = u"QuilletBoxText";
  user::RegisterGlobal(wc);
}

// A box asks its question in front: it takes the one question turn of the station (an advisory
// lock beside the station's sockets), then brings its screen forward. The boxes of several
// instances (after Close All) thus come forward one at a time, each once the one before it is
// answered; the lock goes with the box, or with its process.
class QuestionTurn {
 public:
  explicit QuestionTurn(HWND box) : box_(box) { Try(); }
  // The timer goes first because its callback holds this. Closing the descriptor gives up the
  // lock, and a waiting box gets it on its own retry.
  ~QuestionTurn() {
    if (timer_) user::KillInternalTimer(timer_);
    if (fd_ >= 0) close(fd_);
  }
  QuestionTurn(const QuestionTurn&) = delete;
  QuestionTurn& operator=(const QuestionTurn&) = delete;

 private:
  static constexpr int kRetryMs = 150;
  // Runs from the constructor and again from the timer. The descriptor stays open between tries,
  // so just the lock is asked for again; a box that has gone ends the retries.
  void Try() {
    timer_ = 0;
    if (!IsWindow(box_)) return;
    if (fd_ < 0) {
      std::string dir = settings::StationDir();
      if (dir.empty()) return;
      // O_CLOEXEC matters for the turn: a started program that inherited the descriptor would keep
      // the lock after the box closed.
      fd_ = open((dir + "/question.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd_ < 0) return;  // no turn to take: the box stays where it is
    }
    // LOCK_NB keeps the thread free, so the box can be answered from where it is while it waits
    // for its turn.
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      SetForegroundWindow(box_);
      return;
    }
    timer_ = user::AddInternalTimer(kRetryMs, [this] { Try(); });
  }
  HWND box_;
  int fd_ = -1;        // the lock file; the turn is held once flock succeeded
  uint64_t timer_ = 0;  // the next try, 0 when none is due
};

}  // namespace
}  // namespace plat::dialogs

using namespace plat;
using namespace plat::dialogs;

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  if (owner && !IsWindow(owner)) owner = nullptr;
  HWND ownerTop = owner ? user::TopLevelOf(owner) : nullptr;
  std::vector<BoxButton> buttons = ButtonsOf(type);
  // MB_DEFBUTTON2 is 0x100, so the shift gives index 1. Too high an index falls to the last
  // button: MB_DEFBUTTON3 on a Yes/No box gives No.
  size_t def = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
  MessageBoxRecord rec;
  rec.owner = owner;
  if (text) rec.text = text;
  rec.caption = caption ? std::u16string(caption) : std::u16string(u"Error");
  rec.style = type;
  if (auto hook = CurrentHooks().messageBox)
    if (int answer = hook(rec, buttons[def].id)) return answer;

  RegisterTextClass();
  BoxParams params;
  params.text = rec.text;
  params.type = type;
  HFONT font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  RECT wa = user::WorkArea();
  int margin = user::Scale(8);
  int width = (wa.right - wa.left) - 2 * user::Scale(6);
  int iconSize = (type & MB_ICONMASK) ? user::Scale(32) : 0;
  params.iconSize = iconSize;
  int textLeft = iconSize ? iconSize + margin : 0;
  // The 2 is one pixel of border on each side, hence the margin + 1 of the children.
  int innerW = width - 2 - 2 * margin;
  // Measure the text at the width it will have.
  RECT measure{0, 0, innerW - textLeft, 0};
  HDC hdc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(hdc, font);
  DrawTextW(hdc, params.text.c_str(), static_cast<int>(params.text.size()), &measure,
            DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS | DT_CALCRECT);
  // "Cancel" stands for all labels, so the buttons share one size.
  SIZE bsz{};
  GetTextExtentPoint32W(hdc, u"Cancel", 6, &bsz);
  SelectObject(hdc, old);
  ReleaseDC(nullptr, hdc);
  // Room below the last line for descenders some faces draw deeper than their reported descent.
  int textH = std::max<int>(measure.bottom - measure.top, 1) + user::Scale(2);
  int bodyH = std::max(textH, iconSize);
  // Short text is centred beside the icon: icon 32 and text 18 give top 7 and bottom 25. Taller
  // text starts at 0.
  params.textRect = RECT{textLeft, std::max(0, (iconSize - textH) / 2), innerW, std::max(0, (iconSize - textH) / 2) + textH};
  int buttonH = std::max<int>(bsz.cy + user::Scale(10), user::Scale(23));
  int buttonW = std::max<int>(bsz.cx + user::Scale(24), user::Scale(60));
  int gap = user::Scale(8);
  int clientH = margin + bodyH + margin + buttonH + margin;
  int height = clientH + user::CaptionHeight() + 1;
  int maxH = wa.bottom - wa.top - user::MenuBarHeight();
  if (height > maxH) height = maxH;
  int x = wa.left + (wa.right - wa.left - width) / 2;
  int y = wa.top + std::max(0, (maxH - height) / 2);

  HWND dlg = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, u"#32770", rec.caption.c_str(), WS_POPUP | WS_CAPTION,
                             x, y, width, height, ownerTop, nullptr, nullptr, nullptr);
  if (!dlg) return 0;
  user::Window* w = user::Find(dlg);
  DialogData& data = Attach(dlg);
  data.font = font;
  data.escapeId = (type & MB_TYPEMASK) == MB_OK ? IDOK : 0;
  w->dlgProc = reinterpret_cast<LONG_PTR>(&BoxProc);
  w->dlgUser = static_cast<LONG_PTR>(type);
  RECT client;
  GetClientRect(dlg, &client);
  if (iconSize) {
    HWND icon = CreateWindowExW(0, u"QuilletBoxText", nullptr, WS_CHILD | WS_VISIBLE, margin + 1, margin, iconSize,
                                iconSize, dlg, reinterpret_cast<HMENU>(static_cast<intptr_t>(20)), nullptr, nullptr);
    if (icon) SetWindowLongPtrW(icon, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&params));
  }
  HWND body = CreateWindowExW(0, u"static", params.text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                              margin + 1 + params.textRect.left, margin + params.textRect.top,
                              params.textRect.right - params.textRect.left, params.textRect.bottom - params.textRect.top,
                              dlg, reinterpret_cast<HMENU>(static_cast<intptr_t>(0xFFFF)), nullptr, nullptr);
  if (body) SendMessageW(body, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // Three buttons of 60 with gaps of 8 take 196; in a client 300 wide the row starts at 52.
  int total = static_cast<int>(buttons.size()) * buttonW + static_cast<int>(buttons.size() - 1) * gap;
  int bx = (client.right - total) / 2, by = client.bottom - margin - buttonH;
  HWND defButton = nullptr;
  for (size_t i = 0; i < buttons.size(); ++i) {
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    HWND b = CreateWindowExW(0, u"button", buttons[i].label, style, bx + static_cast<int>(i) * (buttonW + gap), by,
                             buttonW, buttonH, dlg, reinterpret_cast<HMENU>(static_cast<intptr_t>(buttons[i].id)),
                             nullptr, nullptr);
    if (b) SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (i == def) defButton = b;
  }
  // CreateWindowExW does not send this message as the dialog functions do, so it is sent by hand,
  // once the controls exist.
  SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(defButton), 0);
  if (defButton) SetFocus(defButton);
  // Comes after the controls and the focus, since it may bring the box forward at once; the turn
  // ends when this function returns.
  QuestionTurn turn(dlg);
  INT_PTR r = RunModal(dlg, owner);
  // Zero and negative results both become 0, MessageBoxW's sign of failure.
  return r > 0 ? static_cast<int>(r) : 0;
}
