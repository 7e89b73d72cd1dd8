// Shared drawing helpers of the platform's own controls.
#include "controls/menu_style.h"

#include <algorithm>
#include <string>

namespace plat::controls::style {

// Gives the controls a common scale, font and set of drawing primitives. Lengths are written for
// 96 DPI and pass through Px, which asks for the screen's DPI on each call, and UiFont rebuilds
// its cached font when that value changes. TextSize and MnemonicText strip '&' prefixes through
// the same helper, so measured and drawn widths agree as long as the caller has the same font
// selected in the DC for both.
int Dpi() {
  HDC dc = GetDC(nullptr);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

// MulDiv rounds to the nearest whole number: at 120 DPI, 22 becomes 27.5 and so 28, while 1
// becomes 1.25 and stays 1.
int Px(int at96) { return MulDiv(at96, Dpi(), 96); }

HFONT UiFont() {
  static HFONT font = nullptr;
  static int fontDpi = 0;
  int dpi = Dpi();
  if (!font || fontDpi != dpi) {
    LOGFONTW lf{};
    HGDIOBJ stock = GetStockObject(DEFAULT_GUI_FONT);
    if (stock) GetObjectW(stock, sizeof lf, &lf);
    // A negative height asks for the character height without internal leading. 9 points at 96 DPI
    // is 9 * 96 / 72 = 12 pixels.
    lf.lfHeight = -MulDiv(9, dpi, 72);
    lf.lfWidth = 0;
    lf.lfWeight = FW_NORMAL;
    lf.lfItalic = lf.lfUnderline = lf.lfStrikeOut = 0;
    HFONT made = CreateFontIndirectW(&lf);
    if (made) {
      font = made;  // the previous one may still be selected somewhere: leave it
      fontDpi = dpi;
    } else if (!font) {
      // fontDpi is left unchanged here, so the next call tries to create the font again.
      font = static_cast<HFONT>(stock);
    }
  }
  return font;
}

HFONT FontOf(HWND hwnd) {
  HFONT f = hwnd ? reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)) : nullptr;
  return f ? f : UiFont();
}

void Fill(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// The four strips lie inside r and overlap at the corners, which does no harm with a solid colour.
void Frame(HDC dc, const RECT& r, COLORREF c, int width) {
  RECT t{r.left, r.top, r.right, r.top + width};
  Fill(dc, t, c);
  t = {r.left, r.bottom - width, r.right, r.bottom};
  Fill(dc, t, c);
  t = {r.left, r.top, r.left + width, r.bottom};
  Fill(dc, t, c);
  t = {r.right - width, r.top, r.right, r.bottom};
  Fill(dc, t, c);
}

void HLine(HDC dc, int x0, int x1, int y, COLORREF c, int width) {
  RECT r{x0, y, x1, y + width};
  Fill(dc, r, c);
}

namespace {
// The label without '&' prefixes ("&&" keeps one '&'), and where the underlined unit is.
std::u16string StripPrefix(const char16_t* text, int len, int& mnemonicAt) {
  std::u16string out;
  mnemonicAt = -1;
  // "Save && E&xit" becomes "Save & Exit" with mnemonicAt 8, an index into the result and not the
  // input. The first mnemonic wins, and a lone '&' at the very end is kept as text.
  for (int i = 0; i < len; ++i) {
    if (text[i] == u'&' && i + 1 < len) {
      ++i;
      if (text[i] != u'&' && mnemonicAt < 0) mnemonicAt = static_cast<int>(out.size());
    }
    out.push_back(text[i]);
  }
  return out;
}
}  // namespace

SIZE TextSize(HDC dc, const char16_t* text, int len) {
  int at;
  std::u16string plain = StripPrefix(text, len, at);
  SIZE sz{0, 0};
  GetTextExtentPoint32W(dc, plain.c_str(), static_cast<int>(plain.size()), &sz);
  // Empty text still reports the height of a line.
  if (plain.empty()) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    sz.cy = tm.tmHeight;
  }
  return sz;
}

void MnemonicText(HDC dc, const char16_t* text, int len, const RECT& r, UINT align, COLORREF color) {
  int at;
  std::u16string plain = StripPrefix(text, len, at);
  SIZE sz{0, 0};
  GetTextExtentPoint32W(dc, plain.c_str(), static_cast<int>(plain.size()), &sz);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  int h = tm.tmHeight > 0 ? tm.tmHeight : sz.cy;
  int x = r.left;
  if (align & DT_RIGHT) x = r.right - sz.cx;
  else if (align & DT_CENTER) x = r.left + (r.right - r.left - sz.cx) / 2;
  // Centred by the font's height and not the text's, so labels in one row share a baseline. A 15
  // pixel font in a 22 pixel row starts 3 down.
  int y = r.top + (r.bottom - r.top - h) / 2;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color);
  ExtTextOutW(dc, x, y, ETO_CLIPPED, &r, plain.c_str(), static_cast<UINT>(plain.size()), nullptr);
  if (at >= 0) {
    SIZE before{0, 0}, ch{0, 0};
    // The underline begins where the text before the mnemonic ends, and is as wide as that one
    // character.
    GetTextExtentPoint32W(dc, plain.c_str(), at, &before);
    GetTextExtentPoint32W(dc, plain.c_str() + at, 1, &ch);
    int base = y + (tm.tmAscent > 0 ? tm.tmAscent : h - 2) + 1;
    int thick = std::max(1, h / 16);
    HLine(dc, x + before.cx, x + before.cx + ch.cx, base, color, thick);
  }
}

void DrawArrow(HDC dc, int cx, int cy, int size, Arrow dir, COLORREF c) {
  POINT p[3];
  int s = std::max(2, size);
  switch (dir) {
    case Arrow::Right:
      p[0] = {cx - s / 2, cy - s};
      p[1] = {cx - s / 2, cy + s};
      p[2] = {cx + s / 2 + 1, cy};
      break;
    case Arrow::Down:
      p[0] = {cx - s, cy - s / 2};
      p[1] = {cx + s, cy - s / 2};
      p[2] = {cx, cy + s / 2 + 1};
      break;
    case Arrow::Up:
      p[0] = {cx - s, cy + s / 2};
      p[1] = {cx + s, cy + s / 2};
      p[2] = {cx, cy - s / 2 - 1};
      break;
  }
  HBRUSH b = CreateSolidBrush(c);
  // Polygon draws its outline with the pen, so the pen takes the fill colour too.
  HPEN pen = CreatePen(PS_SOLID, 1, c);
  HGDIOBJ ob = SelectObject(dc, b);
  HGDIOBJ op = SelectObject(dc, pen);
  Polygon(dc, p, 3);
  // Both objects must be out of the DC before they are deleted.
  SelectObject(dc, ob);
  SelectObject(dc, op);
  DeleteObject(b);
  DeleteObject(pen);
}

}  // namespace plat::controls::style
