// Device contexts: a cairo context on a target surface, translated to the window's origin and
// clipped to what may be painted, with the selected objects, colours and a save stack.
#include <algorithm>

#include "gdi/gdi_internal.h"
#include "gdi/gdi_private.h"

namespace plat::gdi {

// Setting null drops the live state's selections. Each saved entry holds selections of its own,
// taken by SaveDC, so those left on the stack are dropped one by one.
Dc::~Dc() {
  if (cr) cairo_destroy(cr);
  SetFont(nullptr);
  SetBrush(nullptr);
  SetPen(nullptr);
  for (DcState& s : saved) {
    Deselect(s.font);
    Deselect(s.brush);
    Deselect(s.pen);
  }
}

// The new font is selected before the old one is deselected, so choosing the current font again
// does not take its count through zero. SetBrush and SetPen keep the same order.
void Dc::SetFont(Font* f) {
  Select(f);
  Deselect(st.font);
  st.font = f;
}
void Dc::SetBrush(Brush* b) {
  Select(b);
  Deselect(st.brush);
  st.brush = b;
}
void Dc::SetPen(Pen* p) {
  Select(p);
  Deselect(st.pen);
  st.pen = p;
}

// Cairo errors are sticky, so one failed operation makes this false from then on. The live state
// and each saved one must hold a font, brush and pen that still count as selected.
bool Dc::check() const {
  if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
  auto held = [](const DcState& s) {
    return s.font && s.brush && s.pen && s.font->selections > 0 && s.brush->selections > 0 && s.pen->selections > 0;
  };
  if (!held(st)) return false;
  for (const DcState& s : saved)
    if (!held(s)) return false;
  return true;
}

Dc* DcOf(HDC hdc) { return static_cast<Dc*>(Lookup(hdc, Kind::Dc)); }

// Right and bottom are exclusive: l = 2 and r = 5 fill three columns. An empty or reversed
// rectangle draws nothing.
void FillPixels(cairo_t* cr, int l, int t, int r, int b, COLORREF c) {
  l = Clamp(l), t = Clamp(t), r = Clamp(r), b = Clamp(b);
  if (r <= l || b <= t) return;
  SetSource(cr, c);
  cairo_rectangle(cr, l, t, r - l, b - t);
  cairo_fill(cr);
}

// The clip is set before the translation, so it is in target coordinates, while later drawing is
// relative to origin: with origin (10, 20), a point at (0, 0) lands on (10, 20).
HDC CreateSurfaceDC(cairo_surface_t* target, POINT origin, const RECT& clip) {
  if (!target || cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) return nullptr;
  auto* dc = new Dc;
  dc->target = target;
  dc->origin = origin;
  dc->clip = clip;
  dc->cr = cairo_create(target);
  // Cairo accepts negative sizes and would clip to the mirrored rectangle, so a reversed clip is
  // made empty.
  cairo_rectangle(dc->cr, clip.left, clip.top, std::max<LONG>(0, clip.right - clip.left),
                  std::max<LONG>(0, clip.bottom - clip.top));
  cairo_clip(dc->cr);
  cairo_translate(dc->cr, origin.x, origin.y);
  cairo_set_line_width(dc->cr, 1.0);
  cairo_set_antialias(dc->cr, CAIRO_ANTIALIAS_DEFAULT);
  // The stock objects give the live state the font, brush and pen that check requires.
  dc->SetFont(SystemFont());
  dc->SetBrush(static_cast<Brush*>(Lookup(GetStockObject(WHITE_BRUSH), Kind::Brush)));
  dc->SetPen(static_cast<Pen*>(Lookup(GetStockObject(BLACK_PEN), Kind::Pen)));
  return static_cast<HDC>(Register(dc));
}

void DestroySurfaceDC(HDC hdc) {
  if (Dc* dc = DcOf(hdc)) Release(dc);
}

// The context stays owned by the DC, and state changed through it affects later drawing on that
// DC.
cairo_t* CairoOf(HDC hdc) {
  Dc* dc = DcOf(hdc);
  return dc ? dc->cr : nullptr;
}

HFONT CurrentFont(HDC hdc) {
  Dc* dc = DcOf(hdc);
  return dc ? reinterpret_cast<HFONT>(dc->st.font) : nullptr;
}

}  // namespace plat::gdi

using namespace plat::gdi;

// The previous object is returned so that the caller can select it back.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  Dc* dc = DcOf(hdc);
  Object* o = LookupAny(h);
  if (!dc || !o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  switch (o->kind) {
    case Kind::Font: {
      Font* old = dc->st.font;
      dc->SetFont(static_cast<Font*>(o));
      return old;
    }
    case Kind::Brush: {
      Brush* old = dc->st.brush;
      dc->SetBrush(static_cast<Brush*>(o));
      return old;
    }
    case Kind::Pen: {
      Pen* old = dc->st.pen;
      dc->SetPen(static_cast<Pen*>(o));
      return old;
    }
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
  }
}

int WINAPI GetDeviceCaps(HDC hdc, int nIndex) {
  Dc* dc = DcOf(hdc);
  if (!dc) return 0;
  auto targetSize = [&](bool wide) {
    if (cairo_surface_get_type(dc->target) == CAIRO_SURFACE_TYPE_IMAGE)
      return wide ? cairo_image_surface_get_width(dc->target) : cairo_image_surface_get_height(dc->target);
    // Other surface types have no size query here, so the clip's right and bottom edges stand in.
    return static_cast<int>(wide ? dc->clip.right : dc->clip.bottom);
  };
  switch (nIndex) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return Dpi();
    case HORZRES:
      return targetSize(true);
    case VERTRES:
      return targetSize(false);
    case BITSPIXEL:
      return 32;
    default:
      return 0;
  }
}

// Keeps the low 24 bits, so 0x02FF8000 is stored as 0x00FF8000 and a colour set here cannot equal
// CLR_INVALID.
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF c) {
  Dc* dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->st.textColor;
  dc->st.textColor = c & 0xFFFFFF;
  return old;
}
COLORREF WINAPI GetTextColor(HDC hdc) {
  Dc* dc = DcOf(hdc);
  return dc ? dc->st.textColor : CLR_INVALID;
}
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF c) {
  Dc* dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->st.bkColor;
  dc->st.bkColor = c & 0xFFFFFF;
  return old;
}
COLORREF WINAPI GetBkColor(HDC hdc) {
  Dc* dc = DcOf(hdc);
  return dc ? dc->st.bkColor : CLR_INVALID;
}
int WINAPI SetBkMode(HDC hdc, int mode) {
  Dc* dc = DcOf(hdc);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int old = dc->st.bkMode;
  dc->st.bkMode = mode;
  return old;
}

// Records the position without touching cairo's path; the old one is handed out before it is
// overwritten.
BOOL WINAPI MoveToEx(HDC hdc, int X, int Y, LPPOINT lpPoint) {
  Dc* dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (lpPoint) *lpPoint = dc->st.pos;
  dc->st.pos = POINT{X, Y};
  return TRUE;
}

namespace {
// The extents are just a bounding box and cannot show a hole, so complexClip carries that fact.
int ClipKind(Dc* dc) {
  double x1, y1, x2, y2;
  cairo_clip_extents(dc->cr, &x1, &y1, &x2, &y2);
  if (x2 <= x1 || y2 <= y1) return NULLREGION;
  return dc->st.complexClip ? COMPLEXREGION : SIMPLEREGION;
}
}  // namespace

// Cairo's clip can only shrink here; RestoreDC brings a wider one back.
int WINAPI IntersectClipRect(HDC hdc, int l, int t, int r, int b) {
  Dc* dc = DcOf(hdc);
  if (!dc) return ERROR;
  Normalize(l, t, r, b);
  // A leftover path would otherwise become part of the clip.
  cairo_new_path(dc->cr);
  cairo_rectangle(dc->cr, l, t, r - l, b - t);
  cairo_clip(dc->cr);
  return ClipKind(dc);
}

int WINAPI ExcludeClipRect(HDC hdc, int l, int t, int r, int b) {
  Dc* dc = DcOf(hdc);
  if (!dc) return ERROR;
  Normalize(l, t, r, b);
  if (r > l && b > t) {
    double x1, y1, x2, y2;
    cairo_clip_extents(dc->cr, &x1, &y1, &x2, &y2);
    cairo_t* cr = dc->cr;
    cairo_new_path(cr);
    // Under the even-odd rule the inner rectangle is covered twice and so falls outside. For a
    // clip of 0 to 100 and an exclusion of 20 to 40, the outer one runs from -1 to 101 and 20 to
    // 40 is cut out.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, std::min<double>(x1, l) - 1, std::min<double>(y1, t) - 1,
                    std::max<double>(x2, r) - std::min<double>(x1, l) + 2,
                    std::max<double>(y2, b) - std::min<double>(y1, t) + 2);
    cairo_rectangle(cr, l, t, r - l, b - t);
    cairo_clip(cr);
    // The fill rule belongs to the context, so it is set back for later fills.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    dc->st.complexClip = true;
  }
  return ClipKind(dc);
}

// The copied state holds plain pointers, so the entry takes its own selections. The returned level
// starts at 1, and cairo_save keeps cairo's stack in step.
int WINAPI SaveDC(HDC hdc) {
  Dc* dc = DcOf(hdc);
  if (!dc) return 0;
  DcState s = dc->st;
  Select(s.font);
  Select(s.brush);
  Select(s.pen);
  dc->saved.push_back(s);
  cairo_save(dc->cr);
  return static_cast<int>(dc->saved.size());
}

BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC) {
  Dc* dc = DcOf(hdc);
  if (!dc) return FALSE;
  int depth = static_cast<int>(dc->saved.size());
  // At depth 3, -1 gives level 3 and pops one entry, while -3 and 1 both give level 1 and pop all
  // three. -4 gives 0 and fails with nothing changed.
  int target = nSavedDC < 0 ? depth + 1 + nSavedDC : nSavedDC;  // the level to return to
  if (nSavedDC == 0 || target < 1 || target > depth) return FALSE;
  while (static_cast<int>(dc->saved.size()) >= target) {
    DcState s = dc->saved.back();
    dc->saved.pop_back();
    cairo_restore(dc->cr);
    // The saved entry's selections move back into the live state.
    Deselect(dc->st.font);
    Deselect(dc->st.brush);
    Deselect(dc->st.pen);
    // complexClip is part of this state, so it again matches the clip that cairo_restore brought
    // back.
    dc->st = s;
  }
  return TRUE;
}
