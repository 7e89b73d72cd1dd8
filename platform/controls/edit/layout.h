// Visual rows of the edit control's text, laid out lazily with pango for what is looked at.
// Long lines are cut into segments of bounded length (snapped to a space or a character
// boundary) that are measured one at a time, so no work grows with a line's length.
#pragma once
#include <pango/pango.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "controls/edit/text_model.h"

typedef struct _cairo cairo_t;

namespace plat::controls::edit {

// Caret stops: never inside a surrogate pair, before a combining mark or inside CR LF.
size_t NextCaretPos(const TextModel& m, size_t pos);
size_t PrevCaretPos(const TextModel& m, size_t pos);
// Start of the code point before pos (a whole CR LF counts as one).
size_t PrevCodePoint(const TextModel& m, size_t pos);
size_t NextCodePoint(const TextModel& m, size_t pos);
bool IsWordUnit(char16_t c);

struct RowRef {
  size_t start = 0;  // first unit of the row
  size_t end = 0;    // past its last unit, line end excluded
  size_t line = 0;   // logical line
  bool lastOfLine = true;
};

struct PaintColors {
  uint32_t text = 0, back = 0xFFFFFF, selText = 0xFFFFFF, selBack = 0x800000;  // COLORREF
};

class Layout {
 public:
  static constexpr size_t kSegment = 2048;  // longest run handed to pango at once

  explicit Layout(const TextModel& model);
  ~Layout();
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  // Fonts and geometry; each drops the cache.
  void setContext(PangoContext* context);
  void setFont(const PangoFontDescription* font, int rowHeight, int ascent);
  void setWrap(bool wrap, int width);  // width in pixels (wrap only)
  bool wrap() const { return wrap_; }
  int wrapWidth() const { return width_; }
  int rowHeight() const { return rowHeight_; }
  int averageCharWidth() const { return avgChar_; }

  // Call before the model replaces [pos, pos + removed): keeps what the edit cannot change.
  void beforeReplace(size_t pos, size_t removed, size_t inserted);
  void clear();  // drops every laid out row and what the estimates learned
  // After an edit and a look at its row: rows before this position are known to be as they
  // were before the edit (0 when nothing is known).
  size_t unchangedBefore() const { return unchangedBefore_; }

  RowRef rowAt(size_t pos);
  RowRef rowIn(size_t line, size_t pos);  // the same when pos's line is known
  bool nextRow(const RowRef& row, RowRef& next);
  bool prevRow(const RowRef& row, RowRef& prev);
  // x of the caret at pos (pixels from the row's left; without wrap from the line's left).
  int xOf(const RowRef& row, size_t pos);
  // Caret position nearest to x on the row.
  size_t posAtX(const RowRef& row, int x);
  // Pixel width of the row (without wrap: an estimate past the measured part of long lines).
  int rowWidth(const RowRef& row);

  // Paints the row with its left at x (pixels; without wrap x is where the line starts) and
  // its top at y; [selStart, selEnd) is highlighted. clipLeft/clipRight bound what is drawn.
  void paintRow(cairo_t* cr, const RowRef& row, int x, int y, int clipLeft, int clipRight, size_t selStart,
                size_t selEnd, const PaintColors& colors);

  // Rows estimated for the whole text and for the text before a line (for scroll bars).
  size_t estimateRows() const;
  size_t estimateRowsBefore(size_t line) const;
  size_t lineForEstimatedRow(size_t row) const;
  // Units a wrapped row holds on average, as far as the layout has seen.
  size_t charsPerRow() const;
  size_t cachedSegments() const { return cache_.size(); }

 private:
  struct Piece;
  struct Segment;
  struct Span {
    size_t start, end;  // a segment of a line: [start, end), end <= the line's end
    size_t index;       // its number within the line
  };
  Span spanAt(size_t line, size_t pos) const;
  Span spanByIndex(size_t line, size_t index) const;
  size_t boundary(size_t lineStart, size_t lineEnd, size_t index) const;
  Segment& segment(const Span& span);
  Segment& segment(const Span& span, size_t offset);  // with the row at offset laid out
  void extend(Segment& seg);                          // lays out more of an open segment's rows
  void layWhole(Segment& seg, const char16_t* units, size_t n);
  // With wrap, rebuilds the segment just edited from its rows before and after the edit and a
  // layout of the few rows around it; false when that could draw differently from a fresh one.
  bool relay(Segment& seg, const char16_t* units, size_t n);
  std::shared_ptr<Piece> makePiece(const char16_t* units, size_t from, size_t to) const;
  int segmentWidth(const Span& span);  // without laying it out again when its width is known
  int segmentOrigin(size_t line, size_t index);  // without wrap: x where a segment starts
  size_t segmentCount(size_t line) const;
  void paintSegmentPart(cairo_t* cr, Segment& seg, int rowNo, int x, int y, size_t from, size_t to, size_t selStart,
                        size_t selEnd, const PaintColors& colors);
  void measureFont();
  void forgetLearned();
  bool learned() const;
  size_t estimate(size_t lines, size_t units) const;
  // Without wrap, width given to each segment of a very long line past the measured ones.
  int slotWidth() const { return int(kSegment) * maxChar_; }

  const TextModel& model_;
  PangoContext* context_ = nullptr;  // not owned
  PangoFontDescription* font_ = nullptr;
  PangoTabArray* tabs_ = nullptr;
  int rowHeight_ = 16, ascent_ = 12, avgChar_ = 8, maxChar_ = 16;
  bool wrap_ = true;
  int width_ = 100;
  uint64_t clock_ = 0;
  // What wrapping has laid out so far (for the row estimates): units, rows and segments.
  size_t unitsLaid_ = 0, extraRowsLaid_ = 0, segmentsLaid_ = 0;
  // Laid out segments, at most kCacheSize; each covers [start, end) of the current text.
  std::vector<std::unique_ptr<Segment>> cache_;
  // Widths of segments laid out before (bounds as in the current text), kept after their
  // layouts are dropped: without wrap a line's width needs every segment of it.
  struct Width {
    size_t end;
    int width;
  };
  std::unordered_map<size_t, Width> widths_;  // by start
  // The wrapped segment the last edit fell in, as it was before it (bounds of the old text).
  struct Donor;
  std::unique_ptr<Donor> donor_;
  size_t unchangedBefore_ = 0;
};

}  // namespace plat::controls::edit
