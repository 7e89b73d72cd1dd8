// Shared inside the GDI folder: the object table, the font, brush, pen, icon and DC records,
// and the text helpers the drawing files use. Nothing outside platform/gdi includes this.
#pragma once
#include <windows.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plat::gdi {

enum class Kind { Font, Brush, Pen, Icon, Dc };

// Every handle we give out is a pointer to one of these. The table knows the live ones, so a
// stale or made-up handle is refused instead of followed.
struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;     // stock and system objects: DeleteObject succeeds and does nothing
  int selections = 0;     // DCs that have it selected; a deleted object lives until this is 0
  bool deleted = false;   // DeleteObject ran while it was selected
};

// Registers obj (takes ownership) and returns it as a handle.
void* Register(Object* obj);
// The live object behind h when it is of kind k, else null.
Object* Lookup(const void* h, Kind k);
Object* LookupAny(const void* h);
// Drops obj from the table and frees it now, or when its last selection ends.
void Release(Object* obj);
void Select(Object* obj);
void Deselect(Object* obj);

struct Font : Object {
  Font() : Object(Kind::Font) {}
  ~Font() override;
  LOGFONTW requested{};           // as given to CreateFontIndirectW
  uint64_t serial = 0;            // new on every (re)build: keys the layout cache
  std::string family;             // the family fontconfig chose (canonical name, UTF-8)
  std::u16string face;            // the same, as reported (at most 31 units)
  std::string fallback;           // the Japanese family behind a face without Japanese, or empty
  int emPx = 12;                  // rendering size in pixels, clamped to a sane range
  int weight = FW_NORMAL;         // as rendered
  bool italic = false, underline = false, strikeOut = false;
  BYTE charSet = ANSI_CHARSET;
  BYTE pitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  BYTE quality = ANTIALIASED_QUALITY;
  PangoFontDescription* desc = nullptr;
  // Metrics in pixels, as GetTextMetricsW reports them. Invariant: height == ascent + descent.
  int ascent = 0, descent = 0, height = 0, aveWidth = 0, maxWidth = 0;
  bool check() const;
};

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  bool null = false;
  COLORREF color = 0;
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 1;  // >= 1
  COLORREF color = 0;
};

struct Icon : Object {
  Icon() : Object(Kind::Icon) {}
  struct Image {
    int w = 0, h = 0;
    std::vector<uint32_t> argb;  // non-premultiplied, w*h
  };
  std::vector<Image> images;     // distinct sizes, ascending
  bool cursor = false;
  const Image* Nearest(int want) const;
};

struct DcState {
  Font* font = nullptr;
  Brush* brush = nullptr;
  Pen* pen = nullptr;
  COLORREF textColor = 0;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  POINT pos{0, 0};
  bool complexClip = false;
};

struct Dc : Object {
  Dc() : Object(Kind::Dc) {}
  ~Dc() override;
  cairo_t* cr = nullptr;
  cairo_surface_t* target = nullptr;
  POINT origin{0, 0};
  RECT clip{};                    // target pixels
  DcState st;
  std::vector<DcState> saved;     // SaveDC stack; cairo_save pairs with each entry
  // Invariant: the cairo context is healthy and every selected object (live or saved) is held
  // by a selection count, so DeleteObject cannot free it under the DC.
  bool check() const;
  void SetFont(Font* f);
  void SetBrush(Brush* b);
  void SetPen(Pen* p);
};

Dc* DcOf(HDC hdc);
Font* FontOf(HFONT f);
Font* SystemFont();
HBRUSH SysColorBrushFor(int index, COLORREF color);

// The families fontconfig lists (canonical names, fontconfig's order) and look-ups in them.
const std::vector<std::string>& FamilyOrder();
bool FamilyScalable(const std::string& canon);
const std::string* FindFamily(std::string_view name);
void FillLogFont(const Font* f, LOGFONTW& lf);
void FillTextMetrics(const Font* f, TEXTMETRICW& tm);

// Coordinates beyond this are far off any screen: clamping them keeps cairo's fixed-point
// arithmetic and curve flattening bounded (an ellipse of radius 2^31 would never finish).
constexpr int kCoordLimit = 1 << 17;
inline int Clamp(int64_t v) { return static_cast<int>(v < -kCoordLimit ? -kCoordLimit : v > kCoordLimit ? kCoordLimit : v); }
inline RECT Clamp(const RECT& r) { return RECT{Clamp(r.left), Clamp(r.top), Clamp(r.right), Clamp(r.bottom)}; }
// A rectangle given as two corners in any order: clamped, then left <= right and top <= bottom.
inline void Normalize(int& l, int& t, int& r, int& b) {
  l = Clamp(l), t = Clamp(t), r = Clamp(r), b = Clamp(b);
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
}

// Colour helpers.
inline void SetSource(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}
void FillPixels(cairo_t* cr, int l, int t, int r, int b, COLORREF c);

// Text: UTF-16 → UTF-8 with the byte offset where each unit starts (offsets.size() == n + 1).
// Lone surrogates and NUL become U+FFFD, so pango always gets valid text.
void ToUtf8(const char16_t* s, int n, std::string& out, std::vector<int>* offsets);
std::string Utf8(std::u16string_view s);
std::u16string Utf16(std::string_view s);

// A layout of one line of text in font f (single paragraph; tabs every 8 average widths).
// Cached: the pointer stays valid until the next call that makes layouts.
PangoLayout* LineLayout(Font* f, const char16_t* s, int n, std::vector<int>* offsets = nullptr);
int LayoutWidth(PangoLayout* l);
void ApplyFontAttributes(Font* f, PangoLayout* l, PangoAttrList* extra);
// Draws a single-line layout with its baseline at y + f->ascent.
void ShowLine(cairo_t* cr, Font* f, PangoLayoutLine* line, double x, int y);

}  // namespace plat::gdi
