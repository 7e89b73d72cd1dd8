// Painting: invalid areas, WM_PAINT, device contexts on the top-level surfaces, the non-client
// frame, and the composition of every top-level window plus the top bar into the screen.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "display/display.h"
#include "gdi/gdi_internal.h"
#include "kernel/resources.h"
#include "kernel/settings.h"
#include "user/caret.h"
#include "user/messages.h"
#include "user/paint.h"
#include "user/scroll.h"
#include "user/window.h"
#include "user/wm_internal.h"

namespace plat::user {

// Limits drawing on cr to the region's rectangles, shifted by (-dx, -dy).
void ClipToRegion(cairo_t* cr, const cairo_region_t* region, int dx, int dy) {
  // Any path left on cr would join the clip, so it is dropped first. cairo_clip intersects with
  // the clip already set, and a region without rectangles leaves an empty path, which clips out
  // everything.
  cairo_new_path(cr);
  for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
    cairo_rectangle_int_t rr;
    cairo_region_get_rectangle(region, i, &rr);
    cairo_rectangle(cr, rr.x - dx, rr.y - dy, rr.width, rr.height);
  }
  cairo_clip(cr);
}

namespace {

// Kept for each DC handed out until EndPaint or ReleaseDC. A null hwnd marks a DC on the composed
// screen itself.
struct DcRecord {
  HWND hwnd = nullptr;
  // Screen coordinates, worked out when the DC is made: the bounds of all it could draw on, not of
  // what was really drawn.
  RECT screenDirty{};
  bool paint = false;
};

// The state of composition: the drawing calls grow dirty, and Present composes that part and
// empties it.
struct State {
  cairo_surface_t* screen = nullptr;  // the composed screen, ScreenW x ScreenH
  RECT dirty{};                       // screen part to compose and present; empty: none
  std::map<HDC, DcRecord> dcs;
  HDC screenDc = nullptr;
  // What the backend was last told, so that SyncIdentity passes on changes alone.
  std::u16string shownTitle, shownClass;
  bool iconSent = false;
};
State& S() {
  static State s;
  return s;
}

RECT Offset(RECT r, int dx, int dy) {
  OffsetRect(&r, dx, dy);
  return r;
}

// The window's rect in its top-level's surface.
RECT RectInSurface(const Window* w) {
  // A child has no origin in the surface of its own: both origins are taken on the screen and
  // subtracted. A child at (30, 60) in a top-level at (10, 40) starts at (20, 20) of the surface.
  // The top-level of w must still exist.
  Window* top = Find(TopLevelOf(w->hwnd));
  POINT o = WindowOrigin(w), t = WindowOrigin(top);
  return RECT{o.x - t.x, o.y - t.y, o.x - t.x + (w->rect.right - w->rect.left),
              o.y - t.y + (w->rect.bottom - w->rect.top)};
}

RECT ClientInSurface(const Window* w) {
  RECT r = RectInSurface(w);
  RECT c = ClientInWindow(w);
  return RECT{r.left + c.left, r.top + c.top, r.left + c.right, r.top + c.bottom};
}

bool Visible(const Window* w) { return IsWindowVisible(w->hwnd); }

// What of w can be drawn (surface coordinates): its area clipped by its ancestors' clients,
// less the windows above it. client: the client area only, else the whole window.
cairo_region_t* VisibleRegion(const Window* w, bool client, bool excludeChildren) {
  RECT r = client ? ClientInSurface(w) : RectInSurface(w);
  // A child shows only inside the client area of each of its ancestors. Once nothing overlaps,
  // IntersectRect leaves an empty rectangle and the region comes out empty.
  for (Window* a = Find(w->parent); a; a = Find(a->parent)) {
    RECT c = ClientInSurface(a);
    IntersectRect(&r, &r, &c);
  }
  cairo_rectangle_int_t cr{r.left, r.top, std::max(0, static_cast<int>(r.right - r.left)),
                           std::max(0, static_cast<int>(r.bottom - r.top))};
  cairo_region_t* region = cairo_region_create_rectangle(&cr);
  // Takes the whole window of o, frame included, out of the region. Hidden windows cover nothing
  // and are left out.
  auto subtract = [&](const Window* o) {
    if (!Visible(o)) return;
    RECT orc = RectInSurface(o);
    cairo_rectangle_int_t x{orc.left, orc.top, orc.right - orc.left, orc.bottom - orc.top};
    cairo_region_subtract_rectangle(region, &x);
  };
  // With the children cut out, a parent's drawing can't overwrite pixels its children have put on
  // the shared surface.
  if (excludeChildren)
    for (HWND c : w->children)
      if (Window* cw = Find(c)) subtract(cw);
  // Siblings above (earlier in the list), for w and each ancestor below the top-level.
  for (const Window* x = w; x && x->parent; x = Find(x->parent)) {
    Window* p = Find(x->parent);
    if (!p) break;
    // The list runs from front to back, so the walk stops at x itself. With children A, B, C and x
    // = B, A is subtracted and C is not. Going up through the parents does the same for whatever
    // covers an ancestor.
    for (HWND s : p->children) {
      if (s == x->hwnd) break;
      if (Window* sw = Find(s)) subtract(sw);
    }
  }
  // The caller owns the region and must destroy it.
  return region;
}

// r is in the coordinates of the surface of w's top-level, as RectInSurface gives them.
RECT SurfaceToScreen(const Window* w, RECT r) {
  Window* top = Find(TopLevelOf(w->hwnd));
  POINT t = WindowOrigin(top);
  return Offset(r, t.x, t.y);
}

// Makes a DC whose origin is the corner of w's client area, or of the whole window, drawing on the
// top-level's surface. limit, in surface coordinates, narrows it further. The result is null while
// the top-level has no surface. The caller records the DC in State::dcs, where EndPaint and
// ReleaseDC look it up.
HDC MakeDc(Window* w, bool client, bool excludeChildren, const RECT* limit, RECT* screenDirty) {
  Window* top = Find(TopLevelOf(w->hwnd));
  if (!top || !top->surface) return nullptr;
  cairo_region_t* region = VisibleRegion(w, client, excludeChildren);
  if (limit) {
    cairo_rectangle_int_t l{limit->left, limit->top, limit->right - limit->left, limit->bottom - limit->top};
    cairo_region_intersect_rectangle(region, &l);
  }
  cairo_rectangle_int_t ext;
  cairo_region_get_extents(region, &ext);
  RECT clip{ext.x, ext.y, ext.x + ext.width, ext.y + ext.height};
  RECT base = client ? ClientInSurface(w) : RectInSurface(w);
  HDC hdc = gdi::CreateSurfaceDC(top->surface, POINT{base.left, base.top}, clip);
  // CreateSurfaceDC takes a single clip rectangle, here the bounds of the region. One rectangle
  // equals its bounds; with more, the covered gaps between them must be cut out as well.
  if (hdc && cairo_region_num_rectangles(region) > 1) {
    cairo_t* cr = gdi::CairoOf(hdc);
    if (cr) {
      // The context works in the window's coordinates: shift the surface rectangles.
      ClipToRegion(cr, region, base.left, base.top);
    }
  }
  cairo_region_destroy(region);
  if (screenDirty) *screenDirty = SurfaceToScreen(w, clip);
  return hdc;
}

// Marks w and all its descendants for a full repaint, frame included. The old invalid area can be
// overwritten because the new one is the whole client area, in client coordinates.
void InvalidateTree(Window* w) {
  RECT c = ClientInWindow(w);
  w->invalid = RECT{0, 0, c.right - c.left, c.bottom - c.top};
  w->erase = true;
  w->ncDirty = true;
  for (HWND h : w->children)
    if (Window* cw = Find(h)) InvalidateTree(cw);
}

// A COLORREF holds red in its lowest byte: 0x0000FF gives (1.0, 0, 0).
void SetSource(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

// Fonts are made once for each weight and size and stay in the cache, so callers must not delete
// what they get.
HFONT UiFont(bool bold, int px) {
  static std::map<std::pair<bool, int>, HFONT> cache;
  auto key = std::make_pair(bold, px);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  LOGFONTW lf{};
  HFONT sys = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  GetObjectW(sys, sizeof lf, &lf);
  // A negative height asks for the character height, without the internal leading a positive one
  // would include.
  lf.lfHeight = -px;
  lf.lfWidth = 0;
  lf.lfWeight = bold ? FW_BOLD : 400;
  HFONT f = CreateFontIndirectW(&lf);
  // The fallback is cached too, so a size that can't be created is not tried again.
  if (!f) f = sys;
  cache[key] = f;
  return f;
}

// Draws text through a DC on the given surface (pango does the shaping).
void DrawLabel(cairo_surface_t* target, const RECT& area, const std::u16string& text, HFONT font, COLORREF color,
               UINT format) {
  // The DC's origin is the corner of the surface, so area must be in surface coordinates. It
  // serves both as the clip and as the layout rectangle.
  HDC hdc = gdi::CreateSurfaceDC(target, POINT{0, 0}, area);
  if (!hdc) return;
  HGDIOBJ old = SelectObject(hdc, font);
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, color);
  RECT r = area;
  DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &r, format);
  // The font belongs to the UiFont cache and must be out of the DC before the DC goes away.
  SelectObject(hdc, old);
  gdi::DestroySurfaceDC(hdc);
}

}  // namespace

// --- metrics ---

static int Dpi() {
  if (display::Backend* b = display::Current()) return b->Dpi() > 0 ? b->Dpi() : 96;
  int d = gdi::Dpi();
  return d > 0 ? d : 96;
}
// Adding half of 96 rounds to the nearest pixel: at 144 dpi, 13 gives (1872 + 48) / 96 = 20, where
// the exact value is 19.5.
int Scale(int px96) { return (px96 * Dpi() + 48) / 96; }
int TopBarHeight() { return Scale(26); }
int CaptionHeight() { return Scale(24); }
int ScrollWidth() { return Scale(13); }
int ScreenW() {
  // The configured size stands in when there is no backend or it reports no width yet.
  if (display::Backend* b = display::Current(); b && b->Width() > 0) return b->Width();
  return settings::ScreenWidth();
}
int ScreenH() {
  if (display::Backend* b = display::Current(); b && b->Height() > 0) return b->Height();
  return settings::ScreenHeight();
}
// The screen less the top bar, which Present draws over the windows.
RECT WorkArea() { return RECT{0, TopBarHeight(), ScreenW(), ScreenH()}; }
int MenuBarHeight() { return Scale(26); }

// --- surfaces ---

void ReleaseSurface(Window* w) {
  if (w->surface) cairo_surface_destroy(w->surface);
  w->surface = nullptr;
  // Zero sizes go with the null surface, so the next ResizeSurface makes a new one.
  w->surfaceW = w->surfaceH = 0;
}

// Keeps the surface, and so the pixels, when the size is unchanged. An empty window still gets 1 x
// 1, so there is a surface to draw on.
void ResizeSurface(Window* w) {
  int width = std::max<int>(1, w->rect.right - w->rect.left), height = std::max<int>(1, w->rect.bottom - w->rect.top);
  if (w->surface && w->surfaceW == width && w->surfaceH == height) return;
  ReleaseSurface(w);
  w->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  w->surfaceW = width, w->surfaceH = height;
  // A new ARGB surface is fully transparent; the white fill keeps the screen background from
  // showing through until the window has painted.
  cairo_t* cr = cairo_create(w->surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  // The children draw on this surface too, so their pixels went with the old one and the whole
  // tree must paint again.
  InvalidateTree(w);
}

// Follows the screen size: on a change the old surface is destroyed, so callers must not keep the
// pointer. A new surface has no content yet, hence the whole of it becomes dirty.
cairo_surface_t* ScreenSurface() {
  auto& s = S();
  int width = ScreenW(), height = ScreenH();
  if (s.screen && (cairo_image_surface_get_width(s.screen) != width || cairo_image_surface_get_height(s.screen) != height)) {
    cairo_surface_destroy(s.screen);
    s.screen = nullptr;
  }
  if (!s.screen) {
    s.screen = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    s.dirty = RECT{0, 0, width, height};
  }
  return s.screen;
}

// May be null: unlike ScreenSurface, it neither creates nor resizes.
cairo_surface_t* ScreenSurfaceAsIs() { return S().screen; }

// Nothing is drawn here; the area waits for Present. One bounding rectangle is kept, so (0, 0, 10,
// 10) and (90, 90, 100, 100) together make (0, 0, 100, 100).
void ScreenDirty(const RECT& r) {
  auto& s = S();
  RECT screen{0, 0, ScreenW(), ScreenH()}, x;
  if (!IntersectRect(&x, &r, &screen)) return;
  if (IsRectEmpty(&s.dirty)) s.dirty = x;
  else UnionRect(&s.dirty, &s.dirty, &x);
}

void TopBarChanged() { ScreenDirty(RECT{0, 0, ScreenW(), TopBarHeight()}); SyncIdentity(); }

// --- invalidation ---

void Invalidate(HWND hwnd, const RECT* clientRect, bool erase) {
  Window* w = Find(hwnd);
  if (!w) return;
  RECT c = ClientInWindow(w);
  RECT all{0, 0, c.right - c.left, c.bottom - c.top};
  RECT r = all;
  // A rectangle outside the client area changes nothing, the erase flag included. A null one means
  // the whole client area.
  if (clientRect && !IntersectRect(&r, clientRect, &all)) return;
  if (IsRectEmpty(&r)) return;
  if (IsRectEmpty(&w->invalid)) w->invalid = r;
  else UnionRect(&w->invalid, &w->invalid, &r);
  // An erase asked for once stays pending, even if later calls for the same window don't ask for
  // it.
  w->erase = w->erase || erase;
}

// Just a flag: the next Present draws the frame if the window is visible.
void InvalidateNonClient(HWND hwnd) {
  if (Window* w = Find(hwnd)) w->ncDirty = true;
}

void InvalidateAll(HWND hwnd) {
  if (Window* w = Find(hwnd)) InvalidateTree(w);
}

// Finds the next window that needs WM_PAINT, without clearing its invalid area. The same window
// therefore comes up again until BeginPaint, ValidateRect or UpdateWindow empties it. out is
// written only when the result is true.
bool NextPaint(MSG& out) {
  std::function<Window*(Window*)> walk = [&](Window* w) -> Window* {
    // A hidden window hides its whole subtree, so the walk stops here.
    if (!(w->style & WS_VISIBLE)) return nullptr;
    // A window between BeginPaint and EndPaint is passed over, but its children are still looked
    // at. Parents come before their children.
    if (!IsRectEmpty(&w->invalid) && !w->inPaint) return w;
    // Walking the list backwards takes the lowest window first, here among siblings and below
    // among top-levels.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
      if (Window* cw = Find(*it))
        if (Window* found = walk(cw)) return found;
    return nullptr;
  };
  for (auto it = TopLevels().rbegin(); it != TopLevels().rend(); ++it) {
    Window* t = Find(*it);
    if (!t) continue;
    if (Window* w = walk(t)) {
      out = MSG{};
      out.hwnd = w->hwnd;
      out.message = WM_PAINT;
      out.time = NowMs();
      return true;
    }
  }
  return false;
}

// --- non-client drawing ---

void DrawNonClient(Window* w) {
  Window* top = Find(TopLevelOf(w->hwnd));
  // ncDirty stays set here, so the frame is tried again once there is a surface.
  if (!top || !top->surface) return;
  RECT wr = RectInSurface(w);
  cairo_region_t* region = VisibleRegion(w, false, false);
  cairo_t* cr = cairo_create(top->surface);
  // The region is in surface coordinates, so the clip must be set before the translation. After
  // it, (0, 0) is the window's own corner.
  ClipToRegion(cr, region, 0, 0);
  cairo_region_destroy(region);
  cairo_translate(cr, wr.left, wr.top);
  int width = wr.right - wr.left, height = wr.bottom - wr.top;
  // WS_CAPTION is made of the WS_BORDER and WS_DLGFRAME bits, so a plain non-zero test would take
  // a window with just a border for one with a caption.
  bool caption = (w->style & WS_CAPTION) == WS_CAPTION;
  if (caption || w->style & (WS_BORDER | WS_DLGFRAME) || w->exStyle & WS_EX_CLIENTEDGE) {
    SetSource(cr, caption ? RGB(0, 0, 0) : GetSysColor(COLOR_WINDOWFRAME));
    cairo_set_line_width(cr, 1);
    // The half pixel puts the line on pixel centres; on whole coordinates a one pixel line would
    // blur over two.
    cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
    cairo_stroke(cr);
  }
  if (caption) {
    int ch = CaptionHeight();
    // A Pocket PC dialog caption: white band, bold title, a blue rule below it.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 1, 1, width - 2, ch - 1);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.0, 0.2, 0.6);
    cairo_rectangle(cr, 1, ch - Scale(1), width - 2, Scale(1));
    cairo_fill(cr);
    // The labels are drawn through DCs of their own on the same surface, so this context is closed
    // first and a new one made afterwards. Those DCs start at the surface's corner, which is why
    // the rectangles below are shifted by wr.
    cairo_destroy(cr);
    cr = nullptr;
    RECT text = Offset(RECT{Scale(6), 1, width - Scale(6), ch - Scale(1)}, wr.left, wr.top);
    if (w->captionOk) {
      RECT ok = Offset(RECT{width - Scale(40), Scale(3), width - Scale(4), ch - Scale(4)}, wr.left, wr.top);
      // The title ends short of the button. At 96 dpi in a window 240 wide, the button spans 200
      // to 236 and the text stops at 196.
      text.right = ok.left - Scale(4);
      cairo_t* c2 = cairo_create(top->surface);
      double rad = Scale(8);
      double x0 = ok.left, y0 = ok.top, x1 = ok.right, y1 = ok.bottom;
      // Four quarter circles, clockwise from the top right corner; cairo joins the end of each to
      // the start of the next with a straight side.
      cairo_new_sub_path(c2);
      cairo_arc(c2, x1 - rad, y0 + rad, rad, -M_PI / 2, 0);
      cairo_arc(c2, x1 - rad, y1 - rad, rad, 0, M_PI / 2);
      cairo_arc(c2, x0 + rad, y1 - rad, rad, M_PI / 2, M_PI);
      cairo_arc(c2, x0 + rad, y0 + rad, rad, M_PI, 3 * M_PI / 2);
      cairo_close_path(c2);
      if (w->okPressed) cairo_set_source_rgb(c2, 0.0, 0.15, 0.45);
      else cairo_set_source_rgb(c2, 0.0, 0.3, 0.75);
      cairo_fill(c2);
      cairo_destroy(c2);
      DrawLabel(top->surface, ok, u"ok", UiFont(true, Scale(11)), RGB(255, 255, 255),
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    DrawLabel(top->surface, text, w->text, UiFont(true, Scale(12)), RGB(0, 0, 0x99),
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    cr = cairo_create(top->surface);
    cairo_translate(cr, wr.left, wr.top);
  }
  if (w->style & (WS_VSCROLL | WS_HSCROLL)) DrawScrollBars(w, cr);
  cairo_destroy(cr);
  w->ncDirty = false;
  // The frame now differs from what is on the screen, so the whole window rectangle has to be
  // composed again.
  ScreenDirty(SurfaceToScreen(w, wr));
}

// --- composition ---

static void DrawTopBar(cairo_t* cr) {
  int width = ScreenW(), h = TopBarHeight();
  cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(grad, 0, 0.10, 0.25, 0.62);
  cairo_pattern_add_color_stop_rgb(grad, 1, 0.02, 0.10, 0.38);
  cairo_set_source(cr, grad);
  cairo_rectangle(cr, 0, 0, width, h);
  cairo_fill(cr);
  // The context holds its own reference to the gradient, so this one can be given up.
  cairo_pattern_destroy(grad);
  // The program's own icon at the left, where the device's shell shows its start button.
  HWND main = MainWindow();
  Window* mw = main ? Find(main) : nullptr;
  if (mw && mw->cls && mw->cls->icon) {
    // Centred in the bar: at 96 dpi the bar is 26 high and the icon 16, so it starts at 5.
    int size = Scale(16), x0 = Scale(6), y0 = (h - size) / 2;
    cairo_surface_t* target = cairo_get_target(cr);
    // The icon goes through a DC, behind the back of cr. Cairo needs the flush before such drawing
    // and the dirty mark after it to keep its view of the pixels correct.
    cairo_surface_flush(target);
    HDC dc = gdi::CreateSurfaceDC(target, POINT{0, 0}, RECT{0, 0, width, h});
    DrawIconEx(dc, x0, y0, mw->cls->icon, size, size, 0, nullptr, DI_NORMAL);
    gdi::DestroySurfaceDC(dc);
    cairo_surface_mark_dirty(target);
  }
}

// Brings the screen up to date. The order matters: ScreenSurface may mark everything dirty and
// DrawNonClient adds the frames it draws, so the test for an empty dirty area must come after
// both.
void Present() {
  auto& s = S();
  cairo_surface_t* screen = ScreenSurface();
  std::function<void(Window*)> nc = [&](Window* w) {
    if (!(w->style & WS_VISIBLE)) return;
    if (w->ncDirty) DrawNonClient(w);
    for (HWND c : w->children)
      if (Window* cw = Find(c)) nc(cw);
  };
  for (HWND t : TopLevels())
    if (Window* w = Find(t)) nc(w);
  if (IsRectEmpty(&s.dirty)) return;
  RECT d = s.dirty;
  // Emptied before composing, so that an area reported while this runs is kept for the next call.
  s.dirty = RECT{};
  cairo_t* cr = cairo_create(screen);
  cairo_rectangle(cr, d.left, d.top, d.right - d.left, d.bottom - d.top);
  cairo_clip(cr);
  // The background behind the windows, visible where no top-level covers it.
  cairo_set_source_rgb(cr, 0.85, 0.87, 0.9);
  cairo_paint(cr);
  auto& tops = TopLevels();
  // The list starts with the front window, so it is painted backwards and the front one ends on
  // top.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    Window* w = Find(*it);
    if (!w || !(w->style & WS_VISIBLE) || !w->surface) continue;
    cairo_save(cr);
    cairo_rectangle(cr, w->rect.left, w->rect.top, w->surfaceW, w->surfaceH);
    cairo_clip(cr);
    cairo_set_source_surface(cr, w->surface, w->rect.left, w->rect.top);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  RECT bar{0, 0, ScreenW(), TopBarHeight()}, x;
  // The bar comes after the windows, so that one reaching under it can't cover it. It is skipped
  // when the dirty part lies wholly below.
  if (IntersectRect(&x, &bar, &d)) {
    DrawTopBar(cr);
    cairo_surface_flush(screen);
    HWND main = MainWindow();
    std::u16string title = main ? Find(main)->text : std::u16string();
    // Leaves room for the icon, which ends at 22 of these 26 units.
    RECT tr{Scale(26), 0, ScreenW() - Scale(6), TopBarHeight()};
    DrawLabel(screen, tr, title, UiFont(true, Scale(12)), RGB(255, 255, 255),
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  // The caret goes on the composed screen and not on a window's surface, so composing the area
  // again is enough to remove it.
  CaretPaintOverlay(cr, d);
  cairo_destroy(cr);
  // Drawing still pending in cairo must reach the memory before the pixels are read directly.
  cairo_surface_flush(screen);
  if (display::Backend* b = display::Current()) {
    display::Frame f;
    // Points into the screen surface and is no copy. The frame describes the whole screen, while d
    // tells which part has changed.
    f.pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(screen));
    f.width = cairo_image_surface_get_width(screen);
    f.height = cairo_image_surface_get_height(screen);
    f.stride = cairo_image_surface_get_stride(screen);
    b->Present(f, d);
  }
}

// Dropping the surface makes ScreenSurface create a new one and mark all of it dirty. The windows
// themselves are not resized here.
void ScreenResized() {
  auto& s = S();
  if (s.screen) cairo_surface_destroy(s.screen);
  s.screen = nullptr;
  ScreenSurface();
}

// --- desktop identity ---

void SyncIdentity() {
  auto& s = S();
  display::Backend* b = display::Current();
  HWND main = MainWindow();
  // Nothing is recorded as sent here, so a later call still passes everything on.
  if (!b || !main) return;
  Window* w = Find(main);
  if (w->text != s.shownTitle) {
    s.shownTitle = w->text;
    b->SetTitle(w->text);
  }
  if (w->cls->name != s.shownClass) {
    s.shownClass = w->cls->name;
    b->SetClassName(w->cls->name);
  }
  if (!s.iconSent && w->cls->icon && !resources::ModuleImage().empty()) {
    // Set before the attempt, so an icon that fails to load is not parsed for again on each title
    // change.
    s.iconSent = true;
    for (auto& e : resources::Parse(resources::ModuleImage())) {
      if (!e.type.isNumber || e.type.number != 14) continue;  // RT_GROUP_ICON
      std::vector<uint32_t> argb;
      int iw = 0, ih = 0;
      if (resources::LoadIconImage(e.name, 32, argb, iw, ih) && iw > 0 && ih > 0) b->SetIcon(argb.data(), iw, ih);
      // The first icon group stands for the program, whether or not it could be loaded.
      break;
    }
  }
}

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

// --- the paint calls ---

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* r, BOOL erase) {
  if (!hwnd) {
    // A null window means all windows: each tree is invalidated in full, frames included, and
    // erased whatever r and erase say.
    for (HWND t : TopLevels()) InvalidateAll(t);
    return TRUE;
  }
  if (!Find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Invalidate(hwnd, r, erase != 0);
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT* r) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!r) {
    w->invalid = RECT{};
    w->erase = false;
    return TRUE;
  }
  // The invalid area is kept as one rectangle: drop it when r covers it, trim a covered band.
  RECT& inv = w->invalid;
  // One rectangle can't hold a hole, so only a band along a full side is trimmed. With (0, 0, 100,
  // 100) invalid, validating (0, 0, 100, 40) leaves (0, 40, 100, 100); validating (20, 20, 40, 40)
  // changes nothing, and that part is simply painted again.
  if (r->left <= inv.left && r->right >= inv.right) {
    if (r->top <= inv.top && r->bottom > inv.top) inv.top = std::min(r->bottom, inv.bottom);
    else if (r->bottom >= inv.bottom && r->top < inv.bottom) inv.bottom = std::max(r->top, inv.top);
  } else if (r->top <= inv.top && r->bottom >= inv.bottom) {
    if (r->left <= inv.left && r->right > inv.left) inv.left = std::min(r->right, inv.right);
    else if (r->right >= inv.right && r->left < inv.right) inv.right = std::max(r->left, inv.left);
  }
  // Full cover moves one edge onto the opposite one, which gives an empty rectangle. With nothing
  // left to paint, the pending erase goes too.
  if (IsRectEmpty(&inv)) inv = RECT{}, w->erase = false;
  return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT r, BOOL erase) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // Copied before the erase message, whose handler may change the area. Asking for the area does
  // not validate it.
  if (r) *r = w->invalid;
  bool any = !IsRectEmpty(&w->invalid);
  if (any && erase && w->erase) {
    HDC hdc = GetDC(hwnd);
    if (!SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0)) {
    }
    ReleaseDC(hwnd, hdc);
    // The handler may have destroyed the window, so it is looked up again. Clearing the flag keeps
    // BeginPaint from erasing a second time.
    if (Find(hwnd)) Find(hwnd)->erase = false;
  }
  return any;
}

BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* r, HRGN, UINT flags) {
  if (!Find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (flags & RDW_INVALIDATE) {
    Invalidate(hwnd, r, (flags & RDW_ERASE) != 0);
    InvalidateNonClient(hwnd);
    if (flags & RDW_ALLCHILDREN) {
      // Descendants are invalidated over their whole client area, since r applies to hwnd alone.
      std::function<void(HWND)> kids = [&](HWND h) {
        for (HWND c : Find(h)->children) {
          Invalidate(c, nullptr, (flags & RDW_ERASE) != 0);
          kids(c);
        }
      };
      kids(hwnd);
    }
  }
  if (flags & RDW_UPDATENOW) UpdateWindow(hwnd);
  return TRUE;
}

// Moves no pixels: the area to scroll, cut by both rectangles, is invalidated with erase, and the
// program paints it anew at its new position. update receives that same area.
int WINAPI ScrollWindowEx(HWND hwnd, int, int, const RECT* scroll, const RECT* clip, HRGN, LPRECT update, UINT) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  RECT c = ClientInWindow(w);
  RECT r{0, 0, c.right - c.left, c.bottom - c.top};
  if (scroll) IntersectRect(&r, &r, scroll);
  if (clip) IntersectRect(&r, &r, clip);
  Invalidate(hwnd, &r, true);
  if (update) *update = r;
  return 2;  // SIMPLEREGION
}

// Calls the window procedure directly, without the queue. Hidden windows, those with nothing
// invalid and those already painting are left alone, yet the result is TRUE.
BOOL WINAPI UpdateWindow(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (IsWindowVisible(hwnd) && !IsRectEmpty(&w->invalid) && !w->inPaint) {
    Call(w->hwnd, WM_PAINT, 0, 0);
    // A handler that never calls BeginPaint would leave the area invalid and NextPaint would
    // return the window for ever. The window is looked up again because the handler may have
    // destroyed it.
    if ((w = Find(hwnd)) && !w->inPaint) w->invalid = RECT{};
  }
  return TRUE;
}

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  Window* w = Find(hwnd);
  if (!w || !ps) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  memset(ps, 0, sizeof *ps);
  // The area is taken and cleared before any drawing, so what the program invalidates while
  // painting waits for the next WM_PAINT.
  RECT inv = w->invalid;
  bool erase = w->erase;
  w->invalid = RECT{};
  w->erase = false;
  RECT base = ClientInSurface(w);
  // invalid is in client coordinates, while MakeDc wants its limit on the surface.
  RECT limit = Offset(inv, base.left, base.top);
  RECT dirty{};
  HDC hdc = MakeDc(w, true, true, &limit, &dirty);
  if (!hdc) return nullptr;
  S().dcs[hdc] = DcRecord{w->hwnd, dirty, true};
  // Until EndPaint resets this, NextPaint and UpdateWindow start no second paint of the window.
  w->inPaint = true;
  ps->hdc = hdc;
  ps->rcPaint = inv;
  // Sent with the paint DC, so the erase is clipped to the update area. A zero answer means the
  // background was not erased, and fErase then tells the program to do it.
  if (erase) ps->fErase = Call(w->hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
  return hdc;
}

BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  auto& dcs = S().dcs;
  auto it = dcs.find(ps->hdc);
  if (it == dcs.end()) return FALSE;
  // What was drawn sits on the top-level's surface; this is what brings it to the screen at the
  // next Present.
  ScreenDirty(it->second.screenDirty);
  dcs.erase(it);
  gdi::DestroySurfaceDC(ps->hdc);
  // The window may have been destroyed while painting; its DC is released all the same.
  if (Window* w = Find(hwnd)) w->inPaint = false;
  return TRUE;
}

HDC WINAPI GetDC(HWND hwnd) {
  if (!hwnd) {
    auto& s = S();
    HDC hdc = gdi::CreateSurfaceDC(ScreenSurface(), POINT{0, 0}, RECT{0, 0, ScreenW(), ScreenH()});
    // This DC draws straight onto the composed screen. The null hwnd makes ReleaseDC skip
    // ScreenDirty, as composing the area again would paint over the drawing.
    if (hdc) s.dcs[hdc] = DcRecord{nullptr, RECT{}, false};
    return hdc;
  }
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  RECT dirty{};
  // Without a limit the DC covers all that is visible of the client area, less the children.
  HDC hdc = MakeDc(w, true, true, nullptr, &dirty);
  if (hdc) S().dcs[hdc] = DcRecord{w->hwnd, dirty, false};
  return hdc;
}

HDC WINAPI GetWindowDC(HWND hwnd) {
  if (!hwnd) return GetDC(nullptr);
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  RECT dirty{};
  // The origin is the window's corner and not the client's, so the frame can be drawn on.
  HDC hdc = MakeDc(w, false, true, nullptr, &dirty);
  if (hdc) S().dcs[hdc] = DcRecord{w->hwnd, dirty, false};
  return hdc;
}

// The record and not the window argument tells what to refresh. A DC that is not in the table
// gives 0 and is left untouched.
int WINAPI ReleaseDC(HWND, HDC hdc) {
  auto& dcs = S().dcs;
  auto it = dcs.find(hdc);
  if (it == dcs.end()) return 0;
  if (it->second.hwnd) ScreenDirty(it->second.screenDirty);
  dcs.erase(it);
  gdi::DestroySurfaceDC(hdc);
  return 1;
}

// --- metrics ---

int WINAPI GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return ScreenW();
    case SM_CYSCREEN: return ScreenH();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return ScrollWidth();
    case SM_CYCAPTION: return CaptionHeight();
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXDLGFRAME:
    // Not scaled, to match the one pixel line DrawNonClient strokes.
    case SM_CYDLGFRAME: return 1;
    case SM_CXICON:
    case SM_CYICON: return Scale(32);
    case SM_CXSMICON:
    case SM_CYSMICON: return Scale(16);
    case SM_CYMENU: return MenuBarHeight();
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return Scale(8);
  }
  return 0;
}

// Answers the work area query alone; other actions, or a null param, fail with
// ERROR_INVALID_PARAMETER.
BOOL WINAPI SystemParametersInfoW(UINT action, UINT, PVOID param, UINT) {
  if (action == SPI_GETWORKAREA && param) {
    *static_cast<RECT*>(param) = WorkArea();
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
