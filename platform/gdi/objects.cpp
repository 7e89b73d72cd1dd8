// GDI objects: the handle table, stock objects, brushes, pens and fonts. A font is resolved
// through fontconfig once, when it is created; pango then renders it with fallbacks.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "gdi/gdi_internal.h"
#include "gdi/gdi_private.h"
#include "kernel/settings.h"

namespace plat::gdi {
namespace {

// Keeps the records behind GDI handles and turns font requests into measured pango fonts. A handle
// is the address of an Object and counts as live while Table lists it: creation functions fill a
// record and Register it, lookups check it, and Release unlists it and frees it once no DC has it
// selected. Fonts pass through Build, where Resolve chooses a family from the fontconfig index and
// LoadMetrics measures it in the shared pango context. The index, default families, context and
// stock objects are made on first use and kept; SetDpi changes the resolution and rebuilds the
// stock font in place.
std::recursive_mutex g_lock;
std::unordered_set<const void*>& Table() {
  static auto* t = new std::unordered_set<const void*>;
  return *t;
}

int g_dpi = 96;

constexpr int kMinEm = 1;
constexpr int kMaxEm = 1000;

}  // namespace

// The set stores the Object address, while GetStockObject hands out Brush, Pen and Font pointers
// directly. The two agree because Object is the sole base of those records, so a second base
// placed before it would break lookups.
void* Register(Object* obj) {
  std::lock_guard lk(g_lock);
  Table().insert(obj);
  return obj;
}

Object* LookupAny(const void* h) {
  if (!h) return nullptr;
  std::lock_guard lk(g_lock);
  // Membership is tested on the bare address before anything is read through it, so an unknown
  // pointer is never followed.
  if (!Table().count(h)) return nullptr;
  return static_cast<Object*>(const_cast<void*>(h));
}

Object* Lookup(const void* h, Kind k) {
  // Callers static_cast the result to the record type of k, so a handle of another kind has to
  // come back as null here.
  Object* o = LookupAny(h);
  return o && o->kind == k ? o : nullptr;
}

void Release(Object* obj) {
  if (!obj) return;
  {
    // Unlisting comes first: the handle is refused from now on, even if a DC still draws with the
    // record. The block ends before the delete, so the lock is not held while a destructor runs.
    std::lock_guard lk(g_lock);
    Table().erase(obj);
  }
  if (obj->selections > 0) {
    obj->deleted = true;
    return;
  }
  delete obj;
}

void Select(Object* obj) {
  if (obj) ++obj->selections;
}

void Deselect(Object* obj) {
  if (!obj) return;
  // For a font selected in two DCs and then deleted, the first Deselect leaves the count at 1 and
  // the second frees it. The caller must not touch obj afterwards.
  if (--obj->selections <= 0 && obj->deleted) delete obj;
}

// ---------------------------------------------------------------------------------------------
// Text conversion

void ToUtf8(const char16_t* s, int n, std::string& out, std::vector<int>* offsets) {
  out.clear();
  out.reserve(static_cast<size_t>(n) + 8);
  if (offsets) {
    offsets->clear();
    offsets->reserve(static_cast<size_t>(n) + 1);
  }
  // Appends one code point as one to four bytes; U+3042, for example, becomes E3 81 82.
  auto put = [&](uint32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  };
  for (int i = 0; i < n; ++i) {
    // The offset is taken before the unit's bytes are written. For "a", U+3042, "b" the list ends
    // up as 0, 1, 4, 5, the last being the total length added after the loop.
    if (offsets) offsets->push_back(static_cast<int>(out.size()));
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Joins ten bits from each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra increment keeps the low half from being read again as a lone surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
      // The low surrogate starts nowhere: it shares its pair's offset.
      if (offsets) offsets->push_back(offsets->back());
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0) {
      c = 0xFFFD;
    }
    put(c);
  }
  if (offsets) offsets->push_back(static_cast<int>(out.size()));
}

std::string Utf8(std::u16string_view s) {
  std::string out;
  ToUtf8(s.data(), static_cast<int>(s.size()), out, nullptr);
  return out;
}

std::u16string Utf16(std::string_view s) {
  std::u16string out;
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    // The two values mean an invalid and a cut-off sequence. Stepping a single byte lets decoding
    // resume at the next good character, so a tail of E3 81 gives two replacement characters.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out.push_back(0xFFFD);
      ++p;
      continue;
    }
    if (c >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose top bits give D83D and low ten
      // bits DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    p = g_utf8_next_char(p);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Pango and fontconfig

PangoContext* MeasureContext() {
  // One context serves all measuring, so the resolution SetDpi sets on it reaches every later
  // caller.
  static PangoContext* ctx = [] {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* c = pango_font_map_create_context(map);
    cairo_font_options_t* fo = cairo_font_options_create();
    // Whole-pixel advances: what we measure is what we draw, at integer positions.
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(c, fo);
    cairo_font_options_destroy(fo);
    pango_cairo_context_set_resolution(c, g_dpi);
    return c;
  }();
  return ctx;
}

namespace {

// Makes name look-ups ignore spaces and ASCII case: "Sans Serif" and "sansserif" share a key.
// Bytes outside A to Z, including those of non-Latin names, pass through as they are.
std::string FoldName(std::string_view s) {
  std::string k;
  for (char c : s) {
    if (c == ' ') continue;
    k.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return k;
}

// Every family fontconfig lists, by its first name, plus every other name (and the 31-unit
// cut a LOGFONTW can hold) pointing at it.
struct FamilyIndex {
  std::vector<std::string> order;                        // canonical names, fontconfig's order
  std::unordered_map<std::string, std::string> byName;   // folded alias -> canonical
  std::unordered_map<std::string, bool> scalable;

  void Add(const std::string& alias, const std::string& canon) {
    // emplace keeps an existing entry, so a name claimed by two families stays with the one listed
    // first.
    byName.emplace(FoldName(alias), canon);
    std::u16string u = Utf16(alias);
    // The limit counts UTF-16 units, not bytes, hence the trip through Utf16 and back.
    if (u.size() > LF_FACESIZE - 1) byName.emplace(FoldName(Utf8(u.substr(0, LF_FACESIZE - 1))), canon);
  }
  // The returned pointer aims into the map and stays valid, since the index is not changed once
  // Families has built it.
  const std::string* Find(std::string_view name) const {
    auto it = byName.find(FoldName(name));
    return it == byName.end() ? nullptr : &it->second;
  }
};

// Built once per process, so fonts installed later do not appear until the next start.
const FamilyIndex& Families() {
  static FamilyIndex* idx = [] {
    auto* x = new FamilyIndex;
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_SCALABLE, nullptr);
    FcFontSet* fs = FcFontList(nullptr, pat, os);
    if (fs) {
      for (int i = 0; i < fs->nfont; ++i) {
        FcChar8* first = nullptr;
        if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &first) != FcResultMatch || !first) continue;
        std::string canon = reinterpret_cast<const char*>(first);
        // Each style of a family is its own pattern, so the name is often known already. It may
        // also be known as another family's alias, in which case that family's canonical name is
        // used below.
        if (!x->Find(canon)) {
          x->order.push_back(canon);
          x->Add(canon, canon);
        }
        const std::string canonical = *x->Find(canon);
        FcBool sc = FcTrue;
        if (FcPatternGetBool(fs->fonts[i], FC_SCALABLE, 0, &sc) == FcResultMatch) {
          auto [it, fresh] = x->scalable.emplace(canonical, sc != FcFalse);
          // One scalable face is enough to mark the whole family scalable, whatever order the
          // faces come in.
          if (!fresh && sc) it->second = true;
        }
        FcChar8* alias = nullptr;
        // Starts at 1 because name 0 was handled above as the canonical one.
        for (int k = 1; FcPatternGetString(fs->fonts[i], FC_FAMILY, k, &alias) == FcResultMatch; ++k)
          x->Add(reinterpret_cast<const char*>(alias), canonical);
      }
      FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return x;
  }();
  return *idx;
}

// The initial values stand wherever fontconfig reports nothing for a property.
struct Match {
  std::string family;
  int weight = FW_NORMAL;
  bool japanese = false;
  bool mono = false;
  bool antialias = true;
};

// Requires an exact match for "ja"; partial language matches do not count. The language set
// belongs to the pattern and must not be freed here.
bool CoversJapanese(FcPattern* font) {
  FcLangSet* langs = nullptr;
  return FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch && langs &&
         FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
}

bool MatchPattern(FcPattern* pat, Match& m) {
  // Both substitutions have to run before FcFontMatch: the first applies the user's configuration,
  // the second fills in what is still unset.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  FcPattern* font = FcFontMatch(nullptr, pat, &res);
  if (!font) return false;
  const FamilyIndex& idx = Families();
  FcChar8* name = nullptr;
  m.family.clear();
  // A font may carry several names. The first one the index knows wins, as its canonical form;
  // failing that, the font's own first name is kept.
  for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &name) == FcResultMatch; ++k) {
    if (const std::string* c = idx.Find(reinterpret_cast<const char*>(name))) {
      m.family = *c;
      break;
    }
    if (k == 0) m.family = reinterpret_cast<const char*>(name);
  }
  int spacing = FC_PROPORTIONAL;
  if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) == FcResultMatch) m.mono = spacing >= FC_DUAL;  // dual width counts as fixed, as CJK fixed faces do
  m.japanese = CoversJapanese(font);
  int w = FC_WEIGHT_REGULAR;
  // Converts from fontconfig's scale to the 100 to 1000 one that LOGFONTW uses; regular is 80
  // there and 400 here.
  if (FcPatternGetInteger(font, FC_WEIGHT, 0, &w) == FcResultMatch) m.weight = FcWeightToOpenType(w);
  FcBool embolden = FcFalse;
  if (FcPatternGetBool(font, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden) m.weight = FW_BOLD;
  FcBool aa = FcTrue;
  if (FcPatternGetBool(font, FC_ANTIALIAS, 0, &aa) == FcResultMatch) m.antialias = aa != FcFalse;
  FcPatternDestroy(font);
  return !m.family.empty();
}

// The Japanese face: the first proportional sans with Japanese glyphs in fontconfig's order for
// "sans-serif:lang=ja" (UI text reads better proportional), else the first with Japanese at all.
// Empty when no face has Japanese.
const std::string& JapaneseFamily() {
  static std::string fam = [] {
    std::string proportional, any;
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"));
    if (p) {
      FcConfigSubstitute(nullptr, p, FcMatchPattern);
      FcDefaultSubstitute(p);
      FcResult res = FcResultNoMatch;
      FcFontSet* fs = FcFontSort(nullptr, p, FcFalse, nullptr, &res);
      const FamilyIndex& idx = Families();
      // Stops at the first proportional face, but remembers the first Japanese face of any spacing
      // on the way. A face that states no spacing counts as proportional.
      for (int i = 0; fs && i < fs->nfont && proportional.empty(); ++i) {
        FcPattern* font = fs->fonts[i];
        if (!CoversJapanese(font)) continue;
        FcChar8* name = nullptr;
        if (FcPatternGetString(font, FC_FAMILY, 0, &name) != FcResultMatch || !name) continue;
        const std::string* canon = idx.Find(reinterpret_cast<const char*>(name));
        std::string family = canon ? *canon : reinterpret_cast<const char*>(name);
        int spacing = FC_PROPORTIONAL;
        FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
        if (any.empty()) any = family;
        if (spacing < FC_DUAL) proportional = family;
      }
      if (fs) FcFontSetDestroy(fs);
      FcPatternDestroy(p);
    }
    return proportional.empty() ? any : proportional;
  }();
  return fam;
}

// The Latin face: the first scalable proportional sans for English in fontconfig's order that
// draws U+005C and U+007E as themselves (a Japanese face draws them as yen and overline).
// Empty when there is none.
const std::string& LatinFamily() {
  static std::string fam = [] {
    std::string found;
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=en"));
    if (!p) return found;
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult res = FcResultNoMatch;
    FcFontSet* fs = FcFontSort(nullptr, p, FcFalse, nullptr, &res);
    const FamilyIndex& idx = Families();
    for (int i = 0; fs && i < fs->nfont && found.empty(); ++i) {
      FcPattern* font = fs->fonts[i];
      if (CoversJapanese(font)) continue;
      // The defaults differ on purpose of the test below: a face that does not say it is scalable
      // is rejected, while one that states no spacing passes as proportional.
      FcBool scalable = FcFalse;
      int spacing = FC_PROPORTIONAL;
      FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
      FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
      FcLangSet* langs = nullptr;
      bool english = FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch && langs &&
                     FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("en")) == FcLangEqual;
      if (!scalable || spacing >= FC_MONO || !english) continue;
      FcChar8* name = nullptr;
      if (FcPatternGetString(font, FC_FAMILY, 0, &name) != FcResultMatch || !name) continue;
      const std::string* canon = idx.Find(reinterpret_cast<const char*>(name));
      found = canon ? *canon : reinterpret_cast<const char*>(name);
    }
    if (fs) FcFontSetDestroy(fs);
    FcPatternDestroy(p);
    return found;
  }();
  return fam;
}

// The system face: under a Japanese locale the Japanese face, as the device shows it; under
// every other the Latin face, with the Japanese one behind it for what it lacks. Else "sans".
const std::string& SystemFamily() {
  // The language is read on the first call only, and the chosen family then holds for the life of
  // the process.
  static std::string fam = [] {
    bool japanese = settings::Language() == settings::UiLanguage::Japanese;
    const std::string& first = japanese ? JapaneseFamily() : LatinFamily();
    if (!first.empty()) return first;
    const std::string& second = japanese ? LatinFamily() : JapaneseFamily();
    if (!second.empty()) return second;
    Match m;
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("sans"));
    if (p && MatchPattern(p, m)) {
      FcPatternDestroy(p);
      return m.family;
    }
    if (p) FcPatternDestroy(p);
    return std::string("Sans");
  }();
  return fam;
}

// A name the index lacks is replaced by the system family. The fontconfig match supplies weight,
// spacing, language and antialiasing, while the family stays the one decided here.
Match Resolve(const std::string& requestedFamily, int weight, bool italic) {
  const FamilyIndex& idx = Families();
  const std::string* canon = requestedFamily.empty() ? nullptr : idx.Find(requestedFamily);
  std::string family = canon ? *canon : SystemFamily();
  Match m;
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (!MatchPattern(p, m)) {
    m.family = family;
    m.weight = weight;
  }
  FcPatternDestroy(p);
  // Ask pango for the family we named: its fallbacks then fill in missing glyphs.
  m.family = family;
  return m;
}

// Metrics of one family at the font's size and style; false when pango has no font for it.
bool FamilyMetrics(const Font* f, const char* family, int& asc, int& desc, int* ave) {
  // Works on a copy, so trying another family leaves the font's own description alone. The size
  // comes from that description and must be set beforehand, as LoadMetrics does.
  PangoFontDescription* d = pango_font_description_copy(f->desc);
  pango_font_description_set_family(d, family);
  PangoFont* pf = pango_context_load_font(MeasureContext(), d);
  if (!pf) {
    pango_font_description_free(d);
    return false;
  }
  PangoFontMetrics* m = pango_font_get_metrics(pf, nullptr);
  // Rounded up so that glyph tops and bottoms fit: 12.2 pixels become 13.
  asc = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(m));
  desc = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(m));
  if (ave) *ave = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m));
  pango_font_metrics_unref(m);
  g_object_unref(pf);
  if (ave && *ave <= 0) {
    // A font pango first measured at another resolution (SetDpi) reports no widths: take the
    // mean advance of the lowercase letters instead.
    PangoLayout* l = pango_layout_new(MeasureContext());
    pango_layout_set_font_description(l, d);
    pango_layout_set_text(l, "abcdefghijklmnopqrstuvwxyz", 26);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    *ave = PANGO_PIXELS(logical.width / 26);
    g_object_unref(l);
  }
  pango_font_description_free(d);
  return true;
}

int Clamp64(int64_t v, int lo, int hi) { return static_cast<int>(std::clamp<int64_t>(v, lo, hi)); }

void LoadMetrics(Font* f) {
  // An absolute size is in device pixels, so the context's resolution does not scale it again. An
  // em of 12 is passed as 12 * 1024 units.
  pango_font_description_set_absolute_size(f->desc, f->emPx * static_cast<double>(PANGO_SCALE));
  int asc = 0, desc = 0, ave = 0;
  FamilyMetrics(f, f->family.c_str(), asc, desc, &ave);
  // Every line is as tall as the taller of the face and its Japanese fallback, so a line of
  // Japanese text has the same height and baseline as a line of Latin text.
  int fallbackAsc = 0, fallbackDesc = 0;
  if (!f->fallback.empty() && FamilyMetrics(f, f->fallback.c_str(), fallbackAsc, fallbackDesc, nullptr)) {
    asc = std::max(asc, fallbackAsc);
    desc = std::max(desc, fallbackDesc);
  }
  if (asc + desc <= 0) {
    // With no metrics at all, the em is split about four to one: 12 pixels give ascent 10 and
    // descent 2, so the height is never 0.
    asc = (f->emPx * 4 + 4) / 5;
    desc = std::max(1, f->emPx - asc);
  }
  f->ascent = asc;
  f->descent = desc;
  f->height = asc + desc;
  // Set before the LineLayout calls below, whose tab stops depend on it. Starting the maximum from
  // this value also keeps maxWidth >= aveWidth, which Font::check tests.
  f->aveWidth = std::max(1, ave);
  int widest = f->aveWidth;
  for (const char16_t* sample : {u"W", u"M", u"\u6F22"}) {
    PangoLayout* l = LineLayout(f, sample, 1);
    widest = std::max(widest, LayoutWidth(l));
  }
  f->maxWidth = widest;
}

void Build(Font* f, const LOGFONTW& lf, int dpi) {
  static uint64_t serials = 0;
  f->serial = ++serials;
  f->requested = lf;
  // Bounded by the array size, so a face name that fills all of it without a terminator is still
  // read correctly.
  int n = 0;
  while (n < LF_FACESIZE && lf.lfFaceName[n]) ++n;
  std::string wanted = Utf8(std::u16string_view(lf.lfFaceName, n));
  // Zero and negative weights mean no preference and become normal; a weight of 50 is raised to
  // 100.
  int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 100, 1000);
  f->italic = lf.lfItalic != 0;
  f->underline = lf.lfUnderline != 0;
  f->strikeOut = lf.lfStrikeOut != 0;
  Match m = Resolve(wanted, weight, f->italic);
  f->family = m.family;
  std::u16string face = Utf16(m.family);
  // Leaves room for the terminator when FillLogFont copies the name into lfFaceName.
  if (face.size() > LF_FACESIZE - 1) face.resize(LF_FACESIZE - 1);
  f->face = face;
  // The weight of the face fontconfig picked (700 when it emboldens a lighter one).
  f->weight = m.weight > 0 ? m.weight : weight;
  f->charSet = m.japanese ? SHIFTJIS_CHARSET : ANSI_CHARSET;
  f->pitchAndFamily = m.mono ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS);
  f->quality = m.antialias ? ANTIALIASED_QUALITY : DEFAULT_QUALITY;

  // Rebuilt in place (SetDpi): holders of the description pointer keep a valid one.
  if (!f->desc) f->desc = pango_font_description_new();
  // A face without Japanese gets the Japanese face behind it, as the device links its fonts;
  // pango's own fallback would pick by script alone and may draw Chinese forms.
  const std::string& japanese = JapaneseFamily();
  f->fallback = (!m.japanese && !japanese.empty() && japanese != f->family) ? japanese : std::string();
  // Pango tries a comma-separated list from left to right, so the Japanese face is used only for
  // glyphs the first family lacks.
  std::string families = f->fallback.empty() ? f->family : f->family + "," + f->fallback;
  pango_font_description_set_family(f->desc, families.c_str());
  // Pango gets the weight that was asked for, while f->weight reports the one fontconfig matched;
  // the two can differ.
  pango_font_description_set_weight(f->desc, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(f->desc, f->italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);

  // Widened to 64 bits so that negating the smallest possible height cannot overflow.
  int64_t h = lf.lfHeight;
  if (h == 0) {
    // No height means 9 points, which is 12 pixels at 96 dpi.
    f->emPx = Clamp64(MulDiv(9, dpi, 72), kMinEm, kMaxEm);
    LoadMetrics(f);
  } else if (h < 0) {
    f->emPx = Clamp64(-h, kMinEm, kMaxEm);
    LoadMetrics(f);
  } else {
    // A cell height: scale the em so that ascent + descent comes to it.
    int cell = Clamp64(h, kMinEm, kMaxEm);
    f->emPx = cell;
    LoadMetrics(f);
    // One proportional correction: if a 20 pixel em measures 24 high, the em becomes 400 / 24,
    // rounded to 17. Rounding can still leave the result a pixel off the requested cell.
    if (f->height > 0 && f->height != cell) {
      f->emPx = Clamp64(static_cast<int64_t>(std::llround(static_cast<double>(cell) * cell / f->height)), kMinEm,
                        kMaxEm);
      LoadMetrics(f);
    }
  }
}

// The negative height asks for an em, not a cell: 9 points are 18 pixels at 144 dpi. The face name
// is left blank, which makes Resolve choose the system family.
LOGFONTW SystemLogFont(int dpi) {
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(9, dpi, 72);
  lf.lfWeight = FW_NORMAL;
  return lf;
}

// The brushes and pens are members, not separate allocations, so they must never reach delete;
// their stock flag makes DeleteObject stop before Release.
struct Stock {
  Brush brushes[5];
  Brush nullBrush;
  Pen white, black, nullPen;
  Font* font = nullptr;
  std::unordered_map<int, Brush*> sysBrushes;
};

Stock& Stocks() {
  static Stock* s = [] {
    auto* x = new Stock;
    const COLORREF colors[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                                RGB(0, 0, 0)};
    for (int i = 0; i < 5; ++i) {
      x->brushes[i].color = colors[i];
      x->brushes[i].stock = true;
      Register(&x->brushes[i]);
    }
    x->nullBrush.null = true;
    x->nullBrush.stock = true;
    Register(&x->nullBrush);
    x->white.color = RGB(255, 255, 255);
    x->black.color = RGB(0, 0, 0);
    x->nullPen.style = PS_NULL;
    for (Pen* p : {&x->white, &x->black, &x->nullPen}) {
      p->stock = true;
      Register(p);
    }
    x->font = new Font;
    x->font->stock = true;
    // This runs inside the initializer of the static in Stocks, so nothing Build calls may call
    // Stocks or SystemFont: re-entering a static that is still being initialized is undefined.
    Build(x->font, SystemLogFont(g_dpi), g_dpi);
    Register(x->font);
    return x;
  }();
  return *s;
}

}  // namespace

Font::~Font() {
  if (desc) pango_font_description_free(desc);
}

bool Font::check() const {
  return desc && height == ascent + descent && emPx >= kMinEm && emPx <= kMaxEm && face.size() < LF_FACESIZE &&
         aveWidth > 0 && maxWidth >= aveWidth;
}

Font* FontOf(HFONT f) { return static_cast<Font*>(Lookup(f, Kind::Font)); }
Font* SystemFont() { return Stocks().font; }

// There is one brush per index, recoloured in place if it exists, so handles given out earlier
// stay valid and take on the new colour.
HBRUSH SysColorBrushFor(int index, COLORREF color) {
  Stock& s = Stocks();
  auto it = s.sysBrushes.find(index);
  if (it != s.sysBrushes.end()) {
    it->second->color = color;
    return reinterpret_cast<HBRUSH>(it->second);
  }
  auto* b = new Brush;
  b->stock = true;
  b->color = color;
  s.sysBrushes.emplace(index, b);
  return static_cast<HBRUSH>(Register(b));
}

// ---------------------------------------------------------------------------------------------
// The seam

const PangoFontDescription* FontDescription(HFONT font) {
  Font* f = FontOf(font);
  return f ? f->desc : nullptr;
}
int FontHeight(HFONT font) {
  Font* f = FontOf(font);
  return f ? f->height : 0;
}
int FontAscent(HFONT font) {
  Font* f = FontOf(font);
  return f ? f->ascent : 0;
}

int Dpi() { return g_dpi; }

// Values outside 24 to 2400 are ignored. The context's resolution changes before Build measures
// with it, and the system font keeps its handle because its record is reused. Fonts made by
// callers keep the pixel sizes they were built with.
void SetDpi(int dpi) {
  if (dpi < 24 || dpi > 2400) return;
  if (dpi == g_dpi) return;
  g_dpi = dpi;
  pango_cairo_context_set_resolution(MeasureContext(), dpi);
  Font* sys = Stocks().font;
  Build(sys, SystemLogFont(dpi), dpi);
}

// Enumeration helpers used by text.cpp.
const std::vector<std::string>& FamilyOrder() { return Families().order; }
// A family without a recorded answer counts as scalable.
bool FamilyScalable(const std::string& canon) {
  auto it = Families().scalable.find(canon);
  return it == Families().scalable.end() || it->second;
}
const std::string* FindFamily(std::string_view name) { return Families().Find(name); }
void FillLogFont(const Font* f, LOGFONTW& lf) {
  memset(&lf, 0, sizeof lf);
  // Reports the em, not the height that was asked for: a cell of 20 that ended at em 17 reads -17.
  // Build takes a negative height directly as the em, so this value leads back to the same size.
  lf.lfHeight = -f->emPx;
  lf.lfWidth = 0;
  lf.lfEscapement = f->requested.lfEscapement;
  lf.lfOrientation = f->requested.lfOrientation;
  lf.lfWeight = f->weight;
  lf.lfItalic = f->italic ? 1 : 0;
  lf.lfUnderline = f->underline ? 1 : 0;
  lf.lfStrikeOut = f->strikeOut ? 1 : 0;
  lf.lfCharSet = f->charSet;
  lf.lfOutPrecision = OUT_STROKE_PRECIS;
  lf.lfClipPrecision = CLIP_STROKE_PRECIS;
  lf.lfQuality = f->quality;
  lf.lfPitchAndFamily = f->pitchAndFamily;
  std::copy(f->face.begin(), f->face.end(), lf.lfFaceName);
}

}  // namespace plat::gdi

using namespace plat::gdi;

HGDIOBJ WINAPI GetStockObject(int fnObject) {
  Stock& s = Stocks();
  switch (fnObject) {
    case WHITE_BRUSH:
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
    case BLACK_BRUSH:
      // These constants run from 0 to 4, and Stocks fills its colours in that order, white to
      // black, so the constant serves as the index.
      return &s.brushes[fnObject];
    case NULL_BRUSH:
      return &s.nullBrush;
    case WHITE_PEN:
      return &s.white;
    case BLACK_PEN:
      return &s.black;
    case NULL_PEN:
      return &s.nullPen;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT:
      return s.font;
    default:
      return nullptr;
  }
}

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf) {
  if (!lplf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Stocks();
  auto* f = new Font;
  // Built before it is registered, so a font can be found by its handle only once its description
  // and metrics are complete.
  Build(f, *lplf, g_dpi);
  return static_cast<HFONT>(Register(f));
}

HBRUSH WINAPI CreateSolidBrush(COLORREF crColor) {
  auto* b = new Brush;
  // Keeps the three colour bytes and drops the top one: 0x02FF8040 is stored as 0xFF8040.
  b->color = crColor & 0xFFFFFF;
  return static_cast<HBRUSH>(Register(b));
}

HPEN WINAPI CreatePen(int fnPenStyle, int nWidth, COLORREF crColor) {
  if (fnPenStyle < PS_SOLID || fnPenStyle > PS_NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* p = new Pen;
  p->style = fnPenStyle;
  // Width 0 becomes 1, which keeps the rule that a pen is at least one pixel wide.
  p->width = std::clamp(nWidth, 1, 1000);
  p->color = crColor & 0xFFFFFF;
  return static_cast<HPEN>(Register(p));
}

int WINAPI GetObjectW(HGDIOBJ h, int cbBuffer, LPVOID lpvObject) {
  Object* o = LookupAny(h);
  if (!o || cbBuffer < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Without a buffer, returns the size needed. A short buffer receives the leading bytes that fit,
  // and the return value says how many were copied.
  auto copyOut = [&](const void* src, int size) {
    if (!lpvObject) return size;
    int n = std::min(size, cbBuffer);
    memcpy(lpvObject, src, static_cast<size_t>(n));
    return n;
  };
  switch (o->kind) {
    case Kind::Font: {
      // A font reads back as the description it was made from, byte for byte; only the stock
      // font, made by no caller, describes what the platform realised.
      auto* f = static_cast<Font*>(o);
      LOGFONTW lf = f->requested;
      if (f == Stocks().font) FillLogFont(f, lf);
      return copyOut(&lf, sizeof lf);
    }
    case Kind::Brush: {
      auto* b = static_cast<Brush*>(o);
      LOGBRUSH lb{};
      lb.lbStyle = b->null ? BS_NULL : BS_SOLID;
      lb.lbColor = b->null ? 0 : b->color;
      return copyOut(&lb, sizeof lb);
    }
    case Kind::Pen: {
      auto* p = static_cast<Pen*>(o);
      LOGPEN lp{};
      lp.lopnStyle = static_cast<UINT>(p->style);
      lp.lopnWidth.x = p->width;
      lp.lopnColor = p->color;
      return copyOut(&lp, sizeof lp);
    }
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
  }
}

BOOL WINAPI DeleteObject(HGDIOBJ hObject) {
  Object* o = LookupAny(hObject);
  // DCs and icons have their own destroy functions and are refused here.
  if (!o || o->kind == Kind::Dc || o->kind == Kind::Icon) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (o->stock) return TRUE;
  // A selected object loses its handle at once, but its record lasts until the last DC deselects
  // it, so the call still succeeds.
  Release(o);
  return TRUE;
}
