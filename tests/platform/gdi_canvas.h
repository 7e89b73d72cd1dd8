// A white image surface with a DC on it, and pixel helpers, for the GDI tests.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cairo.h>

#include <string>

#include "gdi/gdi_internal.h"

// Gives a test an all-white ARGB32 image to draw on through a DC, then reads the result back pixel
// by pixel. At flushes cairo before touching the image memory, and both counting forms and the
// tests' own checks go through it. MakeLogFont and FaceOf convert between plain face strings and
// the fixed array inside a LOGFONTW.
struct Canvas {
  cairo_surface_t* surface = nullptr;
  HDC dc = nullptr;
  int w, h;

  Canvas(int width = 200, int height = 120, POINT origin = {0, 0}) : w(width), h(height) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    dc = plat::gdi::CreateSurfaceDC(surface, origin, RECT{0, 0, w, h});
  }
  ~Canvas() {
    // The DC goes first, since it was made on the surface.
    plat::gdi::DestroySurfaceDC(dc);
    cairo_surface_destroy(surface);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // The pixel as a COLORREF (surfaces here are opaque).
  COLORREF At(int x, int y) const {
    cairo_surface_flush(surface);
    const unsigned char* d = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // Stride is in bytes, and x and y are not range-checked. Cairo keeps red in bits 16 to 23
    // while COLORREF has it lowest, so 0xFFFF0000 becomes 0x000000FF.
    uint32_t p = *reinterpret_cast<const uint32_t*>(d + y * stride + x * 4);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  // Pixels in [l,r)x[t,b) that differ from c.
  int CountNot(COLORREF c, int l, int t, int r, int b) const {
    int n = 0;
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) n += At(x, y) != c;
    return n;
  }
  int CountNot(COLORREF c) const { return CountNot(c, 0, 0, w, h); }
  void Save(const std::string& path) const {
    cairo_surface_flush(surface);
    cairo_surface_write_to_png(surface, path.c_str());
  }
};

inline LOGFONTW MakeLogFont(LONG height, const char16_t* face = u"", LONG weight = FW_NORMAL, BYTE italic = 0) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  // Stops one unit short, so the zeroed last unit stays as the terminator.
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}

inline std::u16string FaceOf(const LOGFONTW& lf) {
  std::u16string s;
  for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) s.push_back(lf.lfFaceName[i]);
  return s;
}
