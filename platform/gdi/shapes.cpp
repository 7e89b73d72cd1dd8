// Shapes and fills with Win32's integer geometry: rectangles exclude their right and bottom
// edges, one-pixel lines sit on pixel centres, so everything lands on exact pixels.
#include <algorithm>
#include <cmath>

#include "gdi/gdi_internal.h"
#include "gdi/gdi_private.h"

namespace plat::gdi {
namespace {

// A DC with no pen and one with a PS_NULL pen are treated alike: no outline is drawn. UsePen reads
// the pen unchecked, so this test has to come first.
bool HasPen(Dc* dc) { return dc->st.pen && dc->st.pen->style != PS_NULL; }
bool HasBrush(Dc* dc) { return dc->st.brush && !dc->st.brush->null; }

// Loads the pen into the cairo context. Width, caps and dashes persist there, so callers wrap this
// in cairo_save and cairo_restore to keep them out of later drawing.
void UsePen(Dc* dc) {
  cairo_t* cr = dc->cr;
  Pen* p = dc->st.pen;
  SetSource(cr, p->color);
  cairo_set_line_width(cr, p->width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  if (p->style == PS_DASH) {
    // Dash lengths grow with the pen: a 2-pixel pen draws 12 on and 4 off.
    const double d[] = {6.0 * p->width, 2.0 * p->width};
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_dash(cr, d, 2, 0);
  } else if (p->style == PS_DOT) {
    const double d[] = {1.0 * p->width, 1.0 * p->width};
    // Square caps add half a pen width to both ends of each dot, which would close the one-width
    // gaps and turn the line solid.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_dash(cr, d, 2, 0);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

// Offset that puts a pen of this width on whole pixels.
double PenOffset(Dc* dc) { return (dc->st.pen && dc->st.pen->width % 2 == 1) ? 0.5 : 0.0; }

// Fill the current path with the brush, then stroke it with the pen.
void FillAndStroke(Dc* dc, bool fill = true) {
  cairo_t* cr = dc->cr;
  if (fill && HasBrush(dc)) {
    SetSource(cr, dc->st.brush->color);
    // cairo_fill discards the path, so the preserving form is needed while a stroke still has to
    // follow.
    if (HasPen(dc)) cairo_fill_preserve(cr);
    else cairo_fill(cr);
  }
  if (HasPen(dc)) {
    cairo_save(cr);
    UsePen(dc);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  // With neither brush nor pen the path is still there, and the next shape could be added to it.
  cairo_new_path(cr);
}

// ok turns false in two different cases, a handle that is no brush and a null brush. Callers then
// use LookupAny to pick their return value.
COLORREF BrushColor(HBRUSH hbr, bool& ok) {
  ok = true;
  // (HBRUSH)(COLOR_xxx + 1), as window classes and FillRect callers pass it.
  auto v = reinterpret_cast<uintptr_t>(hbr);
  // Small values are colour indexes plus one, so 16 means GetSysColor(15). Zero is left out and
  // goes on to the handle lookup.
  if (v > 0 && v <= 31) return GetSysColor(static_cast<int>(v - 1));
  auto* b = static_cast<Brush*>(Lookup(hbr, Kind::Brush));
  if (!b) {
    ok = false;
    return 0;
  }
  if (b->null) ok = false;
  return b->color;
}

}  // namespace
}  // namespace plat::gdi

using namespace plat::gdi;

BOOL WINAPI LineTo(HDC hdc, int x1, int y1) {
  Dc* dc = DcOf(hdc);
  if (!dc) return FALSE;
  int x0 = Clamp(dc->st.pos.x), y0 = Clamp(dc->st.pos.y);
  // The position is stored as given and clamped only when it is next used as a start point. It
  // also moves when there is no pen to draw with.
  dc->st.pos = POINT{x1, y1};
  x1 = Clamp(x1), y1 = Clamp(y1);
  if (!HasPen(dc)) return TRUE;
  cairo_t* cr = dc->cr;
  Pen* p = dc->st.pen;
  if ((x0 == x1 || y0 == y1) && p->style == PS_SOLID) {
    // Straight lines as pixel runs; the end point is not drawn.
    int w = p->width, half = (w - 1) / 2;
    if (y0 == y1 && x0 != x1) {
      // The start pixel is drawn in either direction: 2 to 5 fills columns 2, 3 and 4, while 5 to
      // 2 gives l = 3, r = 6 and fills 5, 4 and 3.
      int l = x1 > x0 ? x0 : x1 + 1, r = x1 > x0 ? x1 : x0 + 1;
      // Even widths put the spare row below the line: width 3 covers y0 - 1 to y0 + 1, width 2
      // covers y0 and y0 + 1.
      FillPixels(cr, l, y0 - half, r, y0 - half + w, p->color);
    } else if (x0 == x1 && y0 != y1) {
      int t = y1 > y0 ? y0 : y1 + 1, b = y1 > y0 ? y1 : y0 + 1;
      FillPixels(cr, x0 - half, t, x0 - half + w, b, p->color);
    }
    return TRUE;
  }
  double o = PenOffset(dc);
  cairo_save(cr);
  UsePen(dc);
  // UsePen gives solid pens square caps, which would carry the line half a pen width past both
  // points.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_move_to(cr, x0 + o, y0 + o);
  cairo_line_to(cr, x1 + o, y1 + o);
  cairo_stroke(cr);
  cairo_restore(cr);
  return TRUE;
}

BOOL WINAPI Rectangle(HDC hdc, int l, int t, int r, int b) {
  Dc* dc = DcOf(hdc);
  if (!dc) return FALSE;
  Normalize(l, t, r, b);
  cairo_t* cr = dc->cr;
  if (!HasPen(dc)) {
    // Without an outline Win32 fills one pixel less each way.
    if (HasBrush(dc)) FillPixels(cr, l, t, r - 1, b - 1, dc->st.brush->color);
    return TRUE;
  }
  int w = dc->st.pen->width;
  // With l = 0, r = 10 and a one-pixel pen, the fill covers columns 1 to 8 and the outline,
  // centred on 0.5 and 9.5, covers columns 0 and 9.
  if (HasBrush(dc)) FillPixels(cr, l + w, t + w, r - w, b - w, dc->st.brush->color);
  if (r - l <= 0 || b - t <= 0) return TRUE;
  cairo_save(cr);
  UsePen(dc);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  double hw = w / 2.0;
  // A rectangle narrower than the pen would get a negative size here, so it is held at 0.
  cairo_rectangle(cr, l + hw, t + hw, std::max(0.0, r - l - 2 * hw), std::max(0.0, b - t - 2 * hw));
  cairo_stroke(cr);
  cairo_restore(cr);
  return TRUE;
}

BOOL WINAPI RoundRect(HDC hdc, int l, int t, int r, int b, int ew, int eh) {
  Dc* dc = DcOf(hdc);
  if (!dc) return FALSE;
  Normalize(l, t, r, b);
  ew = Clamp(ew), eh = Clamp(eh);
  cairo_t* cr = dc->cr;
  double o = PenOffset(dc);
  // The path follows the middle of the outline, hence one pixel less than the bounds: l = 0, r =
  // 10 with a one-pixel pen runs from 0.5 to 9.5.
  double x = l + o, y = t + o, w = std::max(0, r - l - 1), h = std::max(0, b - t - 1);
  // ew and eh are full corner diameters, so they are halved, then limited so that opposite corners
  // at most meet. w and h are never negative, which std::clamp needs for its upper bound.
  double rx = std::clamp(std::abs(ew) / 2.0, 0.0, w / 2), ry = std::clamp(std::abs(eh) / 2.0, 0.0, h / 2);
  cairo_new_path(cr);
  // Scaling by a zero radius would put the cairo context into an error state, so square corners
  // take a plain rectangle.
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, x, y, w, h);
  } else {
    // Adds a quarter ellipse as a scaled unit circle. The restore undoes the scale but keeps the
    // path, so the pen is not stretched when it strokes later.
    auto corner = [&](double cx, double cy, double a0) {
      cairo_save(cr);
      cairo_translate(cr, cx, cy);
      cairo_scale(cr, rx, ry);
      cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
      cairo_restore(cr);
    };
    // Clockwise from the top right. cairo_arc draws a line from the previous point to its start,
    // and those lines are the straight sides, so the corners must stay in this order.
    corner(x + w - rx, y + ry, -M_PI / 2);
    corner(x + w - rx, y + h - ry, 0);
    corner(x + rx, y + h - ry, M_PI / 2);
    corner(x + rx, y + ry, M_PI);
    cairo_close_path(cr);
  }
  FillAndStroke(dc);
  return TRUE;
}

BOOL WINAPI Ellipse(HDC hdc, int l, int t, int r, int b) {
  Dc* dc = DcOf(hdc);
  if (!dc) return FALSE;
  Normalize(l, t, r, b);
  cairo_t* cr = dc->cr;
  double o = PenOffset(dc);
  double w = std::max(0, r - l - 1), h = std::max(0, b - t - 1);
  cairo_new_path(cr);
  // A box one pixel wide or high leaves the path empty and draws nothing; a zero scale factor
  // would put the context into an error state.
  if (w > 0 && h > 0) {
    cairo_save(cr);
    cairo_translate(cr, l + o + w / 2, t + o + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
  }
  FillAndStroke(dc);
  return TRUE;
}

BOOL WINAPI Polygon(HDC hdc, const POINT* pts, int n) {
  Dc* dc = DcOf(hdc);
  if (!dc || !pts || n < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  cairo_t* cr = dc->cr;
  double o = PenOffset(dc);
  cairo_new_path(cr);
  // After cairo_new_path there is no current point, so the first cairo_line_to only sets the
  // start.
  for (int i = 0; i < n; ++i) cairo_line_to(cr, Clamp(pts[i].x) + o, Clamp(pts[i].y) + o);
  cairo_close_path(cr);
  // Where the outline crosses itself, areas enclosed an even number of times stay unfilled.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  FillAndStroke(dc);
  // The fill rule persists in the context, so it is set back for the shapes drawn after this one.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  return TRUE;
}

BOOL WINAPI Polyline(HDC hdc, const POINT* pts, int n) {
  Dc* dc = DcOf(hdc);
  if (!dc || !pts || n < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  POINT saved = dc->st.pos;
  dc->st.pos = pts[0];
  // LineTo leaves out each segment's end pixel and the next segment starts by drawing it, so only
  // the last point of the whole line stays undrawn.
  for (int i = 1; i < n; ++i) LineTo(hdc, pts[i].x, pts[i].y);
  // LineTo moved the current position along the points; the caller must find it where it was.
  dc->st.pos = saved;
  return TRUE;
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  Dc* dc = DcOf(hdc);
  if (!dc) return FALSE;
  x = Clamp(x), y = Clamp(y), w = Clamp(w), h = Clamp(h);
  // A negative size extends to the left or up: x = 10, w = -4 becomes x = 6, w = 4.
  if (w < 0) x += w, w = -w;
  if (h < 0) y += h, h = -h;
  cairo_t* cr = dc->cr;
  switch (rop) {
    case PATCOPY:
      if (HasBrush(dc)) FillPixels(cr, x, y, x + w, y + h, dc->st.brush->color);
      return TRUE;
    case BLACKNESS:
      FillPixels(cr, x, y, x + w, y + h, RGB(0, 0, 0));
      return TRUE;
    case WHITENESS:
      FillPixels(cr, x, y, x + w, y + h, RGB(255, 255, 255));
      return TRUE;
    case PATINVERT:
    case DSTINVERT: {
      COLORREF c = RGB(255, 255, 255);
      if (rop == PATINVERT) {
        if (!HasBrush(dc)) return TRUE;
        c = dc->st.brush->color;
      }
      // XOR with white is inversion; cairo's difference gives exactly that for white.
      cairo_save(cr);
      // Difference stores the distance between source and destination per channel: white over 200
      // leaves 55, and a second pass brings back 200.
      cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
      FillPixels(cr, x, y, x + w, y + h, c);
      cairo_restore(cr);
      return TRUE;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

// Returns the requested colour with its top byte cleared, not a value read back from the surface.
COLORREF WINAPI SetPixel(HDC hdc, int X, int Y, COLORREF c) {
  Dc* dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  FillPixels(dc->cr, X, Y, X + 1, Y + 1, c & 0xFFFFFF);
  return c & 0xFFFFFF;
}

int WINAPI FillRect(HDC hDC, const RECT* rc, HBRUSH hbr) {
  Dc* dc = DcOf(hDC);
  bool ok = false;
  COLORREF c = BrushColor(hbr, ok);
  if (!dc || !rc) return 0;
  // Nothing can be painted, but a handle LookupAny finds still counts as success, so a null brush
  // need not be reported as a failure.
  if (!ok) return LookupAny(hbr) ? 1 : 0;
  FillPixels(dc->cr, rc->left, rc->top, rc->right, rc->bottom, c);
  return 1;
}

int WINAPI FrameRect(HDC hDC, const RECT* rc, HBRUSH hbr) {
  Dc* dc = DcOf(hDC);
  bool ok = false;
  COLORREF c = BrushColor(hbr, ok);
  if (!dc || !rc) return 0;
  if (!ok) return LookupAny(hbr) ? 1 : 0;
  int l = Clamp(rc->left), t = Clamp(rc->top), r = Clamp(rc->right), b = Clamp(rc->bottom);
  if (r <= l || b <= t) return 1;
  FillPixels(dc->cr, l, t, r, t + 1, c);
  FillPixels(dc->cr, l, b - 1, r, b, c);
  // The sides leave out the first and last rows, which the strips above have already painted.
  FillPixels(dc->cr, l, t + 1, l + 1, b - 1, c);
  FillPixels(dc->cr, r - 1, t + 1, r, b - 1, c);
  return 1;
}

BOOL WINAPI DrawFocusRect(HDC hDC, const RECT* rc) {
  Dc* dc = DcOf(hDC);
  if (!dc || !rc) return FALSE;
  int l = Clamp(rc->left), t = Clamp(rc->top), r = Clamp(rc->right), b = Clamp(rc->bottom);
  if (r <= l || b <= t) return TRUE;
  cairo_t* cr = dc->cr;
  // Only the dots that can show: the loops stay short whatever the rectangle.
  double cx1, cy1, cx2, cy2;
  cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
  // The clip extents can be fractional, so they are rounded outwards to keep partly visible
  // pixels.
  const int vl = std::max(l, static_cast<int>(std::floor(cx1))), vr = std::min(r, static_cast<int>(std::ceil(cx2)));
  // The corner rows belong to the horizontal loop, so the sides start one row in at both ends.
  const int vt = std::max(t + 1, static_cast<int>(std::floor(cy1))), vb = std::min(b - 1, static_cast<int>(std::ceil(cy2)));
  cairo_save(cr);
  // Every other pixel inverted, so drawing it twice takes it away again.
  cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  auto dot = [&](int x, int y) {
    // The pattern counts from the rectangle's own corner, not from the clipped start, so repaints
    // under different clips hit the same pixels. With l = 2 the top row has dots at 2, 4, 6.
    if (((x - l) + (y - t)) % 2 == 0) cairo_rectangle(cr, x, y, 1, 1);
  };
  for (int x = vl; x < vr; ++x) {
    dot(x, t);
    // In a rectangle one pixel high the top and bottom rows are the same, so it is added once.
    if (b - 1 > t) dot(x, b - 1);
  }
  for (int y = vt; y < vb; ++y) {
    dot(l, y);
    if (r - 1 > l) dot(r - 1, y);
  }
  // All dots go into one fill, so each pixel is inverted once per call.
  cairo_fill(cr);
  cairo_restore(cr);
  return TRUE;
}

BOOL WINAPI DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT flags) {
  Dc* dc = DcOf(hdc);
  if (!dc || !qrc) return FALSE;
  cairo_t* cr = dc->cr;
  RECT r = Clamp(*qrc);
  // Outer ring first, then inner; each has a top-left and a bottom-right colour.
  struct Ring {
    UINT raised, sunken;
    int raisedTL, raisedBR, sunkenTL, sunkenBR;
  };
  const Ring rings[2] = {
      {BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT},
      {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
  };
  for (const Ring& ring : rings) {
    int tl = -1, br = -1;
    // If both bits of a ring are set, raised wins.
    if (edge & ring.raised) tl = ring.raisedTL, br = ring.raisedBR;
    else if (edge & ring.sunken) tl = ring.sunkenTL, br = ring.sunkenBR;
    // -1 marks a ring that was not asked for; 0 is a valid colour index. A skipped ring does not
    // shrink r, so the next one takes its place.
    if (tl < 0 || r.right <= r.left || r.bottom <= r.top) continue;
    COLORREF ctl = GetSysColor(tl), cbr = GetSysColor(br);
    if (flags & BF_TOP) FillPixels(cr, r.left, r.top, r.right, r.top + 1, ctl);
    if (flags & BF_LEFT) FillPixels(cr, r.left, r.top, r.left + 1, r.bottom, ctl);
    // Painted after the top and left sides, so the top-right and bottom-left corners take the
    // bottom-right colour.
    if (flags & BF_BOTTOM) FillPixels(cr, r.left, r.bottom - 1, r.right, r.bottom, cbr);
    if (flags & BF_RIGHT) FillPixels(cr, r.right - 1, r.top, r.right, r.bottom, cbr);
    // Only the sides requested move inwards. Two rings with all four sides turn 0, 0, 20, 20 into
    // 2, 2, 18, 18, which is what BF_MIDDLE fills and BF_ADJUST hands back.
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  }
  if (flags & BF_MIDDLE) FillPixels(cr, r.left, r.top, r.right, r.bottom, GetSysColor(COLOR_BTNFACE));
  if (flags & BF_ADJUST) *qrc = r;
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Rectangles

BOOL WINAPI SetRect(LPRECT rc, int l, int t, int r, int b) {
  if (!rc) return FALSE;
  *rc = RECT{l, t, r, b};
  return TRUE;
}
BOOL WINAPI SetRectEmpty(LPRECT rc) {
  if (!rc) return FALSE;
  *rc = RECT{0, 0, 0, 0};
  return TRUE;
}
BOOL WINAPI CopyRect(LPRECT dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}
// 32-bit wrap-around, as the device's arithmetic does, without signed overflow.
static LONG Add(LONG a, int b) { return static_cast<LONG>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
// Negating b and calling Add instead would overflow for the smallest int.
static LONG Sub(LONG a, int b) { return static_cast<LONG>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

// Negative amounts shrink, and edges may cross: 10 to 14 with dx = -3 becomes 13 to 11, which
// IsRectEmpty reports as empty.
BOOL WINAPI InflateRect(LPRECT rc, int dx, int dy) {
  if (!rc) return FALSE;
  rc->left = Sub(rc->left, dx);
  rc->right = Add(rc->right, dx);
  rc->top = Sub(rc->top, dy);
  rc->bottom = Add(rc->bottom, dy);
  return TRUE;
}
BOOL WINAPI OffsetRect(LPRECT rc, int dx, int dy) {
  if (!rc) return FALSE;
  rc->left = Add(rc->left, dx);
  rc->right = Add(rc->right, dx);
  rc->top = Add(rc->top, dy);
  rc->bottom = Add(rc->bottom, dy);
  return TRUE;
}
BOOL WINAPI IsRectEmpty(const RECT* rc) { return !rc || rc->right <= rc->left || rc->bottom <= rc->top; }
BOOL WINAPI IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // Built in a local first, so dst may be the same rectangle as a or b. Rectangles that only
  // touch, such as 0 to 5 and 5 to 9, give zero width and count as not intersecting.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(a) || IsRectEmpty(b) || IsRectEmpty(&r)) {
    SetRectEmpty(dst);
    return FALSE;
  }
  *dst = r;
  return TRUE;
}
BOOL WINAPI UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
  if (ea && eb) {
    SetRectEmpty(dst);
    return FALSE;
  }
  // An empty rectangle must not stretch the result: joining 0, 0, 0, 0 with 50, 50, 60, 60 gives
  // the second one, not 0, 0, 60, 60.
  if (ea) *dst = *b;
  else if (eb) *dst = *a;
  else
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  return TRUE;
}
BOOL WINAPI PtInRect(const RECT* rc, POINT pt) {
  return rc && pt.x >= rc->left && pt.x < rc->right && pt.y >= rc->top && pt.y < rc->bottom;
}
// Null equals nothing, not even another null.
BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
