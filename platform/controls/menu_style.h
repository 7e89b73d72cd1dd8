// Look shared by the menus, the menu bar, the list box and the combo box: pixel scaling by
// the screen's DPI, the interface font and the Pocket PC colours.
#pragma once
#include <windows.h>

namespace plat::controls::style {

int Dpi();                 // pixels per logical inch of the screen
int Px(int at96);          // a length given at 96 DPI, scaled
HFONT UiFont();            // the interface font (shared, never deleted)
HFONT FontOf(HWND hwnd);   // WM_GETFONT of a control, else UiFont()

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kGrayText = RGB(150, 150, 150);
constexpr COLORREF kHighlight = RGB(0, 56, 168);   // selected item background
constexpr COLORREF kHighlightText = RGB(255, 255, 255);
constexpr COLORREF kBorder = RGB(0, 0, 0);
constexpr COLORREF kSeparator = RGB(160, 160, 160);
constexpr COLORREF kBar = RGB(214, 223, 247);      // menu bar face
constexpr COLORREF kBarLine = RGB(120, 140, 190);
constexpr COLORREF kBarPressed = RGB(0, 56, 168);

void Fill(HDC dc, const RECT& r, COLORREF c);
void Frame(HDC dc, const RECT& r, COLORREF c, int width = 1);
void HLine(HDC dc, int x0, int x1, int y, COLORREF c, int width = 1);
// Text with '&' mnemonics (underlined) drawn in r; align DT_LEFT / DT_RIGHT / DT_CENTER.
void MnemonicText(HDC dc, const char16_t* text, int len, const RECT& r, UINT align, COLORREF color);
SIZE TextSize(HDC dc, const char16_t* text, int len);  // '&' prefixes not counted
// A small filled triangle pointing right (submenu), down (combo) or up.
enum class Arrow { Right, Down, Up };
void DrawArrow(HDC dc, int cx, int cy, int size, Arrow dir, COLORREF c);

}  // namespace plat::controls::style
