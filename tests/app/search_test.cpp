// Find, Find Next/Prev, Repl Next and Replace All, driven through the real dialogs.
#include "app_harness.h"

#include "kernel/heap.h"

using namespace harness;
namespace am = plat::automation;

namespace {

// Presses the search commands as a user would and checks the editor text, the selection, the
// message boxes and the values left in g_app.find. A dialog handler is registered first, then
// Command opens the dialog and the handler fills the fields and clicks a button; FindWith and
// ReplaceWith wrap that order and check the stored state afterwards. Message boxes add up over a
// test, so a later count includes the earlier boxes. Two parameterized fixtures run Replace All
// over a table of small examples and under heap limits.
std::u16string DlgText(HWND dlg, int id) {
  WCHAR buf[1024];
  UINT n = GetDlgItemTextW(dlg, id, buf, 1024);
  return std::u16string(buf, n);
}

// Answers the next Find dialog with a text (and case setting), then Done.
void FindWith(const std::u16string& text, bool matchCase = false) {
  am::OnDialog([text, matchCase](HWND dlg) {
    SetDlgItemTextW(dlg, IDC_FIND_TEXT, text.c_str());
    // Set in both directions, because the dialog opens with the stored setting and an earlier
    // search may have left the box checked.
    SendDlgItemMessageW(dlg, IDC_MATCH_CASE, BM_SETCHECK, matchCase ? BST_CHECKED : BST_UNCHECKED, 0);
    am::ClickDone(dlg);
  });
  Command(IDM_FIND);
  EXPECT_TRUE(CheckFindState(&g_app.find));
}

// The handler captures by value and so holds its own copies of the texts. IDOK goes through
// ClickDone, while other ids, such as IDC_REPLACE_ALL, are clicked as buttons in the dialog.
void ReplaceWith(const std::u16string& find, const std::u16string& repl, int button, bool matchCase = false) {
  am::OnDialog([=](HWND dlg) {
    SetDlgItemTextW(dlg, IDC_FIND_TEXT, find.c_str());
    SetDlgItemTextW(dlg, IDC_REPLACE_TEXT, repl.c_str());
    SendDlgItemMessageW(dlg, IDC_MATCH_CASE, BM_SETCHECK, matchCase ? BST_CHECKED : BST_UNCHECKED, 0);
    if (button == IDOK)
      am::ClickDone(dlg);
    else
      am::ClickButton(dlg, button);
  });
  Command(IDM_REPLACE);
  EXPECT_TRUE(CheckFindState(&g_app.find));
}

// The find text in plain double quotes, followed without a space by the Japanese for "was not
// found".
std::u16string NotFound(const std::u16string& find) {
  return u"\"" + find + u"\"" + u"\u304c\u898b\u3064\u304b\u308a\u307e\u305b\u3093";
}

// Every test starts with the application running without a document. A failed assertion in SetUp
// keeps the test body from running.
class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Start(nullptr), 1);
    AnswerBoxes({IDOK});
  }
};

// Find Next goes on from the selection end: after 0 to 2 it starts at 2 and finds 2 to 4, not the
// overlapping 1 to 3. The third search starts at 4, finds nothing, and leaves the selection alone.
TEST_F(Search, ForwardStepsDoNotOverlap) {
  SetEditorText(u"aaaa");
  Select(0, 0);
  FindWith(u"aa");
  EXPECT_EQ(Selection(), std::make_pair(0, 2));
  Command(IDM_FIND_NEXT);
  EXPECT_EQ(Selection(), std::make_pair(2, 4));
  EXPECT_TRUE(Boxes().empty());
  Command(IDM_FIND_NEXT);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, NotFound(u"aa"));
  EXPECT_EQ(Boxes()[0].caption, u"Quillet");
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndMain);
  EXPECT_EQ(Boxes()[0].style, UINT(MB_ICONINFORMATION));
  EXPECT_EQ(Selection(), std::make_pair(2, 4));
}

// The match starts at 2, the last position where two units fit into four. "abc" agrees with the
// text up to its end but would need a fifth unit, so it must not be found.
TEST_F(Search, OccurrenceEndingTheTextIsFound) {
  SetEditorText(u"xxab");
  Select(0, 0);
  FindWith(u"ab");
  EXPECT_EQ(Selection(), std::make_pair(2, 4));
  Select(0, 0);
  FindWith(u"abc");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, NotFound(u"abc"));
  EXPECT_EQ(Selection(), std::make_pair(0, 0));
}

TEST_F(Search, BackwardRules) {
  SetEditorText(u"abcabc");
  Select(3, 6);
  FindWith(u"abc");  // forward from the selection end: nothing after it
  ASSERT_EQ(Boxes().size(), 1u);
  Select(3, 6);
  // The selection start 3 less the find length 3 is 0, the only position that still fits before
  // the selection.
  Command(IDM_FIND_PREV);
  EXPECT_EQ(Selection(), std::make_pair(0, 3)) << "never the selected occurrence itself";
  EXPECT_EQ(Boxes().size(), 1u);
  // A start below the find length: not found without scanning.
  Select(2, 2);
  Command(IDM_FIND_PREV);
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Selection(), std::make_pair(2, 2));
}

TEST_F(Search, BackwardOverlapAndExactEnd) {
  SetEditorText(u"aab");
  // Stores the find text and has to succeed, so that the single box counted below is the one from
  // the first Find Prev.
  FindWith(u"aa");
  Select(1, 1);  // the occurrence 0..2 overlaps the start
  Command(IDM_FIND_PREV);
  EXPECT_EQ(Boxes().size(), 1u);
  Select(2, 3);  // the occurrence ends exactly at the start
  Command(IDM_FIND_PREV);
  EXPECT_EQ(Selection(), std::make_pair(0, 2));
  EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(Search, CaseRules) {
  SetEditorText(u"xABC");
  Select(0, 0);
  FindWith(u"abc", false);
  EXPECT_EQ(Selection(), std::make_pair(1, 4));
  Select(0, 0);
  FindWith(u"abc", true);
  EXPECT_EQ(Boxes().size(), 1u);
  Select(0, 0);
  FindWith(u"ABC", true);
  EXPECT_EQ(Selection(), std::make_pair(1, 4));
}

// All these characters are single units, so the find length is also the length of the selection.
// The Cyrillic probe has its cases swapped against the text, lower then upper against upper then
// lower, so folding only one side would miss it.
TEST_F(Search, CaseFoldingBeyondAscii) {
  SetEditorText(u"-\u00c4\u00d6\u00dc-\u03a9\u039b-\u0416\u0436-\uff21\uff22-");
  struct Probe {
    std::u16string find;
    int at;
  } probes[] = {{u"\u00e4\u00f6\u00fc", 1}, {u"\u03c9\u03bb", 5}, {u"\u0436\u0416", 8}, {u"\uff41\uff42", 11}};
  for (const Probe& p : probes) {
    Select(0, 0);
    FindWith(p.find);
    EXPECT_EQ(Selection(), std::make_pair(p.at, p.at + int(p.find.size()))) << Narrow(p.find);
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(Search, EmptyEditorAndNoFindText) {
  Command(IDM_FIND_NEXT);
  Command(IDM_FIND_PREV);
  Command(IDM_REPLACE_NEXT);
  EXPECT_TRUE(Boxes().empty()) << "no find text stored: nothing at all";
  // Now a find text is stored, so searching the empty editor does report. The two commands after
  // it add a box each, which makes three.
  FindWith(u"x");
  EXPECT_EQ(Boxes().size(), 1u);
  Command(IDM_FIND_NEXT);
  Command(IDM_FIND_PREV);
  EXPECT_EQ(Boxes().size(), 3u);
}

TEST_F(Search, CancelStoresNothingAndTheDialogShowsTheStoredValues) {
  SetEditorText(u"one two one");
  Select(0, 0);
  FindWith(u"two", true);
  EXPECT_EQ(Selection(), std::make_pair(4, 7));

  std::u16string shown;
  // Neither checked nor unchecked, so the comparison below fails if the handler never ran.
  LRESULT check = -1;
  am::OnDialog([&](HWND dlg) {
    shown = DlgText(dlg, IDC_FIND_TEXT);
    check = SendDlgItemMessageW(dlg, IDC_MATCH_CASE, BM_GETCHECK, 0, 0);
    SetDlgItemTextW(dlg, IDC_FIND_TEXT, u"one");
    SendDlgItemMessageW(dlg, IDC_MATCH_CASE, BM_SETCHECK, BST_UNCHECKED, 0);
    am::ClickButton(dlg, IDCANCEL);
  });
  Command(IDM_FIND);
  EXPECT_EQ(shown, u"two");
  EXPECT_EQ(check, BST_CHECKED);
  EXPECT_EQ(Selection(), std::make_pair(4, 7)) << "cancel searches nothing";
  EXPECT_EQ(std::u16string(g_app.find.findText), u"two");
  EXPECT_EQ(g_app.find.findLength, 3);
  EXPECT_TRUE(g_app.find.matchCase);
  // Had Cancel stored "one", this search from the start would select 0 to 3 instead of "two" at 4
  // to 7.
  Select(0, 0);
  Command(IDM_FIND_NEXT);
  EXPECT_EQ(Selection(), std::make_pair(4, 7));
}

// After the match at 0 to 258 only 42 units remain, so the next search fails, and its message
// quotes the cut text rather than what was typed.
TEST_F(Search, LongFindTextIsCutTo258Units) {
  std::u16string text(300, u'q');
  SetEditorText(text);
  Select(0, 0);
  FindWith(text);
  EXPECT_EQ(g_app.find.findLength, 258);
  EXPECT_EQ(std::u16string(g_app.find.findText), text.substr(0, 258));
  EXPECT_EQ(Selection(), std::make_pair(0, 258));
  Command(IDM_FIND_NEXT);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, NotFound(text.substr(0, 258)));
}

// Repl Next replaces the selected occurrence and then finds the next. "cats" ends at 4, the search
// goes on from there, and "cat" is found at 5 to 8. One Undo takes the replacement back.
TEST_F(Search, ReplaceOkSelectsAndReplNextReplaces) {
  SetEditorText(u"cat cat");
  Select(0, 0);
  ReplaceWith(u"cat", u"cats", IDOK);
  EXPECT_EQ(EditorText(), u"cat cat") << "OK only finds";
  EXPECT_EQ(Selection(), std::make_pair(0, 3));
  Command(IDM_REPLACE_NEXT);
  EXPECT_EQ(EditorText(), u"cats cat");
  EXPECT_EQ(Selection(), std::make_pair(5, 8)) << "the next occurrence after the inserted text";
  EXPECT_TRUE(Boxes().empty());
  Command(IDM_UNDO);
  EXPECT_EQ(EditorText(), u"cat cat");
}

// Equal length is not enough for a replacement: "dog" at 2 to 5 is kept and reported, and the
// search from 5 selects "cat" at 6 to 9. The second command then finds its selection matching and
// replaces it.
TEST_F(Search, ReplNextWithAWrongSelectionReportsAndFindsTheNext) {
  SetEditorText(u"a dog cat");
  ReplaceWith(u"cat", u"cow", IDOK);
  Select(2, 5);  // right length, other content
  Command(IDM_REPLACE_NEXT);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndMain);
  EXPECT_EQ(EditorText(), u"a dog cat");
  EXPECT_EQ(Selection(), std::make_pair(6, 9));
  Command(IDM_REPLACE_NEXT);
  EXPECT_EQ(EditorText(), u"a dog cow");
  // Nothing after it: the not-found message from the Find Next that follows.
  EXPECT_EQ(Boxes().size(), 2u);
}

// The first box comes from the search after OK. Repl Next adds two, one for the selection that
// does not match and one for the Find Next that follows it, so the total is three.
TEST_F(Search, ReplNextWithAnEmptySelectionShowsTwoMessagesWhenNothingFollows) {
  SetEditorText(u"zzz");
  ReplaceWith(u"q", u"r", IDOK);
  EXPECT_EQ(Boxes().size(), 1u);
  Select(0, 0);
  Command(IDM_REPLACE_NEXT);
  EXPECT_EQ(Boxes().size(), 3u);
}

// selStart and selEnd give the selection expected afterwards, which is the last replacement in the
// result, not its place in the original text.
struct ReplaceAllCase {
  const char* name;
  std::u16string text, find, repl, result;
  int selStart, selEnd;
};
// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of the
// struct; without it a failing case would be printed as raw bytes.
void PrintTo(const ReplaceAllCase& c, std::ostream* os) { *os << c.name; }


// Inherits SetUp from Search, so each row of the table gets a freshly started application.
class ReplaceAllTable : public Search, public ::testing::WithParamInterface<ReplaceAllCase> {};

TEST_P(ReplaceAllTable, RewritesEveryOccurrenceInOneStep) {
  const ReplaceAllCase& c = GetParam();
  SetEditorText(c.text);
  Select(0, 0);
  ReplaceWith(c.find, c.repl, IDC_REPLACE_ALL);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(EditorText(), c.result);
  EXPECT_EQ(Selection(), std::make_pair(c.selStart, c.selEnd));
  EXPECT_TRUE(Modified());
  EXPECT_EQ(Title(), u"*Quillet");
  Command(IDM_UNDO);
  EXPECT_EQ(EditorText(), c.result) << "Replace All is not undone";
}

// In "Overlapping" the match at 0 uses up two units, the single "a" left is copied, and "ba" has
// its first unit selected. In "GrowsWithFindInside" the inserted units are not searched again:
// three replacements of two units make six, the last at 4 to 6. The names become parts of test
// names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Examples, ReplaceAllTable,
    ::testing::Values(ReplaceAllCase{"WholeText", u"abc", u"abc", u"x", u"x", 0, 1},
                      ReplaceAllCase{"NoTail", u"xxab", u"ab", u"yz", u"xxyz", 2, 4},
                      ReplaceAllCase{"Adjacent", u"abab", u"ab", u"xyz", u"xyzxyz", 3, 6},
                      ReplaceAllCase{"Overlapping", u"aaa", u"aa", u"b", u"ba", 0, 1},
                      ReplaceAllCase{"GrowsWithFindInside", u"aaa", u"a", u"aa", u"aaaaaa", 4, 6},
                      ReplaceAllCase{"CaseIgnored", u"Ab aB ab", u"ab", u"X", u"X X X", 4, 5},
                      ReplaceAllCase{"Shrinks", u"<tag> and <tag>!", u"<tag>", u"t", u"t and t!", 6, 7}),
    [](const ::testing::TestParamInfo<ReplaceAllCase>& i) { return std::string(i.param.name); });

TEST_F(Search, ReplaceAllCapacityRule) {
  // The output is sized once for the worst case: a text made only of occurrences.
  std::u16string text(1000, u'a');
  SetEditorText(text);
  ReplaceWith(u"a", u"bcd", IDC_REPLACE_ALL);
  std::u16string expected;
  for (int i = 0; i < 1000; ++i) expected += u"bcd";
  EXPECT_EQ(EditorText(), expected);
  EXPECT_EQ(Selection(), std::make_pair(2997, 3000));
  // 10 * 3 / 2 is exactly 15, so no rounding takes part here.
  EXPECT_EQ(MulDivRound(2 * 4 + 2, 3, 2) + 2, 17);
  // Halves round upwards, not away from zero: 3.5 gives 4, and -3.5 gives -3.
  EXPECT_EQ(MulDivRound(7, 1, 2), 4);
  EXPECT_EQ(MulDivRound(-7, 1, 2), -3);
}

TEST_F(Search, ReplaceAllWithAnEmptyReplacementLeavesTheDialogOpen) {
  SetEditorText(u"a-a");
  bool stillOpen = false;
  am::OnDialog([&](HWND dlg) {
    SetDlgItemTextW(dlg, IDC_FIND_TEXT, u"a");
    SetDlgItemTextW(dlg, IDC_REPLACE_TEXT, u"");
    am::ClickButton(dlg, IDC_REPLACE_ALL);
    // Read inside the handler, while the dialog can still be there. The second click below also
    // depends on the first one leaving it open.
    stillOpen = IsWindow(dlg) && IsWindowVisible(dlg);
    SetDlgItemTextW(dlg, IDC_REPLACE_TEXT, u"b");
    am::ClickButton(dlg, IDC_REPLACE_ALL);
  });
  Command(IDM_REPLACE);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(EditorText(), u"b-b");
  EXPECT_TRUE(Boxes().empty());
}

// Unlike a plain Cancel, the refused Replace All has already stored the fields it read, and
// cancelling afterwards does not restore the old ones.
TEST_F(Search, EmptyReplacementThenCancelKeepsWhatWasRead) {
  SetEditorText(u"a-a");
  am::OnDialog([&](HWND dlg) {
    SetDlgItemTextW(dlg, IDC_FIND_TEXT, u"a");
    SetDlgItemTextW(dlg, IDC_REPLACE_TEXT, u"");
    am::ClickButton(dlg, IDC_REPLACE_ALL);
    am::ClickButton(dlg, IDCANCEL);
  });
  Command(IDM_REPLACE);
  EXPECT_EQ(std::u16string(g_app.find.findText), u"a");
  EXPECT_EQ(g_app.find.replaceLength, 0);
  // Selects a true occurrence, so the empty replacement is the only thing that can hold Repl Next
  // back.
  Select(0, 1);
  Command(IDM_REPLACE_NEXT);
  EXPECT_EQ(EditorText(), u"a-a") << "Repl Next does nothing without a replacement";
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(Search, ReplaceAllWithoutOccurrenceReportsOverTheDialog) {
  SetEditorText(u"nothing here");
  HWND seen = nullptr;
  am::OnDialog([&](HWND dlg) {
    seen = dlg;
    SetDlgItemTextW(dlg, IDC_FIND_TEXT, u"zebra");
    SetDlgItemTextW(dlg, IDC_REPLACE_TEXT, u"x");
    am::ClickButton(dlg, IDC_REPLACE_ALL);
  });
  Select(1, 2);
  Command(IDM_REPLACE);
  ASSERT_EQ(Boxes().size(), 1u);
  // The report belongs to the dialog, not to the main window as with Find Next. A single box also
  // shows that no second search reported after it.
  EXPECT_EQ(Boxes()[0].owner, seen);
  EXPECT_EQ(Boxes()[0].text, NotFound(u"zebra"));
  EXPECT_EQ(EditorText(), u"nothing here");
  EXPECT_EQ(Selection(), std::make_pair(1, 2)) << "nothing is searched after the dialog closes";
  EXPECT_FALSE(Modified());
}

// A long text with a one-unit find text every `every` units, and the result of replacing them.
struct BigReplace {
  std::u16string text, result;
  // Counted in units of result, not of text.
  size_t lastStart = 0;
};
// The filler line has no "#", so the marks written here are the only occurrences. They start at
// every / 2 and repeat at that distance, so neither end of the text is a match. The expected
// result is built by copying unit by unit, independently of the search code.
BigReplace MakeBigReplace(size_t units, size_t every, const std::u16string& repl) {
  BigReplace b;
  const std::u16string line = u"the quick brown fox \u00e9\u3042 jumps over the lazy dog\r\n";
  b.text.reserve(units);
  while (b.text.size() < units) b.text += line;
  b.text.resize(units);
  for (size_t at = every / 2; at < units; at += every) b.text[at] = u'#';
  b.result.reserve(units + (units / every + 1) * repl.size());
  for (char16_t c : b.text) {
    if (c == u'#') {
      b.lastStart = b.result.size();
      b.result += repl;
    } else {
      b.result += c;
    }
  }
  return b;
}

// 86 rounds of three units make exactly 258, the length at which find texts are cut too.
std::u16string LongReplacement() {
  std::u16string r;
  while (r.size() < 258) r += u"\u7f6e\u63db-";
  r.resize(258);
  return r;
}

TEST_F(Search, ReplaceAllOfALongTextWithTheLongestReplacement) {
  // The worst-case capacity of this text is past 32 bits of bytes; the result is not.
  const std::u16string repl = LongReplacement();
  // Gives 100 marks, at 22500, 67500 and so on. Each swaps one unit for 258, so the result has
  // 4,525,700 units.
  BigReplace b = MakeBigReplace(4500000, 45000, repl);
  SetEditorText(b.text);
  Select(7, 9);
  ReplaceWith(u"#", repl, IDC_REPLACE_ALL);
  EXPECT_TRUE(Boxes().empty());
  ASSERT_EQ(EditorText().size(), b.result.size());
  // Compared as a plain truth value, so that a failure does not print millions of units; the size
  // check before it already tells a cut text from a changed one.
  EXPECT_TRUE(EditorText() == b.result);
  EXPECT_EQ(Selection(), std::make_pair(int(b.lastStart), int(b.lastStart + 258)));
  EXPECT_TRUE(Modified());
  EXPECT_EQ(Title(), u"*Quillet");
}

TEST_F(Search, ReplaceAllPastWhatTheEditorHoldsSaysNoMemoryAndKeepsTheText) {
  // The editor would cut the result to its limit; nothing may be replaced at all.
  SendMessageW(g_app.hwndEdit, EM_LIMITTEXT, 20, 0);
  SetEditorText(u"a#b#cd");
  Select(1, 2);
  ReplaceWith(u"#", u"012345678", IDC_REPLACE_ALL);  // 22 units
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"No memory.");
  EXPECT_EQ(EditorText(), u"a#b#cd");
  EXPECT_EQ(Selection(), std::make_pair(1, 2));
  EXPECT_FALSE(Modified());
  // A result of just the limit is made.
  ReplaceWith(u"#", u"01234567", IDC_REPLACE_ALL);
  // The count is still the one box from the first attempt. Four units stay and two replacements of
  // eight are added, which makes exactly the limit of 20.
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(EditorText(), u"a01234567b01234567cd");
  EXPECT_TRUE(Modified());
}

struct NoMemoryCase {
  const char* name;
  SIZE_T largestBlock;  // what the heap grants during Replace All
};
void PrintTo(const NoMemoryCase& c, std::ostream* os) { *os << c.name; }

// Lifts the heap limit after each case, even if the handler did not get that far, so that it
// cannot reach into a later test.
class ReplaceAllNoMemory : public Search, public ::testing::WithParamInterface<NoMemoryCase> {
 protected:
  void TearDown() override { plat::kernel::SetLargestBlock(SIZE_T(-1)); }
};

// There are 450,000 marks, each growing by 257 units, so 4.5 million units become about 120
// million of two bytes each.
TEST_P(ReplaceAllNoMemory, SaysSoOverTheDialogAndKeepsTheText) {
  // 4.5 M units with an occurrence every 10: the result would need 240 MB.
  const std::u16string repl = LongReplacement();
  BigReplace b = MakeBigReplace(4500000, 10, repl);
  SetEditorText(b.text);
  Select(5, 11);
  HWND seen = nullptr;
  am::OnDialog([&](HWND dlg) {
    seen = dlg;
    SetDlgItemTextW(dlg, IDC_FIND_TEXT, u"#");
    SetDlgItemTextW(dlg, IDC_REPLACE_TEXT, repl.c_str());
    // The limit holds only around the click. The text and the dialog fields are in place before
    // it, and the checks after the dialog can allocate again.
    plat::kernel::SetLargestBlock(GetParam().largestBlock);
    am::ClickButton(dlg, IDC_REPLACE_ALL);
    plat::kernel::SetLargestBlock(SIZE_T(-1));
  });
  Command(IDM_REPLACE);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"No memory.");
  EXPECT_EQ(Boxes()[0].owner, seen);
  EXPECT_EQ(Boxes()[0].caption, std::u16string(g_app.caption));
  EXPECT_EQ(Boxes()[0].style, UINT(MB_OK));
  EXPECT_TRUE(EditorText() == b.text);
  EXPECT_EQ(Selection(), std::make_pair(5, 11));
  EXPECT_FALSE(Modified());
  EXPECT_EQ(Title(), u"Quillet");
}

// The text alone takes 9 MB. The 64 MiB limit leaves room for a block of that size but not for the
// result, while 1 MiB refuses both.
INSTANTIATE_TEST_SUITE_P(
    Limits, ReplaceAllNoMemory,
    ::testing::Values(NoMemoryCase{"NoRoomForTheResult", SIZE_T(64) << 20},
                      NoMemoryCase{"NoRoomForAnyLargeBlock", SIZE_T(1) << 20}),
    [](const ::testing::TestParamInfo<NoMemoryCase>& i) { return std::string(i.param.name); });

TEST_F(Search, FindDialogIsOwnedByTheEditor) {
  HWND owner = nullptr;
  am::OnDialog([&](HWND dlg) {
    // Asked for while the dialog still exists; the click after it closes the dialog.
    owner = GetWindow(dlg, GW_OWNER);
    am::ClickButton(dlg, IDCANCEL);
  });
  Command(IDM_FIND);
  // Run over the editor; a child cannot own a window, so its top-level window does.
  EXPECT_TRUE(owner == g_app.hwndEdit || owner == g_app.hwndMain);
  // The id is still stored after the dialog has been cancelled.
  EXPECT_EQ(g_app.findDialogId, IDD_FIND);
}

}  // namespace
