// The list item store: sorted inserts checked against a plain model, finding, and the
// selection that follows inserts and removals.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "controls/listbox_items.h"

using plat::controls::CompareItemText;
using plat::controls::ListItems;

TEST(ListItems, SortedInsertMatchesAStableSortOfTheModel) {
  // A fixed seed makes every run draw the same texts, so a failure can be repeated.
  std::mt19937 rng(7);
  // Many entries differ only in case and compare equal, so ties come up all the time; the empty
  // text is in as well.
  const std::u16string pool[] = {u"Arial", u"arial", u"IPAGothic", u"ipagothic", u"Zed", u"b", u"B", u"Ä",
                                 u"ä",     u"",      u"MS Gothic", u"ms gothic", u"a",   u"ab"};
  ListItems items(true);
  std::vector<std::u16string> model;
  for (int step = 0; step < 400; ++step) {
    std::u16string t = pool[rng() % std::size(pool)];
    int at = items.add(t);
    // Equal texts keep their arrival order: the new one goes after them.
    auto it = std::upper_bound(model.begin(), model.end(), t,
                               [](const std::u16string& a, const std::u16string& b) { return CompareItemText(a, b) < 0; });
    // With only "Arial" in the model, adding "arial" must give 1. The position is compared before
    // the insert below, which invalidates the iterator.
    ASSERT_EQ(at, it - model.begin());
    model.insert(it, t);
    items.check();
  }
  // Compares the exact text, so two entries that are equal but for case and stand in the wrong
  // order are still noticed.
  for (int i = 0; i < items.count(); ++i) ASSERT_EQ(items.at(i).text, model[static_cast<size_t>(i)]);
}

TEST(ListItems, OrderIgnoresCase) {
  EXPECT_LT(CompareItemText(u"apple", u"Banana"), 0);
  EXPECT_GT(CompareItemText(u"banana", u"Apple"), 0);
  EXPECT_EQ(CompareItemText(u"MS Mincho", u"ms mincho"), 0);
  EXPECT_LT(CompareItemText(u"ab", u"ABC"), 0);
  EXPECT_EQ(CompareItemText(u"Ärger", u"ärger"), 0);
}

TEST(ListItems, UnsortedInsertAndRangeErrors) {
  ListItems items;
  EXPECT_EQ(items.add(u"b"), 0);
  EXPECT_EQ(items.add(u"a"), 1);
  EXPECT_EQ(items.insert(0, u"c"), 0);
  EXPECT_EQ(items.insert(-1, u"d"), 3);
  // Four items are in, so 4 would be the last valid place to insert; -1 appends, and other
  // negatives fail.
  EXPECT_EQ(items.insert(5, u"x"), -1);
  EXPECT_EQ(items.insert(-2, u"x"), -1);
  EXPECT_EQ(items.remove(4), -1);
  // The answer is the number of items left, not the index removed.
  EXPECT_EQ(items.remove(0), 3);
  EXPECT_EQ(items.at(0).text, u"b");
  items.check();
}

TEST(ListItems, SelectionFollowsEdits) {
  ListItems items;
  for (auto t : {u"a", u"b", u"c", u"d"}) items.add(t);
  // Selects "c". The insert before it moves the selection to 3, removing "a" brings it back to 2,
  // and removing "c" itself clears it.
  EXPECT_TRUE(items.setSelection(2));
  items.insert(0, u"z");
  EXPECT_EQ(items.selection(), 3);
  items.remove(1);
  EXPECT_EQ(items.selection(), 2);
  items.remove(2);  // the selected one
  EXPECT_EQ(items.selection(), -1);
  EXPECT_FALSE(items.setSelection(9));
  EXPECT_EQ(items.selection(), -1);
  EXPECT_TRUE(items.setSelection(-1));
  items.setTop(99);
  EXPECT_EQ(items.top(), items.count() - 1);
  items.clear();
  EXPECT_EQ(items.top(), 0);
  items.check();
}

TEST(ListItems, FindsPrefixAndExactFromAfterStartWrapping) {
  ListItems items;
  for (auto t : {u"Apple", u"apricot", u"Banana", u"apple"}) items.add(t);
  EXPECT_EQ(items.find(u"AP", -1, false), 0);
  // The search begins after the given index: from 0 it skips "Apple", and from 3, the last item,
  // it comes round to 0.
  EXPECT_EQ(items.find(u"ap", 0, false), 1);
  EXPECT_EQ(items.find(u"ap", 3, false), 0);  // wraps
  EXPECT_EQ(items.find(u"apple", 0, true), 3);
  EXPECT_EQ(items.find(u"appl", -1, true), -1);
  EXPECT_EQ(items.find(u"", -1, false), 0);
  EXPECT_EQ(items.find(u"x", 17, false), -1);
}
