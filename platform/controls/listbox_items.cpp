// The list item store: ordering, finding, and the selection that follows edits.
#include "controls/listbox_items.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "kernel/strings.h"

namespace plat::controls {

using plat::kernel::FoldCase;

int CompareItemText(const std::u16string& a, const std::u16string& b) {
  size_t n = std::min(a.size(), b.size());
  // Compares folded code units up to the shorter length and stops at the first difference, so
  // "abc" sorts before "ABD".
  for (size_t i = 0; i < n; ++i) {
    char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter sorts first: "ab" before "abc".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix) {
  // The length test comes first so that a prefix longer than the text fails at once; an empty
  // prefix matches every text.
  return prefix.size() <= text.size() &&
         plat::kernel::SameNoCase(std::u16string_view(text).substr(0, prefix.size()), prefix);
}

bool EqualsNoCase(const std::u16string& a, const std::u16string& b) { return plat::kernel::SameNoCase(a, b); }

int ListItems::add(std::u16string text) {
  if (!sorted_) return insert(-1, std::move(text));
  // The binary search relies on the items already being in CompareItemText order. It stops at the
  // first item greater than the text, so equal texts keep the order they were added in.
  auto it = std::upper_bound(items_.begin(), items_.end(), text, [](const std::u16string& t, const Item& item) {
    return CompareItemText(t, item.text) < 0;
  });
  return insert(static_cast<int>(it - items_.begin()), std::move(text));
}

int ListItems::insert(int index, std::u16string text) {
  if (index == -1) index = count();
  if (index < 0 || index > count()) return -1;
  items_.insert(items_.begin() + index, Item{std::move(text), 0});
  // An item placed at or before the selected one pushes it down a row; with no selection, -1 is
  // below any index and stays.
  if (sel_ >= index) ++sel_;
  // count() already includes the new item. In a list that was empty, caret and anchor stay at 0,
  // which now names that item.
  if (caret_ >= index && count() > 1) ++caret_;
  if (anchor_ >= index && count() > 1) ++anchor_;
  return index;
}

int ListItems::remove(int index) {
  if (!valid(index)) return -1;
  items_.erase(items_.begin() + index);
  // Removing the selected item leaves no selection rather than passing it to a neighbour.
  if (sel_ == index) sel_ = -1;
  else if (sel_ > index) --sel_;
  if (top_ >= count()) top_ = std::max(0, count() - 1);
  // A caret on the removed row stays there and so lands on the next item, unless that row was the
  // last. With 3 items and the caret at 2, removing 2 leaves a count of 2 and moves the caret to
  // 1.
  if (caret_ > index || caret_ >= count()) caret_ = std::max(0, caret_ - 1);
  if (anchor_ > index || anchor_ >= count()) anchor_ = std::max(0, anchor_ - 1);
  return count();
}

void ListItems::clear() {
  items_.clear();
  sel_ = -1;
  top_ = 0;
  caret_ = anchor_ = 0;
}

int ListItems::selectedCount() const {
  return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const Item& i) { return i.selected; }));
}

int ListItems::find(const std::u16string& text, int start, bool exact) const {
  int n = count();
  if (n == 0) return -1;
  // Any start outside the list is treated as -1, which makes the first index tried 0.
  if (start < -1 || start >= n) start = -1;
  // Visits every item once, the start item last: with n = 4 and start = 2 the order is 3, 0, 1, 2.
  // A repeated search therefore moves on to the next match and returns to the same item if it is
  // the only one.
  for (int k = 1; k <= n; ++k) {
    int i = (start + k) % n;
    const auto& t = items_[static_cast<size_t>(i)].text;
    if (exact ? EqualsNoCase(t, text) : StartsWithNoCase(t, text)) return i;
  }
  return -1;
}

bool ListItems::setSelection(int index) {
  if (index == -1 || !valid(index)) {
    // An index out of range clears the selection too, but reports false; caret and anchor keep
    // their places in both cases.
    sel_ = -1;
    return index == -1;
  }
  sel_ = index;
  caret_ = anchor_ = index;
  return true;
}

void ListItems::setTop(int index) {
  // The inner max keeps the upper bound from dropping to -1 on an empty list, where the top
  // becomes 0.
  top_ = std::clamp(index, 0, std::max(0, count() - 1));
}

void ListItems::check() const {
  if (sel_ != -1 && !valid(sel_)) throw std::logic_error("selection out of range");
  // Zero is accepted even with no items, as it is the resting value in an empty list; the same
  // goes for caret and anchor.
  if (top_ < 0 || (top_ >= count() && top_ != 0)) throw std::logic_error("top out of range");
  if (caret_ < 0 || (caret_ >= count() && caret_ != 0)) throw std::logic_error("caret out of range");
  if (anchor_ < 0 || (anchor_ >= count() && anchor_ != 0)) throw std::logic_error("anchor out of range");
  if (sorted_)
    for (size_t i = 1; i < items_.size(); ++i)
      if (CompareItemText(items_[i - 1].text, items_[i].text) > 0) throw std::logic_error("order broken");
}

}  // namespace plat::controls
