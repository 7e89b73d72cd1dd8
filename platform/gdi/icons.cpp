// System colours (a Pocket PC palette), icons from the module's icon groups and the built-in
// application picture, and the cursor handle.
#include <algorithm>
#include <cmath>
#include <map>

#include "gdi/gdi_internal.h"
#include "gdi/gdi_private.h"
#include "kernel/resources.h"

namespace plat::gdi {
namespace {

// Answers colour queries from a fixed palette, loads icons and the cursor, and paints icon
// pictures through cairo. Pictures are stored as non-premultiplied ARGB in several sizes per icon:
// IconPixels copies one out unchanged, while DrawIconEx picks one, premultiplies it and scales it
// into the requested box. LoadIconW and LoadCursorW keep what they create in static storage and
// mark it stock, so a repeated request gets the same handle and DestroyIcon leaves it alone.
// Handles coming in are checked against the object table before use.
constexpr int kColors = 27;
// The position in this table is the colour number itself, so entries cannot be reordered or
// removed. COLOR_HIGHLIGHT is 13, for example, and finds the fourteenth entry.
const COLORREF kPalette[kColors] = {
    RGB(200, 200, 200),  // COLOR_SCROLLBAR
    RGB(255, 255, 255),  // COLOR_BACKGROUND
    RGB(0, 48, 128),     // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(255, 255, 255),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(212, 208, 200),  // COLOR_ACTIVEBORDER
    RGB(212, 208, 200),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(0, 0, 128),      // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(212, 208, 200),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(224, 224, 224),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(64, 64, 64),     // COLOR_3DDKSHADOW
    RGB(232, 230, 226),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(255, 255, 255),  // COLOR_STATIC
    RGB(0, 0, 0),        // COLOR_STATICTEXT
};

// Index into kPalette; WinCE ORs SYS_COLOR_INDEX_FLAG (0x40000000) into these numbers.
int ColorIndex(int n) {
  // Both spellings of an index meet here: 0x40000005 becomes 5 and a plain 5 stays 5. A negative
  // number keeps its sign bit and so still ends as -1 below.
  n &= ~0x40000000;
  return n >= 0 && n < kColors ? n : -1;
}

// A generic program: a window with a blue caption, drawn at any size.
Icon::Image ApplicationPicture(int size) {
  Icon::Image img;
  img.w = img.h = size;
  // Zero is fully transparent, so the margin of m pixels that the loops skip stays see-through.
  img.argb.assign(static_cast<size_t>(size) * size, 0);
  auto px = [&](int x, int y, uint32_t c) { img.argb[static_cast<size_t>(y) * size + x] = c; };
  // The lower bounds here and in the modulo below keep tiny sizes from losing the frame or
  // dividing by zero. At size 32, m is 2 and cap is 8: the frame runs through pixels 2 and 29, the
  // caption fills rows 3 to 9, and grey text lines fall on rows 12, 16, 20, 24 and 28.
  int m = std::max(1, size / 16);
  int cap = std::max(2, size / 4);
  for (int y = m; y < size - m; ++y)
    for (int x = m; x < size - m; ++x) {
      bool border = x == m || y == m || x == size - m - 1 || y == size - m - 1;
      uint32_t c = 0xFFFFFFFF;
      if (border) c = 0xFF202020;
      else if (y < m + cap) c = 0xFF1C4FA8;
      else if ((y - m - cap) % std::max(2, size / 8) == std::max(1, size / 16) && x > m + 2 * m && x < size - 3 * m)
        c = 0xFF9AA6B8;
      px(x, y, c);
    }
  return img;
}

// Cairo's ARGB32 wants colour channels already multiplied by alpha, which the stored pictures are
// not.
std::vector<uint32_t> Premultiplied(const Icon::Image& img) {
  std::vector<uint32_t> out(img.argb.size());
  for (size_t i = 0; i < img.argb.size(); ++i) {
    uint32_t p = img.argb[i];
    uint32_t a = p >> 24;
    // Adding 127 rounds to nearest instead of down: channel 255 at alpha 128 gives 32767 / 255 =
    // 128.
    auto ch = [&](int shift) { return ((((p >> shift) & 0xFF) * a + 127) / 255) << shift; };
    out[i] = (a << 24) | ch(16) | ch(8) | ch(0);
  }
  return out;
}

// Without a usable system metric, falls back to 32 pixels at 96 dpi scaled by Dpi(), so 64 at 192
// dpi.
int IconSize() {
  int s = GetSystemMetrics(SM_CXICON);
  return s > 0 ? s : MulDiv(32, Dpi(), 96);
}

}  // namespace

// Compares widths only, and returns null only for an icon without pictures. With widths 16 and 32
// and want 24, both are 8 away and 32 wins.
const Icon::Image* Icon::Nearest(int want) const {
  const Image* best = nullptr;
  for (const Image& im : images) {
    if (!best) best = &im;
    int d = std::abs(im.w - want), bd = std::abs(best->w - want);
    // Prefer the larger of two equally near: scaling down looks better than up.
    if (d < bd || (d == bd && im.w > best->w)) best = &im;
  }
  return best;
}

bool IconPixels(HICON icon, int want, std::vector<uint32_t>& argb, int& w, int& h) {
  auto* ic = static_cast<Icon*>(Lookup(icon, Kind::Icon));
  if (!ic) return false;
  const Icon::Image* im = ic->Nearest(want);
  if (!im) return false;
  // Copies the pixels, so the caller's vector stays good after the icon is destroyed. On the false
  // returns above the outputs are left untouched.
  argb = im->argb;
  w = im->w;
  h = im->h;
  return true;
}

}  // namespace plat::gdi

using namespace plat::gdi;

// An unknown index yields 0, which is also black; GetSysColorBrush returns null for it instead.
DWORD WINAPI GetSysColor(int nIndex) {
  int i = ColorIndex(nIndex);
  return i < 0 ? 0 : kPalette[i];
}

HBRUSH WINAPI GetSysColorBrush(int nIndex) {
  int i = ColorIndex(nIndex);
  if (i < 0) return nullptr;
  return SysColorBrushFor(i, kPalette[i]);
}

HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
  static std::map<std::pair<HINSTANCE, std::u16string>, Icon*> shared;
  if (!lpIconName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string key;
  // An integer id travels in the pointer value and cannot be read as text, so 101 is keyed as
  // "#101".
  if (IS_INTRESOURCE(lpIconName)) key = u"#" + plat::gdi::Utf16(std::to_string(reinterpret_cast<uintptr_t>(lpIconName)));
  else key = lpIconName;
  auto k = std::make_pair(hInstance, key);
  if (auto it = shared.find(k); it != shared.end()) return reinterpret_cast<HICON>(it->second);

  auto* ic = new Icon;
  ic->stock = true;  // shared: DestroyIcon leaves it for the next LoadIconW
  if (!hInstance) {
    if (lpIconName != IDI_APPLICATION && !(IS_INTRESOURCE(lpIconName) &&
                                           reinterpret_cast<uintptr_t>(lpIconName) >= 32512 &&
                                           reinterpret_cast<uintptr_t>(lpIconName) <= 32517)) {
      delete ic;
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    // Pushed in ascending order, because DrawIconEx searches from the smallest and takes the last
    // as the largest.
    ic->images.push_back(ApplicationPicture(16));
    ic->images.push_back(ApplicationPicture(32));
    ic->images.push_back(ApplicationPicture(64));
  } else {
    plat::resources::Id id = plat::resources::IdFrom(lpIconName);
    for (int want : {16, 32, 48, 64}) {
      Icon::Image im;
      if (!plat::resources::LoadIconImage(id, want, im.argb, im.w, im.h)) continue;
      // The drawing code reads w * h pixels straight from this buffer, so a picture whose size
      // disagrees with its data is dropped.
      if (im.w <= 0 || im.h <= 0 || im.argb.size() != static_cast<size_t>(im.w) * im.h) continue;
      // Different wishes can come back as the same picture; one copy of each size is enough.
      bool dup = std::any_of(ic->images.begin(), ic->images.end(),
                             [&](const Icon::Image& o) { return o.w == im.w && o.h == im.h; });
      if (!dup) ic->images.push_back(std::move(im));
    }
    if (ic->images.empty()) {
      delete ic;
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    std::sort(ic->images.begin(), ic->images.end(), [](const Icon::Image& a, const Icon::Image& b) { return a.w < b.w; });
  }
  // Registered and cached only after success, so the failure paths can delete the icon directly
  // and a failed name is tried again next time.
  Register(ic);
  shared.emplace(k, ic);
  return reinterpret_cast<HICON>(ic);
}

BOOL WINAPI DestroyIcon(HICON hIcon) {
  auto* ic = static_cast<Icon*>(Lookup(hIcon, Kind::Icon));
  if (!ic) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!ic->stock) Release(ic);
  return TRUE;
}

BOOL WINAPI DrawIconEx(HDC hdc, int x, int y, HICON hIcon, int cx, int cy, UINT istep, HBRUSH hbrFlicker, UINT flags) {
  (void)istep;
  (void)flags;
  Dc* dc = DcOf(hdc);
  auto* ic = static_cast<Icon*>(Lookup(hIcon, Kind::Icon));
  if (!dc || !ic || ic->images.empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A missing side copies the other: cx 0 with cy 48 draws 48 by 48. With both missing, the
  // largest picture's width is used for both.
  if (cx <= 0) cx = cy > 0 ? cy : ic->images.back().w;
  if (cy <= 0) cy = cx;
  cx = std::min(cx, 4096);
  cy = std::min(cy, 4096);
  // The smallest picture at least as large as asked, else the largest.
  const Icon::Image* im = &ic->images.back();
  for (const Icon::Image& c : ic->images)
    if (c.w >= cx && c.h >= cy) {
      im = &c;
      break;
    }
  cairo_t* cr = dc->cr;
  if (hbrFlicker) {
    // Painted first, so the brush shows through the picture's transparent pixels.
    RECT back{x, y, x + cx, y + cy};
    FillRect(hdc, &back, hbrFlicker);
  }
  // Cairo does not copy this buffer, so pm has to outlive the surface made from it.
  std::vector<uint32_t> pm = Premultiplied(*im);
  cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pm.data()),
                                                           CAIRO_FORMAT_ARGB32, im->w, im->h, im->w * 4);
  cairo_save(cr);
  cairo_rectangle(cr, x, y, cx, cy);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, static_cast<double>(cx) / im->w, static_cast<double>(cy) / im->h);
  cairo_set_source_surface(cr, s, 0, 0);
  bool integral = cx % im->w == 0 && cy % im->h == 0;
  // Set after the source, since the filter belongs to the current source pattern. Whole multiples
  // such as 16 to 32 repeat pixels and stay sharp; 32 to 48 is smoothed.
  cairo_pattern_set_filter(cairo_get_source(cr), integral ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  // Undoes clip, translation and scale, and drops the context's hold on the surface before it is
  // destroyed.
  cairo_restore(cr);
  cairo_surface_destroy(s);
  return TRUE;
}

BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon) {
  int s = IconSize();
  return DrawIconEx(hDC, X, Y, hIcon, s, s, 0, nullptr, DI_NORMAL);
}

HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
  (void)hInstance;
  if (!lpCursorName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The stylus has no pointer: one shared handle stands for every cursor.
  static Icon* arrow = [] {
    auto* c = new Icon;
    c->stock = true;
    c->cursor = true;
    c->images.push_back(ApplicationPicture(16));
    Register(c);
    return c;
  }();
  return reinterpret_cast<HCURSOR>(arrow);
}
