// The windows the editing benchmarks type into: a shown parent and editors of one size.
#pragma once
#include <windows.h>

// A plain top-level window of the named class, shown, to hold the editors a benchmark makes.
inline HWND MakeBenchParent(LPCWSTR className) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = className;
  RegisterClassW(&wc);
  return CreateWindowExW(0, className, u"bench", WS_VISIBLE, 0, 0, 480, 600, nullptr, nullptr, nullptr, nullptr);
}

// A multi-line editor without a length limit, focused; without wrap it scrolls sideways.
inline HWND MakeBenchEdit(HWND parent, bool wrap) {
  DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL;
  if (!wrap) style |= WS_HSCROLL | ES_AUTOHSCROLL;
  HWND e = CreateWindowExW(0, u"edit", u"", style, 0, 0, 460, 560, parent, nullptr, nullptr, nullptr);
  SendMessageW(e, EM_LIMITTEXT, WPARAM(-1), 0);
  SetFocus(e);
  return e;
}
