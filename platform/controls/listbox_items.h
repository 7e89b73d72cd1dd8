// The item store shared by the list box and the combo box's list: texts with pointer-sized
// data, optionally kept in case-insensitive order, and the selection and scroll position.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::controls {

// Orders texts the way sorted lists do: case does not matter (as for _wcsicmp), then code
// units decide.
int CompareItemText(const std::u16string& a, const std::u16string& b);
// Case-insensitive comparison of a prefix (for LB_FINDSTRING) and of whole texts.
bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix);
bool EqualsNoCase(const std::u16string& a, const std::u16string& b);

class ListItems {
 public:
  struct Item {
    std::u16string text;
    LPARAM data = 0;
    bool selected = false;  // multiple-selection lists only
  };

  explicit ListItems(bool sorted = false) : sorted_(sorted) {}

  bool sorted() const { return sorted_; }
  void setSorted(bool s) { sorted_ = s; }
  int count() const { return static_cast<int>(items_.size()); }
  const Item& at(int i) const { return items_[static_cast<size_t>(i)]; }
  Item& at(int i) { return items_[static_cast<size_t>(i)]; }
  bool valid(int i) const { return i >= 0 && i < count(); }

  // Adds at the sorted place (after equal texts) or at the end; returns the index.
  int add(std::u16string text);
  // Inserts at index (-1: at the end); returns the index or -1 when index is out of range.
  int insert(int index, std::u16string text);
  // Removes one item; returns the new count or -1.
  int remove(int index);
  void clear();
  // First index after `start` (wrapping; -1: from the top) whose text starts with / equals text.
  int find(const std::u16string& text, int start, bool exact) const;

  // Selection and top index follow inserts and removals.
  int selection() const { return sel_; }
  bool setSelection(int index);  // -1 clears; false when out of range (selection cleared)
  int top() const { return top_; }
  void setTop(int index);

  // Multiple selection: each item's own flag; the caret (focus rectangle) and the anchor
  // (where a Shift range starts) follow inserts and removals like the selection.
  bool selected(int i) const { return valid(i) && at(i).selected; }
  void setSelected(int i, bool on) { if (valid(i)) at(i).selected = on; }
  int selectedCount() const;
  int caret() const { return caret_; }
  void setCaret(int index) { caret_ = std::clamp(index, 0, std::max(0, count() - 1)); }
  int anchor() const { return anchor_; }
  void setAnchor(int index) { anchor_ = std::clamp(index, 0, std::max(0, count() - 1)); }

  void check() const;  // asserts the invariants (tests)

 private:
  // Invariants: when sorted_ and only add() placed items, items_ is ordered by CompareItemText
  // (non-decreasing; insert() puts an item where it is told, as LB_INSERTSTRING does);
  // sel_ is -1 or a valid index; 0 <= top_ and (top_ < count or top_ == 0); caret_ and
  // anchor_ likewise (0 when the list is empty).
  std::vector<Item> items_;
  bool sorted_ = false;
  int sel_ = -1;
  int top_ = 0;
  int caret_ = 0;
  int anchor_ = 0;
};

}  // namespace plat::controls
