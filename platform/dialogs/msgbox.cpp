// MessageBoxW: a small modal dialog built in code, answered by the user or the automation hooks.
#include <algorithm>
#include <vector>

#include "automation/hooks.h"
#include "dialogs/dialog_internal.h"
#include "gdi/gdi_internal.h"
#include "user/wm.h"

namespace plat::dialogs {
namespace {

struct BoxButton {
  int id;
  const char16_t* label;
};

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
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, x + r, y + r, r - 1, 0, 6.2831853);
  if (icon == MB_ICONINFORMATION) cairo_set_source_rgb(cr, 0.1, 0.35, 0.8);
  else if (icon == MB_ICONQUESTION) cairo_set_source_rgb(cr, 0.1, 0.35, 0.8);
  else if (icon == MB_ICONEXCLAMATION) cairo_set_source_rgb(cr, 0.95, 0.7, 0.1);
  else cairo_set_source_rgb(cr, 0.85, 0.15, 0.1);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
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
      for (const auto& b : ButtonsOf(static_cast<UINT>(GetWindowLongPtrW(dlg, DWL_USER))))
        if (b.id == id) {
          EndDialog(dlg, id);
          return TRUE;
        }
      return FALSE;
    }
  }
  return FALSE;
}

// The box's text and icon: one static-like window that draws both; it carries the text as
// its window text too, so that it can be read as a box's static is read.
LRESULT CALLBACK TextProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(h, &ps);
    auto* p = reinterpret_cast<BoxParams*>(GetWindowLongPtrW(h, GWL_USERDATA));
    if (hdc && p) {
      RECT r;
      GetClientRect(h, &r);
      FillRect(hdc, &r, GetSysColorBrush(COLOR_WINDOW));
      UINT icon = p->type & MB_ICONMASK;
      if (icon) DrawInfoIcon(hdc, 0, 0, p->iconSize, icon);
      HFONT f = reinterpret_cast<HFONT>(SendMessageW(GetParent(h), WM_GETFONT, 0, 0));
      HGDIOBJ old = f ? SelectObject(hdc, f) : nullptr;
      SetBkMode(hdc, TRANSPARENT);
      SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
      RECT tr = p->textRect;
      DrawTextW(hdc, p->text.c_str(), static_cast<int>(p->text.size()), &tr, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
      if (old) SelectObject(hdc, old);
    }
    if (hdc) EndPaint(h, &ps);
    return 0;
  }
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

}  // namespace
}  // namespace plat::dialogs

using namespace plat;
using namespace plat::dialogs;

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  if (owner && !IsWindow(owner)) owner = nullptr;
  HWND ownerTop = owner ? user::TopLevelOf(owner) : nullptr;
  std::vector<BoxButton> buttons = ButtonsOf(type);
  size_t def = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
  automation::MessageBoxRecord rec;
  rec.owner = owner;
  if (text) rec.text = text;
  rec.caption = caption ? std::u16string(caption) : std::u16string(u"Error");
  rec.style = type;
  int answer = automation::hooks::AnswerMessageBox(rec, buttons[def].id);
  if (answer) return answer;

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
  int innerW = width - 2 - 2 * margin;
  // Measure the text at the width it will have.
  RECT measure{0, 0, innerW - textLeft, 0};
  HDC hdc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(hdc, font);
  DrawTextW(hdc, params.text.c_str(), static_cast<int>(params.text.size()), &measure,
            DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS | DT_CALCRECT);
  SIZE bsz{};
  GetTextExtentPoint32W(hdc, u"Cancel", 6, &bsz);
  SelectObject(hdc, old);
  ReleaseDC(nullptr, hdc);
  int textH = std::max<int>(measure.bottom - measure.top, 1);
  int bodyH = std::max(textH, iconSize);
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
  HWND body = CreateWindowExW(0, u"QuilletBoxText", params.text.c_str(), WS_CHILD | WS_VISIBLE, margin + 1, margin, innerW,
                              bodyH, dlg, reinterpret_cast<HMENU>(static_cast<intptr_t>(0xFFFF)), nullptr, nullptr);
  if (body) SetWindowLongPtrW(body, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&params));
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
  SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(defButton), 0);
  if (defButton) SetFocus(defButton);
  INT_PTR r = RunModal(dlg, owner);
  return r > 0 ? static_cast<int>(r) : 0;
}
