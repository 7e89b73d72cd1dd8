// The messages windows received, in order, and their comparison with an expected table: a
// failure names the caller's file and line and shows both sequences.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace msglog {

struct Entry {
  std::string who;  // the receiver, as the test names it (empty where it does not matter)
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// One step of an expected sequence: the receiver and the message, and wParam where it is given.
struct Step {
  std::string who;
  UINT msg = 0;
  std::optional<WPARAM> wParam = std::nullopt;
};

inline std::string MessageName(UINT msg) {
  static const struct {
    UINT msg;
    const char* name;
  } names[] = {{WM_NCCREATE, "WM_NCCREATE"},   {WM_CREATE, "WM_CREATE"},         {WM_SIZE, "WM_SIZE"},
               {WM_MOVE, "WM_MOVE"},           {WM_DESTROY, "WM_DESTROY"},       {WM_NCDESTROY, "WM_NCDESTROY"},
               {WM_ACTIVATE, "WM_ACTIVATE"},   {WM_SETFOCUS, "WM_SETFOCUS"},     {WM_KILLFOCUS, "WM_KILLFOCUS"},
               {WM_COMMAND, "WM_COMMAND"},     {WM_TIMER, "WM_TIMER"},           {WM_CHAR, "WM_CHAR"},
               {WM_KEYDOWN, "WM_KEYDOWN"},     {WM_PAINT, "WM_PAINT"},           {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
               {WM_LBUTTONUP, "WM_LBUTTONUP"}, {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"}};
  for (const auto& n : names)
    if (n.msg == msg) return n.name;
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04x", msg);
  return buf;
}

inline std::string Describe(const std::string& who, UINT msg, std::optional<WPARAM> wParam) {
  std::string s = who.empty() ? MessageName(msg) : who + ":" + MessageName(msg);
  if (wParam) s += "(" + std::to_string(*wParam) + ")";
  return s;
}

class MessageLog {
 public:
  void Add(Entry e) { entries_.push_back(std::move(e)); }
  void clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  const Entry& operator[](size_t i) const { return entries_[i]; }
  const Entry& back() const { return entries_.back(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

  // The entries of one message, in order.
  std::vector<Entry> Only(UINT msg) const {
    std::vector<Entry> out;
    std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(out), [&](const Entry& e) { return e.msg == msg; });
    return out;
  }
  std::string Dump() const {
    std::string s;
    for (const Entry& e : entries_) s += Describe(e.who, e.msg, e.wParam) + " ";
    return s;
  }

 private:
  std::vector<Entry> entries_;
};

// Whether log holds exactly want, in order; the failure shows where they part and both
// sequences (gtest names the line of the ASSERT_/EXPECT_ that asked).
inline ::testing::AssertionResult SameMessages(const MessageLog& log, const std::vector<Step>& want) {
  size_t n = std::min(log.size(), want.size()), at = n;
  for (size_t i = 0; i < n && at == n; ++i) {
    const Entry& e = log[i];
    const Step& w = want[i];
    if (e.who != w.who || e.msg != w.msg || (w.wParam && e.wParam != *w.wParam)) at = i;
  }
  if (at == n && log.size() == want.size()) return ::testing::AssertionSuccess();
  std::string expected;
  for (const Step& w : want) expected += Describe(w.who, w.msg, w.wParam) + " ";
  return ::testing::AssertionFailure() << "the messages part at step " << at << "\n  expected: " << expected
                                       << "\n  received: " << log.Dump();
}

}  // namespace msglog

// The sequence a log must hold: ASSERT_MESSAGES(log, {{"A", WM_CREATE}, {"A", WM_SIZE}}).
#define ASSERT_MESSAGES(log, ...) ASSERT_TRUE(::msglog::SameMessages((log), __VA_ARGS__))
#define EXPECT_MESSAGES(log, ...) EXPECT_TRUE(::msglog::SameMessages((log), __VA_ARGS__))
