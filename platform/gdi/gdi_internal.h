// What GDI offers the window manager and the controls: device contexts over cairo surfaces,
// and the pango description of a font handle.
#pragma once
#include <windows.h>

#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>
#include <vector>

namespace plat::gdi {

// A DC drawing into target with its logical (0,0) at origin (target pixels) and clipped to clip
// (target pixels). Destroy with DestroySurfaceDC. Selected objects are not owned by the DC.
HDC CreateSurfaceDC(cairo_surface_t* target, POINT origin, const RECT& clip);
void DestroySurfaceDC(HDC hdc);
cairo_t* CairoOf(HDC hdc);      // the DC's cairo context (translation and clip applied)
HFONT CurrentFont(HDC hdc);

// The font's pango description (owned by the font object; valid until DeleteObject).
const PangoFontDescription* FontDescription(HFONT font);
// Line height and ascent in pixels of a font, as GetTextMetricsW reports them.
int FontHeight(HFONT font);
int FontAscent(HFONT font);
// A pango context for measuring outside painting (shared, at the screen's resolution).
PangoContext* MeasureContext();

// An icon's picture nearest in size to want: non-premultiplied ARGB, w*h pixels, rows top down.
// False for a handle that is not an icon.
bool IconPixels(HICON icon, int want, std::vector<uint32_t>& argb, int& w, int& h);

// Pixels per logical inch of the screen (LOGPIXELSY); set by the launcher from the screen.
int Dpi();
void SetDpi(int dpi);

}  // namespace plat::gdi
