// A glyph's ink cut out of pixels, and how far two inks are apart: the face tests and the
// screen tests compare what was drawn with a face's own glyph this way.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "gdi_canvas.h"

namespace glyphs {

// A glyph's ink: the grey levels inside the box of its non-white pixels.
struct Ink {
  int w = 0, h = 0;
  std::vector<int> grey;
};

template <class Grey>
Ink InkIn(int l, int t, int r, int b, Grey grey) {
  int x0 = r, y0 = b, x1 = l - 1, y1 = t - 1;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x)
      if (grey(x, y) < 250) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  Ink ink;
  if (x1 < x0) return ink;
  ink.w = x1 - x0 + 1;
  ink.h = y1 - y0 + 1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) ink.grey.push_back(grey(x, y));
  return ink;
}

// Mean difference of two inks of one size; a large number when the sizes differ.
inline int Distance(const Ink& a, const Ink& b) {
  if (a.w != b.w || a.h != b.h || a.grey.empty()) return 1000;
  long sum = 0;
  for (size_t i = 0; i < a.grey.size(); ++i) sum += std::abs(a.grey[i] - b.grey[i]);
  return int(sum / long(a.grey.size()));
}

// The ink of one character drawn alone, black on white, in this face and em size.
inline Ink Reference(const char16_t* face, int em, const char16_t* ch) {
  Canvas c(200, 200);
  LOGFONTW lf = MakeLogFont(-em, face);
  HFONT f = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(c.dc, f);
  SetBkMode(c.dc, TRANSPARENT);
  SetTextColor(c.dc, RGB(0, 0, 0));
  TextOutW(c.dc, 10, 10, reinterpret_cast<LPCWSTR>(ch), 1);
  SelectObject(c.dc, old);
  DeleteObject(f);
  return InkIn(0, 0, c.w, c.h, [&](int x, int y) { return int(GetGValue(c.At(x, y))); });
}

// The text every face test draws, and the two characters in it that the Latin and the Japanese
// system faces draw differently (a yen sign, a raised tilde), each with both faces' own glyph.
inline const std::u16string kFaceText = u"C:\\path ~";
struct FaceGlyph {
  int index;
  const char16_t* ch;
  Ink latin, japanese;
};
inline std::vector<FaceGlyph> BackslashAndTilde(int em) {
  std::vector<FaceGlyph> v;
  for (auto [index, ch] : {std::pair{2, u"\\"}, std::pair{8, u"~"}})
    v.push_back({index, ch, Reference(u"DejaVu Sans", em, ch), Reference(u"IPAPGothic", em, ch)});
  return v;
}

// The ink of character index of kFaceText drawn in the system font as every control draws it,
// its cell cut out by the advances GDI reports.
inline Ink SystemFontInk(int index) {
  const std::u16string& text = kFaceText;
  Canvas c(400, 100);
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  SetBkMode(c.dc, TRANSPARENT);
  SetTextColor(c.dc, RGB(0, 0, 0));
  TextOutW(c.dc, 10, 10, reinterpret_cast<LPCWSTR>(text.c_str()), int(text.size()));
  TEXTMETRICW tm{};
  GetTextMetricsW(c.dc, &tm);
  auto advance = [&](int n) {
    SIZE sz{};
    GetTextExtentPoint32W(c.dc, reinterpret_cast<LPCWSTR>(text.c_str()), n, &sz);
    return int(sz.cx);
  };
  int x0 = 10 + advance(index), x1 = 10 + advance(index + 1);
  if (x1 <= x0) return Ink{};
  return InkIn(x0, 10, x1, 10 + tm.tmHeight, [&](int x, int y) { return int(GetGValue(c.At(x, y))); });
}

}  // namespace glyphs
