// The checked build's audit after every dispatched message (QUILLET_CHECKS).
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace plat::user {

// True in the checked build: DispatchMessageW calls CheckAfterDispatch after every message.
bool ChecksEveryDispatch();
// The window tree, the message queue and every edit control's text and selection: false with
// the first broken invariant in why.
bool InvariantsHold(std::string* why);
// Stops the process with the reason when an invariant is broken after msg was dispatched.
void CheckAfterDispatch(const MSG& msg);

// The line index of a text model (the edit control's, or any with the same calls) checked
// against the text for the lines around pos: what a checked run can afford after every message
// for a text too long to read whole. False with the first fault in why.
template <class Model>
bool IndexOkAround(const Model& t, size_t pos, std::string* why) {
  constexpr size_t kLinesAround = 32;
  constexpr size_t kLongestLineRead = 1 << 16;
  auto fail = [&](const std::string& m) {
    *why = m;
    return false;
  };
  auto line = [](size_t i) { return "line " + std::to_string(i); };
  // A line starts at p (0 < p <= length) when the unit before ends one: LF, or CR not before LF.
  auto startsLine = [&](size_t p) {
    char16_t c = t.at(p - 1);
    return c == u'\n' || (c == u'\r' && (p >= t.length() || t.at(p) != u'\n'));
  };
  size_t lines = t.lineCount();
  if (lines == 0 || t.lineStart(0) != 0) return fail("the first line does not start at 0");
  size_t mid = t.lineFromPos(std::min(pos, t.length()));
  if (mid >= lines) return fail("the caret's line is beyond the index");
  size_t first = mid > kLinesAround ? mid - kLinesAround : 0;
  size_t last = std::min(lines - 1, mid + kLinesAround);
  for (size_t i = first; i <= last; ++i) {
    size_t start = t.lineStart(i), next = t.lineNext(i);
    if (next > t.length() || next < start || (i > 0 && start == 0) || (next == start && i + 1 < lines))
      return fail(line(i) + " starts at " + std::to_string(start) + " and the next at " + std::to_string(next));
    if (i > 0 && !startsLine(start)) return fail(line(i) + " starts after no line end");
    if (i + 1 < lines && !startsLine(next)) return fail(line(i) + " ends without a line end");
    if (i + 1 == lines && next > start && startsLine(next)) return fail(line(i) + " ends with a line end but no line follows");
    size_t scanEnd = std::min(next, start + kLongestLineRead);
    for (size_t p = start + 1; p < scanEnd; ++p)
      if (startsLine(p)) return fail(line(i) + " holds a line end before " + std::to_string(p));
  }
  if (last + 1 == lines && t.lineNext(last) != t.length()) return fail("the last line does not end at the length");
  return true;
}

}  // namespace plat::user
