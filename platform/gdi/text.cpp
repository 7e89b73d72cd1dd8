// Text: drawing and measuring with pango in the DC's font, DrawTextW's formatting, and the
// font families fontconfig lists.
#include <algorithm>
#include <list>
#include <map>
#include <unordered_map>

#include <fontconfig/fontconfig.h>

#include "gdi/gdi_internal.h"
#include "gdi/gdi_private.h"

namespace plat::gdi {
namespace {

// Layouts of recently drawn or measured texts: controls ask for the same lines every paint.
struct LayoutCache {
  // offsets maps UTF-16 units to byte positions in the layout's UTF-8 text. LineLayout fills it;
  // entries made by BlockLayout leave it empty.
  struct Entry {
    PangoLayout* layout = nullptr;
    std::vector<int> offsets;
  };
  std::unordered_map<std::string, Entry> map;  // key: font serial + the UTF-16 bytes
  // Reaching this limit empties the whole cache instead of dropping single entries.
  static constexpr size_t kMax = 512;

  ~LayoutCache() { Clear(); }
  // Releases the cache's reference to every layout. Pointers handed out by LineLayout and
  // BlockLayout carry no reference of their own, so they must not be used after this.
  void Clear() {
    for (auto& [k, e] : map) g_object_unref(e.layout);
    map.clear();
  }
};

LayoutCache& Cache() {
  // Allocated on first use and never deleted, so it stays usable while other static objects are
  // destroyed at exit.
  static auto* c = new LayoutCache;
  return *c;
}

// What a layout depends on: its kind, the font (by serial: a rebuilt or new font never hits an
// old entry) and the text.
std::string CacheKey(char kind, const Font* f, const char16_t* s, int n) {
  // The kind letter keeps LineLayout's 'L' entries apart from BlockLayout's 'D' entries, since the
  // same text is laid out differently by the two. The raw bytes may contain zeros, which
  // std::string stores like any other byte.
  std::string key(1, kind);
  key.append(reinterpret_cast<const char*>(&f->serial), sizeof f->serial);
  if (n > 0) key.append(reinterpret_cast<const char*>(s), static_cast<size_t>(n) * 2);
  return key;
}

}  // namespace

void ApplyFontAttributes(Font* f, PangoLayout* l, PangoAttrList* extra) {
  pango_layout_set_font_description(l, f->desc);
  // The extra reference balances the unref below, so the caller keeps its own. Underline and
  // strikeout are inserted into the caller's list itself, not into a copy.
  PangoAttrList* attrs = extra ? pango_attr_list_ref(extra) : pango_attr_list_new();
  if (f->underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (f->strikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(l, attrs);
  pango_attr_list_unref(attrs);
  PangoTabArray* tabs = pango_tab_array_new(1, TRUE);
  // One stop is enough, because pango repeats the spacing after the last one. An average width of
  // 6 puts tabs every 48 pixels; the minimum of 1 keeps the spacing positive.
  pango_tab_array_set_tab(tabs, 0, PANGO_TAB_LEFT, std::max(1, f->aveWidth * 8));
  pango_layout_set_tabs(l, tabs);
  pango_tab_array_free(tabs);
}

// Returns a layout the cache owns: callers must not unref it, and a later call that fills the
// cache may free it. The offsets are copied out, so they outlive the entry.
PangoLayout* LineLayout(Font* f, const char16_t* s, int n, std::vector<int>* offsets) {
  LayoutCache& cache = Cache();
  std::string key = CacheKey('L', f, s, n);
  auto it = cache.map.find(key);
  if (it == cache.map.end()) {
    // Clearing before the new layout is made keeps that layout out of the sweep.
    if (cache.map.size() >= LayoutCache::kMax) cache.Clear();
    LayoutCache::Entry e;
    std::string utf8;
    ToUtf8(s, n, utf8, &e.offsets);
    e.layout = pango_layout_new(MeasureContext());
    ApplyFontAttributes(f, e.layout, nullptr);
    pango_layout_set_single_paragraph_mode(e.layout, TRUE);
    pango_layout_set_text(e.layout, utf8.data(), static_cast<int>(utf8.size()));
    it = cache.map.emplace(std::move(key), std::move(e)).first;
  }
  if (offsets) *offsets = it->second.offsets;
  return it->second.layout;
}

int LayoutWidth(PangoLayout* l) {
  PangoRectangle logical;
  pango_layout_get_extents(l, nullptr, &logical);
  // Rounds up to whole pixels, so 10.1 pixels counts as 11 and a box of this width holds the full
  // advance.
  return PANGO_PIXELS_CEIL(logical.width);
}

void ShowLine(cairo_t* cr, Font* f, PangoLayoutLine* line, double x, int y) {
  if (!line) return;
  // Pango draws a line from its baseline while y is the top of the text, hence the ascent.
  cairo_move_to(cr, x, y + f->ascent);
  pango_cairo_show_layout_line(cr, line);
}

void FillTextMetrics(const Font* f, TEXTMETRICW& tm) {
  memset(&tm, 0, sizeof tm);
  tm.tmHeight = f->height;
  tm.tmAscent = f->ascent;
  tm.tmDescent = f->descent;
  // The part of the line height beyond the em size; it is held at 0 when the em size is the
  // larger.
  tm.tmInternalLeading = std::max(0, f->height - f->emPx);
  tm.tmExternalLeading = 0;
  tm.tmAveCharWidth = f->aveWidth;
  tm.tmMaxCharWidth = f->maxWidth;
  tm.tmWeight = f->weight;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = Dpi();
  tm.tmDigitizedAspectY = Dpi();
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFD;
  tm.tmDefaultChar = 0x3F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = f->italic ? 1 : 0;
  tm.tmUnderlined = f->underline ? 1 : 0;
  tm.tmStruckOut = f->strikeOut ? 1 : 0;
  // The low bit means variable pitch here (its name says the opposite); 2 and 4: outline font.
  bool variable = (f->pitchAndFamily & 0x0F) != FIXED_PITCH;
  // The family bits in the upper half are kept and the pitch bits rebuilt: a fixed-pitch font with
  // 0x31 ends up as 0x36.
  tm.tmPitchAndFamily = static_cast<BYTE>((variable ? 1 : 0) | 2 | 4 | (f->pitchAndFamily & 0xF0));
  tm.tmCharSet = f->charSet;
}

namespace {

Font* DcFont(Dc* dc) { return dc->st.font ? dc->st.font : SystemFont(); }

int UnitCount(LPCWSTR s, int n) {
  // A null string has length 0 whatever n says; otherwise a negative n means the text runs up to
  // its terminator.
  if (!s) return 0;
  if (n >= 0) return n;
  int k = 0;
  while (s[k]) ++k;
  return k;
}

// Extent after each unit: the end of the cluster the unit belongs to, in logical order.
void UnitExtents(Font* f, LPCWSTR s, int n, std::vector<int>& dx, int& total) {
  std::vector<int> offsets;
  PangoLayout* l = LineLayout(f, s, n, &offsets);
  struct Cluster {
    int start, width;
  };
  std::vector<Cluster> clusters;
  PangoLayoutIter* it = pango_layout_get_iter(l);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_cluster_extents(it, nullptr, &logical);
    clusters.push_back({pango_layout_iter_get_index(it), logical.width});
  } while (pango_layout_iter_next_cluster(it));
  pango_layout_iter_free(it);
  // The iterator goes through clusters in visual order, so right-to-left text arrives backwards.
  // Widths have to be added up in text order.
  std::sort(clusters.begin(), clusters.end(), [](const Cluster& a, const Cluster& b) { return a.start < b.start; });
  std::vector<int> ends(clusters.size());
  int64_t sum = 0;
  for (size_t k = 0; k < clusters.size(); ++k) {
    sum += clusters[k].width;
    // Rounding the running sum keeps errors from piling up: three clusters of 5.4 pixels end at 5,
    // 11 and 16, where rounding each width would give 5, 10 and 15.
    ends[k] = PANGO_PIXELS(sum);
  }
  total = LayoutWidth(l);
  dx.assign(static_cast<size_t>(n), 0);
  // k only moves forward, which works because both the clusters and the unit offsets rise. Units
  // inside one cluster, such as a letter and its combining accent, all get the cluster's end.
  size_t k = 0;
  for (int i = 0; i < n; ++i) {
    int b = offsets[static_cast<size_t>(i)];
    while (k + 1 < clusters.size() && clusters[k + 1].start <= b) ++k;
    dx[static_cast<size_t>(i)] = clusters.empty() ? 0 : ends[k];
  }
}

// The layout DrawTextW shows: mnemonics taken out (and underlined), wrapped or ellipsised
// at the rectangle's width. Cached like single lines: controls draw the same labels each paint.
PangoLayout* BlockLayout(Font* f, const char16_t* text, int n, UINT format, int rectW) {
  const bool single = format & DT_SINGLELINE;
  // Only flags that change the layout enter the key. Alignment flags such as DT_CENTER are left
  // out, so the same label drawn at another alignment reuses its entry.
  const UINT shaping =
      format & (DT_SINGLELINE | DT_WORDBREAK | DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_NOPREFIX | DT_HIDEPREFIX);
  // Single lines depend on the width too: a near miss is set tighter to fit (below).
  const bool sized = single || (format & (DT_WORDBREAK | DT_END_ELLIPSIS | DT_PATH_ELLIPSIS));
  // Without wrapping, ellipsis or single-line fitting the rectangle's width has no effect on the
  // key, so 0 lets all widths share one layout.
  const int width = sized ? rectW : 0;
  std::string key = CacheKey('D', f, text, n);
  key.append(reinterpret_cast<const char*>(&shaping), sizeof shaping);
  key.append(reinterpret_cast<const char*>(&width), sizeof width);
  LayoutCache& cache = Cache();
  if (auto it = cache.map.find(key); it != cache.map.end()) return it->second.layout;
  if (cache.map.size() >= LayoutCache::kMax) cache.Clear();

  // Mnemonics: "&x" underlines x, "&&" is "&".
  std::u16string shown;
  shown.reserve(static_cast<size_t>(n));
  std::vector<size_t> marks;  // units of shown to underline
  for (int i = 0; i < n; ++i) {
    char16_t c = text[i];
    if (single && (c == u'\r' || c == u'\n')) continue;
    if (c == u'&' && !(format & DT_NOPREFIX)) {
      if (i + 1 < n && text[i + 1] == u'&') {
        shown.push_back(u'&');
        ++i;
        continue;
      }
      // Records the position the next unit will take in shown: "E&xit" marks 1 and shows "Exit"
      // with the x underlined. A lone & at the very end is dropped without a mark.
      if (i + 1 < n && !(format & DT_HIDEPREFIX)) marks.push_back(shown.size());
      continue;
    }
    shown.push_back(c);
  }
  std::string utf8;
  std::vector<int> offsets;
  ToUtf8(shown.data(), static_cast<int>(shown.size()), utf8, &offsets);

  PangoLayout* l = pango_layout_new(MeasureContext());
  PangoAttrList* attrs = pango_attr_list_new();
  for (size_t m : marks) {
    PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    // Pango attributes count bytes of the UTF-8 text, not UTF-16 units, hence the trip through
    // offsets.
    a->start_index = static_cast<guint>(offsets[m]);
    // Units with the same byte offset belong to one character, so the underline runs on to the
    // next different offset.
    size_t next = m + 1;
    while (next < shown.size() && offsets[next] == offsets[m]) ++next;
    // When the marked character is the last one, next equals shown.size(), so offsets must hold an
    // end position after the last unit.
    a->end_index = static_cast<guint>(offsets[next]);
    pango_attr_list_insert(attrs, a);
  }
  // A word wider than the line breaks inside it, as on the device: with no hyphen added.
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
  ApplyFontAttributes(f, l, attrs);
  if (single) pango_layout_set_single_paragraph_mode(l, TRUE);
  pango_layout_set_text(l, utf8.data(), static_cast<int>(utf8.size()));
  // A label or a caption a few pixels wider than its control (this face runs wider than the
  // device's for the same dialog units) is set a little tighter instead of being cut or broken.
  const bool oneWord = shown.find_first_of(u" \t\r\n") == std::u16string::npos;
  // Wrapped text is tightened only when it is a single word, as several words can break between
  // lines instead. Ellipsis modes have their own way to fit.
  if (rectW > 0 && shown.size() > 1 && !(format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS)) && (single || ((format & DT_WORDBREAK) && oneWord))) {
    int natural = LayoutWidth(l);
    // Accepts text up to 12 percent too wide: for a rectangle of 100 pixels, 112 is tightened and
    // 113 is left alone.
    if (natural > rectW && natural * 100 <= rectW * 112) {
      int units = static_cast<int>(shown.size());
      // Shares the excess among the units, rounded up, and takes off another eighth of a pixel
      // each. For 105 pixels in 100 with 20 units this is -256 - 128 = -384 pango units, or 7.5
      // pixels in all.
      int spacing = -(((natural - rectW) * PANGO_SCALE + units - 1) / units) - PANGO_SCALE / 8;
      pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(spacing));
      // LayoutWidth has already laid the text out, so the changed attributes are applied to the
      // layout again.
      ApplyFontAttributes(f, l, attrs);
    }
  }
  pango_attr_list_unref(attrs);
  // Wrapping comes before both ellipsis modes, and a path ellipsis before an end ellipsis. With a
  // rectangle of no width none applies and the text keeps its natural width.
  if ((format & DT_WORDBREAK) && !single && rectW > 0) {
    pango_layout_set_width(l, rectW * PANGO_SCALE);
    // Breaks between words where possible and inside a word only when it does not fit on a line by
    // itself.
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
  } else if ((format & DT_PATH_ELLIPSIS) && rectW > 0) {
    // A path keeps as much as fits of its end (the folders nearest the file); a name without
    // folders keeps its start and its end, so names that differ late stay apart.
    pango_layout_set_width(l, rectW * PANGO_SCALE);
    pango_layout_set_ellipsize(l, shown.find(u'\\') != std::u16string::npos ? PANGO_ELLIPSIZE_START
                                                                             : PANGO_ELLIPSIZE_MIDDLE);
  } else if ((format & DT_END_ELLIPSIS) && rectW > 0) {
    pango_layout_set_width(l, rectW * PANGO_SCALE);
    pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
  }
  LayoutCache::Entry e;
  e.layout = l;
  // From here on the cache owns the layout, and the caller gets a borrowed pointer. The lookup
  // above found no such key, so the insert takes effect and the reference is not lost.
  cache.map.emplace(std::move(key), std::move(e));
  return l;
}

}  // namespace
}  // namespace plat::gdi

using namespace plat::gdi;

BOOL WINAPI ExtTextOutW(HDC hdc, int X, int Y, UINT fuOptions, const RECT* lprc, LPCWSTR lpString, UINT cbCount,
                        const int* lpDx) {
  (void)lpDx;
  Dc* dc = DcOf(hdc);
  // The upper limit keeps the count well within int for the cast further down.
  if (!dc || (cbCount > 0 && !lpString) || cbCount > 0x7FFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  cairo_t* cr = dc->cr;
  Font* f = DcFont(dc);
  X = Clamp(X), Y = Clamp(Y);
  RECT box = lprc ? Clamp(*lprc) : RECT{};
  // From here lprc means the clamped copy; the caller's rectangle is not changed.
  if (lprc) lprc = &box;
  // Comes before the empty-text return, because a call with no text and ETO_OPAQUE is a common way
  // to fill a rectangle.
  if (lprc && (fuOptions & ETO_OPAQUE)) FillPixels(cr, lprc->left, lprc->top, lprc->right, lprc->bottom, dc->st.bkColor);
  if (cbCount == 0) return TRUE;
  // The restore at the end takes the ETO_CLIPPED clip and the text colour off the context again.
  cairo_save(cr);
  if (lprc && (fuOptions & ETO_CLIPPED)) {
    cairo_rectangle(cr, lprc->left, lprc->top, std::max<LONG>(0, lprc->right - lprc->left),
                    std::max<LONG>(0, lprc->bottom - lprc->top));
    cairo_clip(cr);
  }
  PangoLayout* l = LineLayout(f, lpString, static_cast<int>(cbCount));
  // Separate from ETO_OPAQUE: the background mode paints behind the text's own extent, inside the
  // clip if there is one.
  if (dc->st.bkMode == OPAQUE) FillPixels(cr, X, Y, X + LayoutWidth(l), Y + f->height, dc->st.bkColor);
  SetSource(cr, dc->st.textColor);
  ShowLine(cr, f, pango_layout_get_line_readonly(l, 0), X, Y);
  cairo_restore(cr);
  return TRUE;
}

BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR s, int n) {
  // A negative count is an error here, unlike in DrawTextW, where it means terminated text.
  if (n < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ExtTextOutW(hdc, x, y, 0, nullptr, s, static_cast<UINT>(n), nullptr);
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR s, int c, LPSIZE sz) {
  Dc* dc = DcOf(hdc);
  if (!dc || !sz || c < 0 || (c > 0 && !s)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Font* f = DcFont(dc);
  // An empty string may come with a null pointer: its width is 0 but its height is still that of
  // the font.
  sz->cx = c ? LayoutWidth(LineLayout(f, s, c)) : 0;
  sz->cy = f->height;
  return TRUE;
}

BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR s, int n, int nMaxExtent, LPINT lpnFit, LPINT alpDx, LPSIZE sz) {
  Dc* dc = DcOf(hdc);
  if (!dc || n < 0 || (n > 0 && !s)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Font* f = DcFont(dc);
  std::vector<int> dx;
  int total = 0;
  // With n = 0 dx stays empty, and the loops and copies below have nothing to read.
  if (n > 0) UnitExtents(f, s, n, dx, total);
  if (lpnFit) {
    // Counts leading units whose extent is within the limit: extents 6, 12, 18 with a limit of 13
    // give 2.
    int fit = 0;
    while (fit < n && dx[static_cast<size_t>(fit)] <= nMaxExtent) ++fit;
    *lpnFit = fit;
  }
  if (alpDx) {
    // Win32 fills only as many as fit when a fit was asked for.
    int count = lpnFit ? *lpnFit : n;
    std::copy(dx.begin(), dx.begin() + count, alpDx);
  }
  if (sz) {
    // The size covers the whole string, not just the part that fits.
    sz->cx = total;
    sz->cy = f->height;
  }
  return TRUE;
}

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
  Dc* dc = DcOf(hdc);
  if (!dc || !tm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FillTextMetrics(DcFont(dc), *tm);
  return TRUE;
}

int WINAPI GetTextFaceW(HDC hdc, int nCount, LPWSTR lpFaceName) {
  Dc* dc = DcOf(hdc);
  if (!dc || nCount < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string& face = DcFont(dc)->face;
  // The size query counts the terminator, while the copying path returns the length without it.
  // For "Arial" a null buffer gives 6, and a buffer of 4 receives "Ari" and gives 3.
  if (!lpFaceName) return static_cast<int>(face.size()) + 1;
  if (nCount == 0) return 0;
  int n = std::min<int>(static_cast<int>(face.size()), nCount - 1);
  std::copy(face.begin(), face.begin() + n, lpFaceName);
  lpFaceName[n] = 0;
  return n;
}

// DrawTextW: prefix processing, line breaking by pango, one font height per line so lines
// stay on the same grid as everything else drawn in this font.
int WINAPI DrawTextW(HDC hdc, LPCWSTR text, int cchText, LPRECT rc, UINT format) {
  Dc* dc = DcOf(hdc);
  if (!dc || !rc || (!text && cchText != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int n = UnitCount(text, cchText);
  Font* f = DcFont(dc);
  // rc is about to point at a clamped copy, so the caller's rectangle is kept apart and written
  // only for DT_CALCRECT.
  RECT* caller = rc;
  RECT box = Clamp(*rc);
  rc = &box;
  const bool single = format & DT_SINGLELINE;
  const int rectW = rc->right - rc->left;
  // Borrowed from the cache: another layout request before the last use below could clear the
  // cache and free it.
  PangoLayout* l = BlockLayout(f, text, n, format, rectW);

  const int lines = pango_layout_get_line_count(l);
  const int lineH = f->height;
  const int height = lines * lineH;
  int widest = 0;
  for (int i = 0; i < lines; ++i) {
    PangoRectangle logical;
    pango_layout_line_get_pixel_extents(pango_layout_get_line_readonly(l, i), nullptr, &logical);
    widest = std::max(widest, logical.width);
  }
  int top = rc->top;
  if (single && (format & DT_VCENTER)) top = rc->top + (rc->bottom - rc->top - height) / 2;
  else if (single && (format & DT_BOTTOM)) top = rc->bottom - height;
  // The distance from the rectangle's top to the bottom of the text, so the centred line above
  // returns 23, not 16.
  int result = top - rc->top + height;

  // Measures without drawing: only the right and bottom edges change, and the result is the plain
  // text height without any vertical offset.
  if (format & DT_CALCRECT) {
    caller->right = rc->left + widest;
    caller->bottom = rc->top + height;
    return height;
  }

  cairo_t* cr = dc->cr;
  cairo_save(cr);
  if (!(format & DT_NOCLIP)) {
    cairo_rectangle(cr, rc->left, rc->top, std::max(0, rectW), std::max<LONG>(0, rc->bottom - rc->top));
    cairo_clip(cr);
  }
  for (int i = 0; i < lines; ++i) {
    PangoLayoutLine* line = pango_layout_get_line_readonly(l, i);
    PangoRectangle logical;
    pango_layout_line_get_pixel_extents(line, nullptr, &logical);
    int x = rc->left;
    if (format & DT_CENTER) x = rc->left + (rectW - logical.width) / 2;
    else if (format & DT_RIGHT) x = rc->right - logical.width;
    int y = top + i * lineH;
    if (dc->st.bkMode == OPAQUE) FillPixels(cr, x, y, x + logical.width, y + lineH, dc->st.bkColor);
    SetSource(cr, dc->st.textColor);
    // A line's logical box need not start at 0, so its offset is taken off to line the box up with
    // x.
    ShowLine(cr, f, line, x - logical.x, y);
  }
  cairo_restore(cr);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Font families

namespace {

struct FamilyRecord {
  LOGFONTW lf{};
  TEXTMETRICW tm{};
  DWORD type = TRUETYPE_FONTTYPE;
};

const FamilyRecord& RecordFor(const std::string& family) {
  // Keyed by resolution as well, since the metrics are in pixels. References into a std::map
  // survive later inserts, so a callback that adds records does not invalidate the one EnumAll is
  // holding.
  static std::map<std::pair<std::string, int>, FamilyRecord> records;
  auto key = std::make_pair(family, Dpi());
  auto it = records.find(key);
  if (it != records.end()) return it->second;
  LOGFONTW want{};
  // Nine points in pixels: at 96 dpi this is -12, where the minus sign asks for the em height
  // rather than the cell height.
  want.lfHeight = -MulDiv(9, Dpi(), 72);
  want.lfWeight = FW_NORMAL;
  std::u16string u = Utf16(family);
  // Long names are cut so the zeroed array keeps its terminator.
  std::copy(u.begin(), u.begin() + std::min<size_t>(u.size(), LF_FACESIZE - 1), want.lfFaceName);
  HFONT h = CreateFontIndirectW(&want);
  FamilyRecord r;
  if (Font* f = FontOf(h)) {
    FillLogFont(f, r.lf);
    FillTextMetrics(f, r.tm);
    // A family is listed by its regular style and its own name, even where fontconfig
    // would substitute another.
    r.lf.lfWeight = r.tm.tmWeight = FW_NORMAL;
    // Clears the whole field first, so no tail of a longer substituted name remains after the
    // copy.
    memset(r.lf.lfFaceName, 0, sizeof r.lf.lfFaceName);
    std::copy(u.begin(), u.begin() + std::min<size_t>(u.size(), LF_FACESIZE - 1), r.lf.lfFaceName);
  }
  // f belongs to this handle, so its metrics have to be read before the delete.
  DeleteObject(h);
  r.type = FamilyScalable(family) ? TRUETYPE_FONTTYPE : RASTER_FONTTYPE;
  // The record is kept even when no font could be made, in which case lf and tm stay zeroed.
  return records.emplace(key, r).first->second;
}

int EnumAll(FONTENUMPROCW proc, LPARAM lParam) {
  // The result when there are no families to list; otherwise the last callback's value is
  // returned, and 0 from it ends the walk.
  int last = 1;
  // Copy: a callback may create fonts, which must not disturb the list being walked.
  const std::vector<std::string> families = FamilyOrder();
  for (const std::string& fam : families) {
    const FamilyRecord& r = RecordFor(fam);
    // The callback gets copies, so whatever it writes does not reach the cached record.
    LOGFONTW lf = r.lf;
    TEXTMETRICW tm = r.tm;
    last = proc(&lf, &tm, r.type, lParam);
    if (last == 0) break;
  }
  return last;
}

int EnumStyles(const std::string& family, FONTENUMPROCW proc, LPARAM lParam) {
  const FamilyRecord base = RecordFor(family);
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* os = FcObjectSetBuild(FC_STYLE, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* fs = FcFontList(nullptr, pat, os);
  std::vector<std::pair<int, bool>> styles;
  if (fs) {
    for (int i = 0; i < fs->nfont; ++i) {
      // These defaults stand when a pattern lacks the value, since a failed lookup leaves them
      // untouched.
      int w = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(fs->fonts[i], FC_WEIGHT, 0, &w);
      FcPatternGetInteger(fs->fonts[i], FC_SLANT, 0, &slant);
      // Converts fontconfig's weight scale to the 100 to 900 style one LOGFONTW uses, so bold
      // becomes 700. Oblique counts as italic.
      std::pair<int, bool> st{FcWeightToOpenType(w), slant != FC_SLANT_ROMAN};
      // Faces that differ only in something else, such as width, collapse into one style, listed
      // where it first appeared.
      if (std::find(styles.begin(), styles.end(), st) == styles.end()) styles.push_back(st);
    }
    FcFontSetDestroy(fs);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  // A family without any listed face is still reported once, as regular.
  if (styles.empty()) styles.push_back({FW_NORMAL, false});
  int last = 1;
  for (auto [weight, italic] : styles) {
    LOGFONTW lf = base.lf;
    TEXTMETRICW tm = base.tm;
    lf.lfWeight = tm.tmWeight = weight;
    lf.lfItalic = tm.tmItalic = italic ? 1 : 0;
    last = proc(&lf, &tm, base.type, lParam);
    if (last == 0) break;
  }
  return last;
}

int Enumerate(HDC hdc, LPCWSTR face, FONTENUMPROCW proc, LPARAM lParam) {
  if (!DcOf(hdc) || !proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Without a name each family is reported once in its regular style; with a name the styles of
  // that one family are listed.
  if (!face || !face[0]) return EnumAll(proc, lParam);
  // The scan stops at LF_FACESIZE, so a name filling its whole LOGFONTW field without a terminator
  // is not read past its end.
  int n = 0;
  while (n < LF_FACESIZE && face[n]) ++n;
  const std::string* fam = FindFamily(Utf8(std::u16string_view(face, n)));
  // An unknown family is not an error: the callback is never called and the result is 1, as for an
  // empty list.
  if (!fam) return 1;
  return EnumStyles(*fam, proc, lParam);
}

}  // namespace

int WINAPI EnumFontsW(HDC hdc, LPCWSTR lpFaceName, FONTENUMPROCW proc, LPARAM lParam) {
  return Enumerate(hdc, lpFaceName, proc, lParam);
}

int WINAPI EnumFontFamiliesW(HDC hdc, LPCWSTR lpszFamily, FONTENUMPROCW proc, LPARAM lParam) {
  return Enumerate(hdc, lpszFamily, proc, lParam);
}
