// Painting and the screen: metrics, invalid areas, the top-level surfaces, the non-client
// frame and the composition of the screen. Scale, WorkArea and TopBarHeight are in
// wm_internal.h.
#pragma once
#include <windows.h>

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "user/wm_internal.h"

namespace plat::user {

struct Window;

// --- metrics (pixels at the screen's DPI) ---
int CaptionHeight();
int ScrollWidth();
int ScreenW();
int ScreenH();

// --- painting ---
void ClipToRegion(cairo_t* cr, const cairo_region_t* region, int dx, int dy);
void Invalidate(HWND hwnd, const RECT* clientRect, bool erase);
void InvalidateNonClient(HWND hwnd);
void InvalidateAll(HWND hwnd);  // the window and its children, frames included
bool NextPaint(MSG& out);     // a window needing WM_PAINT, parents first
void Present();               // draws non-client parts, composes the dirty screen, presents
void ScreenDirty(const RECT& screenRect);
void DrawNonClient(Window* w);
void TopBarChanged();

// --- surfaces ---
void ReleaseSurface(Window* w);
void ResizeSurface(Window* w);
void ScreenResized();
cairo_surface_t* ScreenSurface();
cairo_surface_t* ScreenSurfaceAsIs();  // nullptr before the first frame; never resized

// --- the module and the screen's identity (title, class, icon) ---
void SyncIdentity();

}  // namespace plat::user
