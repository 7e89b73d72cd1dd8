// Lazy pango layout of the edit control's rows; see layout.h.
#include "controls/edit/layout.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>

namespace plat::controls::edit {

namespace {

constexpr size_t kCacheSize = 192;
constexpr size_t kWidthsKept = 4096;
constexpr size_t kExactSegments = 16;  // without wrap, longer lines put their segments in fixed slots

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

char32_t CodePointAt(const TextModel& m, size_t pos) {
  char16_t c = m.at(pos);
  if (IsHigh(c) && pos + 1 < m.length() && IsLow(m.at(pos + 1))) {
    return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(m.at(pos + 1)) - 0xDC00);
  }
  return c;
}

bool Joins(char32_t cp) {
  return cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || g_unichar_ismark(gunichar(cp));
}

void SetColor(cairo_t* cr, uint32_t c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}


char32_t CodePointIn(const char16_t* u, size_t n, size_t i) {
  if (IsHigh(u[i]) && i + 1 < n && IsLow(u[i + 1])) {
    return 0x10000 + ((char32_t(u[i]) - 0xD800) << 10) + (char32_t(u[i + 1]) - 0xDC00);
  }
  return u[i];
}

char32_t CodePointBefore(const char16_t* u, size_t i) {
  if (i >= 2 && IsLow(u[i - 1]) && IsHigh(u[i - 2])) return CodePointIn(u, i, i - 2);
  return u[i - 1];
}

// Text whose rows pango lays out the same from any row start, given the row before as
// context: no right-to-left text or direction controls (the paragraph's direction comes from
// its first strong character), no scripts shaped or broken by context (Arabic, Indic, Thai),
// no emoji sequences, no controls but the tab.
bool RelaysLocally(char32_t cp) {
  if (cp < 0x20) return cp == u'\t';
  if (cp < 0x0590) return true;
  if (cp >= 0x1E00 && cp < 0x2C00) {
    return !(cp >= 0x200B && cp <= 0x200F) && !(cp >= 0x2028 && cp <= 0x202E) && !(cp >= 0x2060 && cp <= 0x206F);
  }
  return (cp >= 0x2E80 && cp < 0xA000) || (cp >= 0xAC00 && cp < 0xD7B0) || (cp >= 0xF900 && cp < 0xFB00) ||
         (cp >= 0xFE30 && cp < 0xFE50) || (cp >= 0xFF00 && cp < 0xFFF0) || cp == 0xFFFD ||
         (cp >= 0x20000 && cp < 0x40000);
}

// How a character takes part in pango's pairing of brackets, which gives a closing bracket
// the script of its opening one however far apart they are.
enum class Pairing { None, Open, Close, Unsure };

Pairing PairingOf(char32_t cp) {
  bool maybe = (cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp < 0x100) || (cp >= 0x2000 && cp < 0x2070) ||
               (cp >= 0x2300 && cp < 0x2330) || (cp >= 0x2760 && cp < 0x2800) || (cp >= 0x2980 && cp < 0x2A00) ||
               (cp >= 0x2E00 && cp < 0x2E80) || (cp >= 0x3000 && cp < 0x3040) || (cp >= 0xFE30 && cp < 0xFE70) ||
               (cp >= 0xFF00 && cp < 0xFF70);
  if (!maybe) return Pairing::None;
  if (cp < 0x7F && cp != '(' && cp != ')' && cp != '[' && cp != ']' && cp != '{' && cp != '}' && cp != '<' &&
      cp != '>')
    return Pairing::None;
  gunichar mirror = 0;
  bool mirrored = g_unichar_get_mirror_char(gunichar(cp), &mirror);
  GUnicodeType type = g_unichar_type(gunichar(cp));
  if (type == G_UNICODE_OPEN_PUNCTUATION) return mirrored ? Pairing::Open : Pairing::Unsure;
  if (type == G_UNICODE_CLOSE_PUNCTUATION) return mirrored ? Pairing::Close : Pairing::Unsure;
  if (type == G_UNICODE_INITIAL_PUNCTUATION || type == G_UNICODE_FINAL_PUNCTUATION || mirrored) return Pairing::Unsure;
  return Pairing::None;
}

// True when every bracket opened before x is closed before it, the way pango pairs them.
bool BracketsClosedAt(const char16_t* u, size_t n, size_t x) {
  std::vector<gunichar> open;
  for (size_t i = 0; i < x && i < n; ++i) {
    char32_t cp = CodePointIn(u, n, i);
    if (cp >= 0x10000) ++i;
    switch (PairingOf(cp)) {
      case Pairing::None: break;
      case Pairing::Unsure: return false;
      case Pairing::Open: {
        gunichar m = 0;
        g_unichar_get_mirror_char(gunichar(cp), &m);
        open.push_back(m);
        if (open.size() > 64) return false;
        break;
      }
      case Pairing::Close:
        for (size_t k = open.size(); k-- > 0;) {
          if (open[k] == gunichar(cp)) {
            open.resize(k);
            break;
          }
        }
        break;
    }
  }
  return open.empty();
}

constexpr size_t kLookahead = 4;  // units past a break that may decide it

bool HasOwnScript(char32_t cp) {
  GUnicodeScript sc = g_unichar_get_script(gunichar(cp));
  return sc != G_UNICODE_SCRIPT_COMMON && sc != G_UNICODE_SCRIPT_INHERITED && sc != G_UNICODE_SCRIPT_UNKNOWN;
}

// Whether a break at x leaves nothing before it that could change the rows after it: a blank
// or a wide character before it (no number or word running through it) and no open bracket.
bool CleanCut(const char16_t* u, size_t n, size_t x) {
  if (x == 0) return true;
  char32_t before = CodePointBefore(u, x);
  if (!(before == u' ' || before == u'\t' || before >= 0x2E80)) return false;
  return BracketsClosedAt(u, n, x);
}

// Whether the rows from `to` on come out as in a layout of the whole segment when laid out
// after the row [from, to) alone: that row holds a character of a script of its own, so the
// characters after it that have none (punctuation, digits) take the same script.
bool ContextOk(const char16_t* u, size_t n, size_t from, size_t to) {
  if (from == 0) return true;
  if (!CleanCut(u, n, from)) return false;
  for (size_t i = from; i < to; ++i)
    if (HasOwnScript(CodePointIn(u, n, i))) return true;
  return false;
}

}  // namespace

size_t NextCodePoint(const TextModel& m, size_t pos) {
  size_t n = m.length();
  if (pos >= n) return n;
  char16_t c = m.at(pos);
  if (c == u'\r' && pos + 1 < n && m.at(pos + 1) == u'\n') return pos + 2;
  if (IsHigh(c) && pos + 1 < n && IsLow(m.at(pos + 1))) return pos + 2;
  return pos + 1;
}

size_t PrevCodePoint(const TextModel& m, size_t pos) {
  if (pos == 0) return 0;
  char16_t c = m.at(pos - 1);
  if (c == u'\n' && pos >= 2 && m.at(pos - 2) == u'\r') return pos - 2;
  if (IsLow(c) && pos >= 2 && IsHigh(m.at(pos - 2))) return pos - 2;
  return pos - 1;
}

size_t NextCaretPos(const TextModel& m, size_t pos) {
  size_t p = NextCodePoint(m, pos);
  // A ZWJ glues the next code point too; marks and selectors attach to what precedes them.
  for (int guard = 0; p < m.length() && guard < 64; ++guard) {
    char32_t cp = CodePointAt(m, p);
    char32_t before = CodePointAt(m, PrevCodePoint(m, p));
    if (!Joins(cp) && before != 0x200D) break;
    p = NextCodePoint(m, p);
  }
  return p;
}

size_t PrevCaretPos(const TextModel& m, size_t pos) {
  size_t p = PrevCodePoint(m, pos);
  for (int guard = 0; p > 0 && guard < 64; ++guard) {
    char32_t cp = CodePointAt(m, p);
    size_t q = PrevCodePoint(m, p);
    char32_t before = CodePointAt(m, q);
    if (!Joins(cp) && before != 0x200D) break;
    if (m.at(q) == u'\n' || m.at(q) == u'\r') break;
    p = q;
  }
  return p;
}

bool IsWordUnit(char16_t c) {
  if (c == u'_' ) return true;
  if (c < 0x80) return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  if (IsHigh(c) || IsLow(c)) return true;
  return g_unichar_isalnum(gunichar(c)) || g_unichar_ismark(gunichar(c));
}

// One pango layout of part of a segment's text, which draws some of its rows.
struct Layout::Piece {
  PangoLayout* layout = nullptr;
  size_t from = 0;               // unit offset in its segment where its text starts
  std::vector<uint32_t> byteOf;  // UTF-8 index of each unit (a low surrogate: its pair's), plus the end
  ~Piece() {
    if (layout) g_object_unref(layout);
  }
  // Segment offset of the unit at a UTF-8 index of the piece's text.
  size_t offsetOfByte(int byte) const {
    auto it = std::lower_bound(byteOf.begin(), byteOf.end(), uint32_t(std::max(byte, 0)));
    return from + size_t(it - byteOf.begin());
  }
  // Segment offsets where the layout's lines start.
  std::vector<size_t> lineStarts() const {
    std::vector<size_t> v;
    int lines = pango_layout_get_line_count(layout);
    for (int i = 0; i < lines; ++i) v.push_back(offsetOfByte(pango_layout_get_line_readonly(layout, i)->start_index));
    return v;
  }
};

// One laid out segment of a line: its rows, each drawn by a line of one of its pieces.
struct Layout::Segment {
  size_t start = 0, end = 0;  // units [start, end) of the text
  std::vector<std::shared_ptr<Piece>> pieces;
  std::vector<uint32_t> rows;      // unit offsets where rows start (rows[0] == 0)
  std::vector<uint32_t> rowPiece;  // the piece drawing each row
  std::vector<int> rowLine;        // and its line there
  std::vector<int32_t> rowShift;   // how far edits before the row moved it since that piece was made
  int width = 0;                   // logical width in pixels (without wrap)
  uint64_t used = 0;
  // With wrap, rows past openFrom (where a row starts) are not laid out yet.
  bool open = false;
  size_t openFrom = 0;
  size_t rowOf(size_t offset) const {
    return size_t(std::upper_bound(rows.begin(), rows.end(), uint32_t(offset)) - rows.begin()) - 1;
  }
  const Piece& pieceOf(size_t row) const { return *pieces[rowPiece[row]]; }
  PangoLayoutLine* line(size_t row) const { return pango_layout_get_line_readonly(pieceOf(row).layout, rowLine[row]); }
  int byteAt(size_t row, size_t offset) const {
    const Piece& p = pieceOf(row);
    return int(p.byteOf[offset - size_t(int64_t(p.from) + rowShift[row])]);
  }
  size_t offsetOfByte(size_t row, int byte) const { return size_t(int64_t(pieceOf(row).offsetOfByte(byte)) + rowShift[row]); }
  void addRow(size_t offset, uint32_t piece, int line, int32_t shift = 0) {
    rows.push_back(uint32_t(offset));
    rowPiece.push_back(piece);
    rowLine.push_back(line);
    rowShift.push_back(shift);
  }
};

struct Layout::Donor {
  Segment seg;
  size_t pos, removed, inserted;
};

Layout::Layout(const TextModel& model) : model_(model) {}

Layout::~Layout() {
  cache_.clear();
  if (font_) pango_font_description_free(font_);
  if (tabs_) pango_tab_array_free(tabs_);
}

void Layout::clear() {
  cache_.clear();
  donor_.reset();
  unchangedBefore_ = 0;
  widths_.clear();
  forgetLearned();
}

void Layout::setContext(PangoContext* context) {
  context_ = context;
  clear();
  measureFont();
}

void Layout::forgetLearned() { unitsLaid_ = extraRowsLaid_ = segmentsLaid_ = 0; }

void Layout::setFont(const PangoFontDescription* font, int rowHeight, int ascent) {
  forgetLearned();
  if (font_) pango_font_description_free(font_);
  font_ = font ? pango_font_description_copy(font) : nullptr;
  rowHeight_ = std::max(rowHeight, 1);
  ascent_ = ascent;
  clear();
  measureFont();
}

void Layout::setWrap(bool wrap, int width) {
  width = std::max(width, 1);
  if (wrap == wrap_ && (!wrap || width == width_)) return;
  wrap_ = wrap;
  width_ = width;
  forgetLearned();
  clear();
}

void Layout::measureFont() {
  if (!context_) return;
  PangoLayout* probe = pango_layout_new(context_);
  if (font_) pango_layout_set_font_description(probe, font_);
  pango_layout_set_text(probe, " ", 1);
  int spaceW = 0, h = 0;
  pango_layout_get_size(probe, &spaceW, &h);
  pango_layout_set_text(probe, "\xE6\xB0\xB8", 3);  // a full-width ideograph
  int wideW = 0;
  pango_layout_get_size(probe, &wideW, &h);
  g_object_unref(probe);
  PangoFontMetrics* metrics = pango_context_get_metrics(context_, font_, nullptr);
  avgChar_ = std::max(1, pango_font_metrics_get_approximate_char_width(metrics) / PANGO_SCALE);
  pango_font_metrics_unref(metrics);
  maxChar_ = std::max({avgChar_ * 2, wideW / PANGO_SCALE + 1, 2});
  if (tabs_) pango_tab_array_free(tabs_);
  tabs_ = pango_tab_array_new_with_positions(1, FALSE, PANGO_TAB_LEFT, std::max(spaceW * 8, PANGO_SCALE));
}

size_t Layout::boundary(size_t ls, size_t le, size_t index) const {
  if (index == 0) return ls;
  size_t p = ls + index * kSegment;
  if (p >= le) return le;
  // Prefer to end a segment after a blank, so its forced row break falls where a wrap would.
  for (size_t q = p; q + 128 > p && q > ls; --q) {
    char16_t c = model_.at(q - 1);
    if (c == u' ' || c == u'\t') return q;
  }
  if (!wrap_) {
    // Without wrap a cut shows nowhere, and a line without blanks (CJK) is cut after the
    // smallest unit near p, the last of equals: the cut moves with the text when an edit comes
    // before it, so the segments after a keystroke keep their layouts instead of all being
    // measured again for the line's width.
    size_t best = 0;
    char16_t low = 0;
    for (size_t q = p; q + 128 > p && q > ls + 1; --q) {
      char16_t c = model_.at(q - 1);
      if ((IsLow(model_.at(q)) && IsHigh(c)) || c == 0x200D || Joins(CodePointAt(model_, q))) continue;
      if (!best || c < low) best = q, low = c;
    }
    if (best) return best;
  }
  size_t q = p;
  for (int guard = 0; guard < 32 && q > ls + 1; ++guard) {
    char32_t cp = CodePointAt(model_, q);
    bool insidePair = IsLow(model_.at(q)) && IsHigh(model_.at(q - 1));
    if (!insidePair && !Joins(cp) && model_.at(q - 1) != 0x200D) break;
    --q;
  }
  return q;
}

Layout::Span Layout::spanByIndex(size_t line, size_t index) const {
  size_t ls = model_.lineStart(line), le = model_.lineEnd(line);
  return Span{boundary(ls, le, index), boundary(ls, le, index + 1), index};
}

Layout::Span Layout::spanAt(size_t line, size_t pos) const {
  size_t ls = model_.lineStart(line), le = model_.lineEnd(line);
  if (le - ls <= kSegment) return Span{ls, le, 0};
  pos = std::clamp(pos, ls, le);
  size_t k = (pos - ls) / kSegment;
  if (k > 0 && pos < boundary(ls, le, k)) --k;
  else if (boundary(ls, le, k + 1) < le && pos >= boundary(ls, le, k + 1)) ++k;
  if (k > 0 && boundary(ls, le, k) >= le) --k;
  return Span{boundary(ls, le, k), boundary(ls, le, k + 1), k};
}

Layout::Segment& Layout::segment(const Span& span) {
  for (auto& s : cache_) {
    if (s->start == span.start && s->end == span.end) {
      s->used = clock_;
      return *s;
    }
  }
  if (cache_.size() >= kCacheSize) {
    size_t victim = cache_.size();
    for (size_t i = 0; i < cache_.size(); ++i) {
      if (cache_[i]->used == clock_) continue;  // still in use by the current operation
      if (victim == cache_.size() || cache_[i]->used < cache_[victim]->used) victim = i;
    }
    if (victim < cache_.size()) cache_.erase(cache_.begin() + ptrdiff_t(victim));
  }
  auto seg = std::make_unique<Segment>();
  seg->start = span.start;
  seg->end = span.end;
  seg->used = clock_;
  size_t n = span.end - span.start;
  std::u16string units(n, u'\0');
  model_.copy(span.start, n, units.data());
  if (!(wrap_ && donor_ && donor_->seg.start == span.start && relay(*seg, units.data(), n))) {
    layWhole(*seg, units.data(), n);
    if (wrap_) {
      // The estimates count line ends as units of their line, so learn them the same way; a
      // line's first row is counted by the line itself, later segments start rows of their own.
      size_t line = model_.lineFromPos(span.start);
      if (span.end == model_.lineEnd(line)) unitsLaid_ += model_.lineNext(line) - span.end;
      unitsLaid_ += n;
      extraRowsLaid_ += seg->rows.size() - (span.start == model_.lineStart(line) ? 1 : 0);
      ++segmentsLaid_;
    }
  }
  if (!wrap_) {
    if (widths_.size() >= kWidthsKept) widths_.clear();
    widths_[span.start] = Width{span.end, seg->width};
  }
  cache_.push_back(std::move(seg));
  return *cache_.back();
}

void Layout::layWhole(Segment& seg, const char16_t* units, size_t n) {
  seg.pieces.assign(1, makePiece(units, 0, n));
  seg.rows.clear(), seg.rowPiece.clear(), seg.rowLine.clear(), seg.rowShift.clear();
  seg.open = false;
  int w = 0, h = 0;
  pango_layout_get_pixel_size(seg.pieces[0]->layout, &w, &h);
  seg.width = w;
  std::vector<size_t> starts = seg.pieces[0]->lineStarts();
  for (size_t i = 0; i < starts.size(); ++i)
    if (seg.rows.empty() || starts[i] > seg.rows.back()) seg.addRow(starts[i], 0, int(i));
  if (seg.rows.empty() || seg.rows[0] != 0) {
    seg.rows.insert(seg.rows.begin(), 0);
    seg.rowPiece.insert(seg.rowPiece.begin(), 0);
    seg.rowLine.insert(seg.rowLine.begin(), 0);
    seg.rowShift.insert(seg.rowShift.begin(), 0);
  }
}

Layout::Segment& Layout::segment(const Span& span, size_t offset) {
  Segment& seg = segment(span);
  while (seg.open && offset >= seg.openFrom) extend(seg);
  return seg;
}

void Layout::extend(Segment& seg) {
  size_t n = seg.end - seg.start;
  std::u16string units(n, u'\0');
  model_.copy(seg.start, n, units.data());
  const char16_t* u = units.data();
  const size_t t = seg.openFrom, tc = seg.rows.back();
  size_t longest = t - tc;
  for (size_t k = seg.rows.size() - 1; k-- > 0 && k + 4 > seg.rows.size();)
    longest = std::max(longest, size_t(seg.rows[k + 1] - seg.rows[k]));
  const size_t to = std::min(n, t + std::max<size_t>(12 * longest, 256));
  std::shared_ptr<Piece> p;
  std::vector<size_t> pl;
  bool ok = ContextOk(u, n, tc, t);
  if (ok) {
    p = makePiece(u, tc, to);
    pl = p->lineStarts();
    ok = pl.size() >= 2 && pl[0] == tc && pl[1] == t;
  }
  size_t end = pl.size();  // lines [1, end) become rows
  if (ok && to < n) {
    // The last line ends where the piece does, not at a break: it stays open.
    --end;
    if (end > 1 && pl[end] + kLookahead > to) --end;
    ok = end > 1;
  }
  if (!ok) {
    layWhole(seg, u, n);
    return;
  }
  uint32_t index = uint32_t(seg.pieces.size());
  seg.pieces.push_back(p);
  for (size_t i = 1; i < end; ++i) seg.addRow(pl[i], index, int(i));
  seg.open = end < pl.size();
  if (seg.open) seg.openFrom = pl[end];
}

std::shared_ptr<Layout::Piece> Layout::makePiece(const char16_t* units, size_t from, size_t to) const {
  auto piece = std::make_shared<Piece>();
  piece->from = from;
  size_t n = to - from;
  std::string utf8;
  utf8.reserve(n * 3 / 2 + 4);
  piece->byteOf.resize(n + 1);
  auto put = [&](char32_t cp) {
    if (cp < 0x80) {
      utf8 += char(cp);
    } else if (cp < 0x800) {
      utf8 += char(0xC0 | (cp >> 6));
      utf8 += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      utf8 += char(0xE0 | (cp >> 12));
      utf8 += char(0x80 | ((cp >> 6) & 0x3F));
      utf8 += char(0x80 | (cp & 0x3F));
    } else {
      utf8 += char(0xF0 | (cp >> 18));
      utf8 += char(0x80 | ((cp >> 12) & 0x3F));
      utf8 += char(0x80 | ((cp >> 6) & 0x3F));
      utf8 += char(0x80 | (cp & 0x3F));
    }
  };
  const char16_t* u = units + from;
  for (size_t i = 0; i < n; ++i) {
    piece->byteOf[i] = uint32_t(utf8.size());
    char16_t c = u[i];
    if (IsHigh(c) && i + 1 < n && IsLow(u[i + 1])) {
      put(0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(u[i + 1]) - 0xDC00));
      piece->byteOf[i + 1] = piece->byteOf[i];
      ++i;
    } else if (c == 0 || IsHigh(c) || IsLow(c)) {
      put(0xFFFD);
    } else {
      put(c);
    }
  }
  piece->byteOf[n] = uint32_t(utf8.size());
  piece->layout = pango_layout_new(context_);
  PangoLayout* layout = piece->layout;
  if (font_) pango_layout_set_font_description(layout, font_);
  if (tabs_) pango_layout_set_tabs(layout, tabs_);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  if (wrap_) {
    // Pango aborts the process breaking some texts (a space, a joiner, a mark) into rows
    // narrower than one character, so rows are never laid out narrower than that.
    int wrapWidth = std::max({width_, rowHeight_, maxChar_});
    pango_layout_set_width(layout, wrapWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
  // Words broken across rows stay as typed: no hyphen is drawn at the break.
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  return piece;
}

bool Layout::relay(Segment& seg, const char16_t* u, size_t n) {
  const Donor& d = *donor_;
  const Segment& o = d.seg;
  const size_t e0 = d.pos - o.start, rem = d.removed, ins = d.inserted, oldN = o.end - o.start;
  if (e0 == 0 || e0 + ins > n || o.rows.empty() || (o.open && e0 - 1 >= o.openFrom)) return false;
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = CodePointIn(u, n, i);
    if (cp >= 0x10000) ++i;
    if (!RelaysLocally(cp)) return false;
  }
  for (size_t i = e0; i < e0 + ins; ++i)
    if (PairingOf(CodePointIn(u, n, i)) != Pairing::None) return false;
  auto shifted = [&](size_t old) { return old - rem + ins; };  // an old offset past the edit
  // The row holding the unit before the edit is the first that may change; the one before it
  // is laid out again as context and must come out as it was.
  const size_t er = o.rowOf(e0 - 1);
  const size_t from = er >= 1 ? o.rows[er - 1] : 0;
  const size_t first = er >= 1 ? 1 : 0;
  if (!ContextOk(u, n, from, o.rows[er])) return false;
  size_t longest = 0;
  for (size_t r = from == 0 ? 0 : er - 1; r < std::min(o.rows.size(), er + 4); ++r)
    longest = std::max(longest, size_t((r + 1 < o.rows.size() ? o.rows[r + 1] : o.open ? o.openFrom : oldN) - o.rows[r]));
  const size_t aEnd = std::min(n, e0 + ins + 3 * longest + 16);
  std::shared_ptr<Piece> a = makePiece(u, from, aEnd);
  std::vector<size_t> al = a->lineStarts();
  if (al.empty() || al[0] != from || (first == 1 && (al.size() < 2 || al[1] != o.rows[er]))) return false;
  // Where the new rows meet the old ones again: a break past the edit that was a break before,
  // on a line laid out whole, after which nothing carries over from before it.
  size_t meet = al.size(), j = 0;
  for (size_t i = first + 1; i + 1 < al.size(); ++i) {
    size_t b = al[i];
    if (b < e0 + ins) continue;
    size_t bOld = b - ins + rem;
    auto it = std::lower_bound(o.rows.begin(), o.rows.end(), uint32_t(bOld));
    if (it == o.rows.end() || *it != bOld) continue;
    if (!HasOwnScript(CodePointIn(u, n, b)) || !CleanCut(u, n, b)) continue;
    meet = i;
    j = size_t(it - o.rows.begin());
    break;
  }
  seg.pieces = o.pieces;
  seg.rows.clear(), seg.rowPiece.clear(), seg.rowLine.clear(), seg.rowShift.clear();
  for (size_t r = 0; r < er; ++r) seg.addRow(o.rows[r], o.rowPiece[r], o.rowLine[r], o.rowShift[r]);
  uint32_t pa = uint32_t(seg.pieces.size());
  seg.pieces.push_back(a);
  seg.open = false;
  if (meet == al.size() && aEnd < n) {
    // The rows run on differently to the segment's end (text without blanks moves every later
    // break): what is laid out stands, the rest waits until it is looked at.
    size_t last = al.size() - 1;
    if (last > first && al[last] + kLookahead > aEnd) --last;
    if (last <= first) return false;
    meet = last;
    seg.open = true;
    seg.openFrom = al[last];
  }
  for (size_t i = first; i < meet; ++i) seg.addRow(al[i], pa, int(i));
  if (meet < al.size() && !seg.open) {
    // Old rows whose end is a break clear of both ends; past them (the rows where the end
    // moved, or what the old layout had not laid out) waits until it is looked at.
    size_t k = j;
    for (;; ++k) {
      size_t next;
      if (k + 1 < o.rows.size()) next = o.rows[k + 1];
      else if (o.open && k + 1 == o.rows.size()) next = o.openFrom;
      else break;
      if (next + kLookahead > oldN || shifted(next) + kLookahead > n) break;
      seg.addRow(shifted(o.rows[k]), o.rowPiece[k], o.rowLine[k], o.rowShift[k] + int32_t(ins) - int32_t(rem));
    }
    size_t t = shifted(k < o.rows.size() ? o.rows[k] : o.openFrom);
    if (t >= n) return false;
    seg.open = true;
    seg.openFrom = t;
  }
  // Keep only the pieces that still draw a row.
  std::vector<uint32_t> renumber(seg.pieces.size(), UINT32_MAX);
  std::vector<std::shared_ptr<Piece>> used;
  for (uint32_t& p : seg.rowPiece) {
    if (renumber[p] == UINT32_MAX) {
      renumber[p] = uint32_t(used.size());
      used.push_back(seg.pieces[p]);
    }
    p = renumber[p];
  }
  seg.pieces.swap(used);
  seg.width = o.width;
  unchangedBefore_ = o.start + o.rows[er];
  return true;
}

int Layout::segmentWidth(const Span& span) {
  for (auto& s : cache_)
    if (s->start == span.start && s->end == span.end) return s->width;
  auto it = widths_.find(span.start);
  if (it != widths_.end() && it->second.end == span.end) return it->second.width;
  return segment(span).width;
}

void Layout::beforeReplace(size_t pos, size_t removed, size_t inserted) {
  donor_.reset();
  unchangedBefore_ = 0;
  if (wrap_) {
    for (auto& s : cache_) {
      if (s->start < pos && pos + removed <= s->end) {
        bool plain = true;
        for (size_t i = pos; i < pos + removed && plain; ++i) plain = PairingOf(CodePointAt(model_, i)) == Pairing::None;
        if (plain) donor_ = std::make_unique<Donor>(Donor{*s, pos, removed, inserted});
        break;
      }
    }
  }
  // A segment's rows depend on its own units only, and entries are found by their exact
  // bounds: one the edit does not touch stays right where it is, or moved by the edit's shift
  // when it lies after it. If its bounds no longer match a segment, it is never found again.
  size_t kept = 0;
  for (size_t i = 0; i < cache_.size(); ++i) {
    auto& s = cache_[i];
    bool keep = true;
    if (s->end <= pos) {
      // before the edit: unchanged
    } else if (s->start >= pos + removed) {
      s->start = s->start - removed + inserted;
      s->end = s->end - removed + inserted;
    } else {
      keep = false;
    }
    if (keep) {
      if (kept != i) cache_[kept] = std::move(s);
      ++kept;
    }
  }
  cache_.resize(kept);
  if (!widths_.empty()) {
    std::unordered_map<size_t, Width> moved;
    moved.reserve(widths_.size());
    for (auto& [start, w] : widths_) {
      if (w.end <= pos) moved.emplace(start, w);
      else if (start >= pos + removed) moved.emplace(start - removed + inserted, Width{w.end - removed + inserted, w.width});
    }
    widths_.swap(moved);
  }
}

RowRef Layout::rowAt(size_t pos) {
  pos = std::min(pos, model_.length());
  return rowIn(model_.lineFromPos(pos), pos);
}

RowRef Layout::rowIn(size_t line, size_t pos) {
  ++clock_;
  RowRef r;
  r.line = line;
  size_t ls = model_.lineStart(line), le = model_.lineEnd(line);
  pos = std::clamp(pos, ls, le);
  if (!wrap_) {
    r.start = ls;
    r.end = le;
    r.lastOfLine = true;
    return r;
  }
  Span span = spanAt(line, pos);
  Segment& seg = segment(span, pos - span.start);
  size_t i = seg.rowOf(pos - span.start);
  r.start = span.start + seg.rows[i];
  r.end = i + 1 < seg.rows.size() ? span.start + seg.rows[i + 1] : seg.open ? span.start + seg.openFrom : span.end;
  r.lastOfLine = i + 1 == seg.rows.size() && !seg.open && span.end == le;
  return r;
}

bool Layout::nextRow(const RowRef& row, RowRef& next) {
  if (!row.lastOfLine) {
    next = rowIn(row.line, row.end);
    return true;
  }
  if (row.line + 1 >= model_.lineCount()) return false;
  next = rowIn(row.line + 1, model_.lineStart(row.line + 1));
  return true;
}

bool Layout::prevRow(const RowRef& row, RowRef& prev) {
  if (row.start > model_.lineStart(row.line)) {
    prev = rowIn(row.line, row.start - 1);
    return true;
  }
  if (row.line == 0) return false;
  prev = rowIn(row.line - 1, model_.lineEnd(row.line - 1));
  return true;
}

size_t Layout::segmentCount(size_t line) const {
  size_t len = model_.lineEnd(line) - model_.lineStart(line);
  return len <= kSegment ? 1 : (len + kSegment - 1) / kSegment;
}

int Layout::segmentOrigin(size_t line, size_t index) {
  if (index == 0) return 0;
  if (segmentCount(line) > kExactSegments) {
    // Very long lines: fixed slots, so no segment needs the widths of all before it.
    return int(std::min<int64_t>(int64_t(index) * slotWidth(), INT32_MAX / 2));
  }
  int x = 0;
  for (size_t k = 0; k < index; ++k) x += segmentWidth(spanByIndex(line, k));
  return x;
}

int Layout::xOf(const RowRef& row, size_t pos) {
  ++clock_;
  pos = std::clamp(pos, row.start, row.end);
  if (wrap_) {
    Span span = spanAt(row.line, row.start);
    Segment& seg = segment(span, row.start - span.start);
    size_t i = seg.rowOf(row.start - span.start);
    PangoLayoutLine* pl = seg.line(i);
    int x = 0;
    if (pos == row.end && pos > row.start) {
      pango_layout_line_index_to_x(pl, seg.byteAt(i, PrevCodePoint(model_, pos) - span.start), TRUE, &x);
    } else {
      pango_layout_line_index_to_x(pl, seg.byteAt(i, pos - span.start), FALSE, &x);
    }
    return x / PANGO_SCALE;
  }
  Span span = spanAt(row.line, pos);
  int origin = segmentOrigin(row.line, span.index);
  Segment& seg = segment(span);
  PangoLayoutLine* pl = seg.line(0);
  int x = 0;
  if (pos == span.end && pos > span.start) {
    pango_layout_line_index_to_x(pl, seg.byteAt(0, PrevCodePoint(model_, pos) - span.start), TRUE, &x);
  } else {
    pango_layout_line_index_to_x(pl, seg.byteAt(0, pos - span.start), FALSE, &x);
  }
  return origin + x / PANGO_SCALE;
}

size_t Layout::posAtX(const RowRef& row, int x) {
  ++clock_;
  if (row.start == row.end) return row.start;
  Span span;
  int origin = 0;
  int rowIndex = 0;
  if (wrap_) {
    span = spanAt(row.line, row.start);
    rowIndex = int(segment(span, row.start - span.start).rowOf(row.start - span.start));
  } else {
    size_t count = segmentCount(row.line);
    size_t k = 0;
    if (count > kExactSegments) {
      k = std::min(count - 1, size_t(std::max(0, x)) / size_t(slotWidth()));
    } else {
      while (k + 1 < count && segmentOrigin(row.line, k + 1) <= x) ++k;
    }
    span = spanByIndex(row.line, k);
    origin = segmentOrigin(row.line, k);
  }
  Segment& seg = segment(span);
  PangoLayoutLine* pl = seg.line(size_t(rowIndex));
  int index = 0, trailing = 0;
  pango_layout_line_x_to_index(pl, (x - origin) * PANGO_SCALE, &index, &trailing);
  size_t pos = span.start + seg.offsetOfByte(size_t(rowIndex), index);
  for (int t = 0; t < trailing && pos < span.end; ++t) pos = NextCodePoint(model_, pos);
  pos = std::clamp(pos, row.start, row.end);
  if (pos == row.end && !row.lastOfLine && wrap_) pos = PrevCaretPos(model_, pos);
  // Land on a caret stop.
  if (pos > row.start && pos < row.end) {
    size_t back = PrevCaretPos(model_, pos);
    if (NextCaretPos(model_, back) != pos) pos = back;
  }
  return std::max(pos, row.start);
}

int Layout::rowWidth(const RowRef& row) {
  ++clock_;
  if (wrap_) {
    Span span = spanAt(row.line, row.start);
    Segment& seg = segment(span, row.start - span.start);
    PangoLayoutLine* pl = seg.line(seg.rowOf(row.start - span.start));
    PangoRectangle ink, logical;
    pango_layout_line_get_pixel_extents(pl, &ink, &logical);
    return logical.width;
  }
  size_t count = segmentCount(row.line);
  if (count > kExactSegments) return segmentOrigin(row.line, count);
  return segmentOrigin(row.line, count - 1) + segmentWidth(spanByIndex(row.line, count - 1));
}

void Layout::paintSegmentPart(cairo_t* cr, Segment& seg, int rowNo, int x, int y, size_t from, size_t to,
                              size_t selStart, size_t selEnd, const PaintColors& colors) {
  PangoLayoutLine* pl = seg.line(size_t(rowNo));
  if (!pl) return;
  size_t s = std::max(selStart, from), e = std::min(selEnd, to);
  int* ranges = nullptr;
  int nRanges = 0;
  if (s < e) {
    pango_layout_line_get_x_ranges(pl, seg.byteAt(size_t(rowNo), s - seg.start), seg.byteAt(size_t(rowNo), e - seg.start),
                                   &ranges, &nRanges);
    SetColor(cr, colors.selBack);
    for (int i = 0; i < nRanges; ++i) {
      double x0 = x + ranges[2 * i] / double(PANGO_SCALE), x1 = x + ranges[2 * i + 1] / double(PANGO_SCALE);
      cairo_rectangle(cr, x0, y, x1 - x0, rowHeight_);
    }
    cairo_fill(cr);
  }
  SetColor(cr, colors.text);
  cairo_move_to(cr, x, y + ascent_);
  pango_cairo_show_layout_line(cr, pl);
  if (nRanges > 0) {
    cairo_save(cr);
    for (int i = 0; i < nRanges; ++i) {
      double x0 = x + ranges[2 * i] / double(PANGO_SCALE), x1 = x + ranges[2 * i + 1] / double(PANGO_SCALE);
      cairo_rectangle(cr, x0, y, x1 - x0, rowHeight_);
    }
    cairo_clip(cr);
    SetColor(cr, colors.selText);
    cairo_move_to(cr, x, y + ascent_);
    pango_cairo_show_layout_line(cr, pl);
    cairo_restore(cr);
  }
  g_free(ranges);
}

void Layout::paintRow(cairo_t* cr, const RowRef& row, int x, int y, int clipLeft, int clipRight, size_t selStart,
                      size_t selEnd, const PaintColors& colors) {
  ++clock_;
  int endX = x;
  if (wrap_) {
    Span span = spanAt(row.line, row.start);
    Segment& seg = segment(span, row.start - span.start);
    int lineNo = int(seg.rowOf(row.start - span.start));
    paintSegmentPart(cr, seg, lineNo, x, y, row.start, row.end, selStart, selEnd, colors);
    if (row.lastOfLine) endX = x + xOf(row, row.end);
  } else {
    size_t count = segmentCount(row.line);
    bool slotted = count > kExactSegments;
    size_t k = 0;
    if (slotted && clipLeft > x) k = std::min(count - 1, size_t(clipLeft - x) / size_t(slotWidth()));
    for (; k < count; ++k) {
      int ox = x + segmentOrigin(row.line, k);
      if (ox >= clipRight) break;
      Span span = spanByIndex(row.line, k);
      endX = ox + segmentWidth(span);  // left of the view: no layout needed
      if (endX < clipLeft) continue;
      Segment& seg = segment(span);
      if (slotted) {
        cairo_save(cr);
        cairo_rectangle(cr, ox, y, slotWidth(), rowHeight_);
        cairo_clip(cr);
      }
      paintSegmentPart(cr, seg, 0, ox, y, span.start, span.end, selStart, selEnd, colors);
      if (slotted) cairo_restore(cr);
    }
  }
  // A selected line end shows as a narrow block after the row.
  if (row.lastOfLine && row.line + 1 < model_.lineCount() && selStart <= row.end && selEnd > row.end) {
    SetColor(cr, colors.selBack);
    cairo_rectangle(cr, endX, y, std::max(avgChar_ / 2, 2), rowHeight_);
    cairo_fill(cr);
  }
}

namespace {
// Between max(lines, chars / perRow) (every line fills its rows) and lines + chars / perRow
// (every line leaves its last row half empty on average, as wrapped lines do).
size_t EstimateRows(size_t lines, size_t chars, size_t perRow) {
  size_t byChars = (chars + perRow - 1) / perRow;
  return std::max(lines, lines / 2 + byChars);
}
}  // namespace

bool Layout::learned() const { return segmentsLaid_ >= 4 && unitsLaid_ > 0; }

size_t Layout::charsPerRow() const {
  // What laid out rows hold on average; before anything wraps, what the font suggests.
  if (learned() && extraRowsLaid_ > 0) {
    return size_t(std::clamp(double(unitsLaid_) / double(extraRowsLaid_), 1.0, double(std::max(width_, 1))));
  }
  return size_t(std::max(1, width_ / avgChar_));
}

size_t Layout::estimate(size_t lines, size_t units) const {
  // Every line has a row; wrapping adds rows in proportion to the text, at the rate seen so
  // far (exact for text that does not wrap, wide scripts and tabs accounted for).
  if (learned()) return lines + size_t(double(units) * double(extraRowsLaid_) / double(unitsLaid_) + 0.5);
  return EstimateRows(lines, units, charsPerRow());
}

size_t Layout::estimateRows() const {
  if (!wrap_) return model_.lineCount();
  return estimate(model_.lineCount(), model_.length());
}

size_t Layout::estimateRowsBefore(size_t line) const {
  if (!wrap_) return line;
  if (line >= model_.lineCount()) return estimateRows();
  return estimate(line, model_.lineStart(line));
}

size_t Layout::lineForEstimatedRow(size_t row) const {
  size_t lo = 0, hi = model_.lineCount() - 1;
  while (lo < hi) {  // last line whose estimate before it is <= row
    size_t mid = lo + (hi - lo + 1) / 2;
    if (estimateRowsBefore(mid) <= row) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

}  // namespace plat::controls::edit
