// The edit control's text: UTF-16 units in a gap buffer plus an index of line starts.
// It knows nothing of layout or pixels. A line ends at LF, at CR LF, or at a CR alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "controls/edit/split_vector.h"

namespace plat::controls::edit {

class TextModel {
 public:
  // The most units held: every position, the end included, fits the DWORDs of the messages,
  // and a line start fits the index's 32 bits (its lazy step is exact modulo 2^32).
  static constexpr size_t kMaxLength = 0xFFFFFFFFu;

  TextModel();
  ~TextModel();
  TextModel(const TextModel&) = delete;
  TextModel& operator=(const TextModel&) = delete;

  size_t length() const { return text_.size(); }
  size_t lineCount() const { return starts_.size(); }
  size_t lineStart(size_t line) const {
    return starts_[line] + (line > stepPartition_ ? stepLength_ : 0u);
  }
  // Start of the next line (after this line's end), or the length for the last line.
  size_t lineNext(size_t line) const { return line + 1 < lineCount() ? lineStart(line + 1) : length(); }
  // Position of the line's end (before CR, LF or CR LF).
  size_t lineEnd(size_t line) const;
  size_t lineFromPos(size_t pos) const;

  char16_t at(size_t pos) const { return text_[pos]; }
  void copy(size_t pos, size_t n, char16_t* out) const { text_.copyOut(pos, n, out); }
  std::u16string substr(size_t pos, size_t n) const;
  const char16_t* run(size_t pos, size_t& n) const { return text_.run(pos, n); }

  // The whole text in one terminated run, lent to the local heap so that LocalLock grants
  // it; null when there is no room. Valid, and lent, until the next change.
  const char16_t* lendTerminated();

  // Replaces all text; false (nothing changed) when it cannot be held.
  bool setText(const char16_t* s, size_t n);
  // Replaces [pos, pos + removeLen) with s[0, n); false (nothing changed) when it cannot.
  bool replace(size_t pos, size_t removeLen, const char16_t* s, size_t n);

  // The lowest position changed since the last call (SIZE_MAX: none), so a copy taken in
  // pieces between edits knows how much of what it already holds is still the text.
  size_t takeLowestChange() {
    size_t v = lowestChange_;
    lowestChange_ = SIZE_MAX;
    return v;
  }

  // The line end the text uses first (CR LF, LF or CR); LF when it has none.
  std::u16string firstLineEnd() const;

  // Bytes held for text and index (capacity, gaps included).
  size_t memoryBytes() const { return text_.capacityBytes() + starts_.capacityBytes(); }
  // Full verification against a fresh scan; fills why on failure.
  bool check(std::string* why = nullptr) const;

 private:
  size_t firstStartAtOrAfter(size_t pos) const;  // index of the first line start >= pos
  void moveStepTo(size_t partition);
  void recallLent();

  SplitVector<char16_t> text_;
  // Line starts, one per line: starts_[0] == 0; the actual start of line i is starts_[i],
  // plus stepLength_ (mod 2^32) for i > stepPartition_ (an edit's shift applied lazily, so
  // typing in one place costs no work per following line). Starts strictly increase, except
  // that the last one may equal the length (text ending with a line end). No start ever lies
  // between a CR and its LF.
  SplitVector<uint32_t> starts_;
  size_t stepPartition_ = 0;
  const char16_t* lent_ = nullptr;  // the run lendTerminated() handed out, while unchanged
  uint32_t stepLength_ = 0;
  size_t lowestChange_ = 0;  // min position of every change since takeLowestChange
  bool settlePending_ = false;  // the text's pages are still shared with the sender's block
};

}  // namespace plat::controls::edit
