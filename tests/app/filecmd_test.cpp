// File commands, the save-as dialog's filters and the question about unsaved changes.
#include "app_harness.h"

using namespace harness;

namespace {

using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;
// These two filters, in this order, are what the dialogs offer for a .txt path, an empty path or
// one ending in a dot. The tests compare whole vectors, so the order and the labels count as much
// as the patterns.
const Pairs kStandard = {{u"Text (*.txt)", u"*.txt"}, {u"All (*.*)", u"*.*"}};

struct FilterCase {
  const char* name;
  std::u16string filePath;
  Pairs filters;
  std::u16string defExt;
};
// GoogleTest finds this overload through the argument's type and prints the row's name in a
// failure message instead of the raw bytes of the struct.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }


class SaveFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(SaveFilters, OfferTheDocumentsExtension) {
  const FilterCase& c = GetParam();
  ASSERT_EQ(Start(nullptr), 1);
  // The extra unit copies the terminator. For the Empty row it is the only unit copied, which
  // makes the document unnamed. A row's path must leave room for it in g_app.filePath.
  std::char_traits<char16_t>::copy(g_app.filePath, c.filePath.c_str(), c.filePath.size() + 1);
  // An empty answer stands for a cancelled dialog, so each row can look at what was offered
  // without anything being written.
  AnswerFileDialogs({u""});
  // Counting from here keeps the check independent of dialogs already on record.
  size_t before = plat::automation::FileDialogs().size();
  Command(IDM_SAVE_AS);
  ASSERT_EQ(plat::automation::FileDialogs().size(), before + 1);
  const auto& rec = plat::automation::FileDialogs().back();
  EXPECT_TRUE(rec.save);
  EXPECT_EQ(rec.owner, g_app.hwndEdit);
  EXPECT_EQ(rec.filters, c.filters);
  EXPECT_EQ(rec.defExt, c.defExt);
  EXPECT_EQ(rec.proposedPath, c.filePath);
  EXPECT_EQ(rec.maxFile, 260u);
  EXPECT_EQ(std::u16string(g_app.filePath), c.filePath) << "a cancelled dialog changes nothing";
}

// The document's own extension goes first, and the same text serves as label and pattern:
// With(u".log") gives {".log", ".log"}, then Text, then All.
Pairs With(const std::u16string& ext) {
  Pairs p = {{ext, ext}};
  p.insert(p.end(), kStandard.begin(), kStandard.end());
  return p;
}

// The extension is everything from the dot on, even when the dot sits in a folder name: "\Release
// 1.5\readme" yields the filter ".5\readme" and the default "5\readme". The .txt comparison
// ignores case, so notes.TXT gets no filter of its own and the default is the lower-case "txt". A
// path with nothing after the dot is treated like an empty one.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveFilters,
    ::testing::Values(FilterCase{"Log", u"\\My Documents\\data.log", With(u".log"), u"log"},
                      FilterCase{"UpperTxt", u"\\My Documents\\notes.TXT", kStandard, u"txt"},
                      FilterCase{"Empty", u"", kStandard, u"txt"},
                      FilterCase{"TrailingDot", u"\\My Documents\\letter.", kStandard, u"txt"},
                      FilterCase{"DotInFolder", u"\\Release 1.5\\readme", With(u".5\\readme"), u"5\\readme"}),
    [](const ::testing::TestParamInfo<FilterCase>& i) { return std::string(i.param.name); });

TEST(FileCommands, SaveOfAnUnnamedDocumentAsksForAName) {
  ASSERT_EQ(Start(nullptr), 1);
  TypeIntoEditor(u"abc");
  std::string path = HostFile("named.txt");
  AnswerFileDialogs({Device(path)});
  Command(IDM_SAVE);
  ASSERT_FALSE(plat::automation::FileDialogs().empty());
  EXPECT_EQ(plat::automation::FileDialogs().back().filters, kStandard);
  EXPECT_EQ(plat::automation::FileDialogs().back().defExt, u"txt");
  EXPECT_EQ(FileContents(path), "abc");
  // The title is the file name without folder and extension. A leading asterisk would mean the
  // text still counts as modified after the save.
  EXPECT_EQ(Title(), u"named - Quillet");
}

TEST(FileCommands, OpenProposesThePathAndLoads) {
  std::string first = WriteHostFile("first.txt", "one");
  // The first three bytes are the UTF-8 mark. It must set the encoding and not show up in the
  // editor text. A hex escape takes in every hex digit that follows it, so text written directly
  // after the mark must not begin with 0-9 or a-f.
  std::string second = WriteHostFile("second.txt", "\xEF\xBB\xBFtwo");
  ASSERT_EQ(Start(Device(first)), 1);
  AnswerFileDialogs({Device(second)});
  Command(IDM_OPEN);
  const auto& rec = plat::automation::FileDialogs().back();
  EXPECT_FALSE(rec.save);
  EXPECT_EQ(rec.owner, g_app.hwndEdit);
  EXPECT_EQ(rec.proposedPath, Device(first));
  EXPECT_EQ(rec.filters, kStandard);
  EXPECT_EQ(EditorText(), u"two");
  EXPECT_EQ(Title(), u"second - Quillet");
  EXPECT_EQ(g_app.encoding->kind, DWORD(EncodingUtf8));

  // Cancelling a second Open must leave both the text and the path of the file loaded before.
  AnswerFileDialogs({u""});
  Command(IDM_OPEN);
  EXPECT_EQ(EditorText(), u"two");
  EXPECT_EQ(std::u16string(g_app.filePath), Device(second));
}

TEST(FileCommands, QuestionBeforeNewAndItsAnswers) {
  std::string path = WriteHostFile("u8.txt", "\xEF\xBB\xBFkeep");
  ASSERT_EQ(Start(Device(path)), 1);
  // After a load the caret is at the start, so the typed X lands before the text and gives
  // "Xkeep".
  TypeIntoEditor(u"X");

  AnswerBoxes({IDCANCEL});
  Command(IDM_NEW);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndMain);
  EXPECT_EQ(Boxes()[0].caption, u"New");
  EXPECT_EQ(Boxes()[0].text, std::u16string(g_app.savePrompt));
  EXPECT_EQ(Boxes()[0].style, UINT(MB_YESNOCANCEL));
  EXPECT_EQ(EditorText(), u"Xkeep");
  EXPECT_TRUE(Modified());

  AnswerBoxes({IDNO});
  Command(IDM_NEW);
  // The count is one again and not two: each AnswerBoxes call starts a fresh record, so Boxes()
  // holds only what came up since then.
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(EditorText(), u"");
  EXPECT_FALSE(Modified());
  EXPECT_EQ(g_app.filePath[0], 0);
  // The loaded file was UTF-8, so this proves that New resets the encoding and does not carry it
  // over to the next document.
  EXPECT_EQ(g_app.encoding, AnsiEncoding());
  EXPECT_EQ(Title(), u"Quillet");
  // Answering No drops the X without touching the file, which still holds its mark and its old
  // text.
  EXPECT_EQ(FileContents(path), "\xEF\xBB\xBFkeep");

  TypeIntoEditor(u"plain");
  EXPECT_EQ(Title(), u"*Quillet");
  std::string out = HostFile("plain.txt");
  AnswerFileDialogs({Device(out)});
  Command(IDM_SAVE);
  EXPECT_EQ(FileContents(out), "plain") << "after New the document is ANSI, without a mark";
}

TEST(FileCommands, YesSavesThroughTheDialogEvenWithAPath) {
  std::string path = WriteHostFile("orig.txt", "o");
  ASSERT_EQ(Start(Device(path)), 1);
  TypeIntoEditor(u"edited ");
  std::string other = HostFile("other.txt");

  // Yes, then cancelling the save-as dialog: nothing happens.
  AnswerBoxes({IDYES});
  AnswerFileDialogs({u""});
  Command(IDM_NEW);
  EXPECT_EQ(plat::automation::FileDialogs().back().proposedPath, Device(path));
  EXPECT_EQ(EditorText(), u"edited o");
  EXPECT_TRUE(Modified());

  // The text goes to the file chosen in the dialog, the original keeps its single "o", and only
  // after that save does New empty the editor.
  AnswerBoxes({IDYES});
  AnswerFileDialogs({Device(other)});
  Command(IDM_NEW);
  EXPECT_EQ(FileContents(other), "edited o");
  EXPECT_EQ(FileContents(path), "o");
  EXPECT_EQ(EditorText(), u"");
}

TEST(FileCommands, SaveAsKeepsTheEncoding) {
  // The length is given because the literal contains a zero byte: without it the string would end
  // after three bytes. The four bytes are the UTF-16 little-endian mark and the letter A.
  std::string path = WriteHostFile("w.txt", std::string("\xFF\xFE\x41\x00", 4));
  ASSERT_EQ(Start(Device(path)), 1);
  std::string copy = HostFile("copy.log");
  AnswerFileDialogs({Device(copy)});
  Command(IDM_SAVE_AS);
  EXPECT_EQ(FileContents(copy), std::string("\xFF\xFE\x41\x00", 4));
  EXPECT_EQ(Title(), u"copy - Quillet");
}

TEST(FileCommands, ExitAsksOnlyWithChanges) {
  ASSERT_EQ(Start(nullptr), 1);
  TypeIntoEditor(u"unsaved");
  AnswerBoxes({IDCANCEL});
  Command(IDM_EXIT);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, u"Quillet");
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndMain);
  EXPECT_TRUE(IsWindow(g_app.hwndMenuBar));
  EXPECT_EQ(EditorText(), u"unsaved");

  // Yes, then cancelling the save-as dialog: still running, still modified.
  AnswerBoxes({IDYES});
  AnswerFileDialogs({u""});
  Command(IDM_EXIT);
  // One box means that cancelling the save-as dialog ends the exit quietly, with no second
  // question or error.
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_TRUE(IsWindow(g_app.hwndMenuBar));
  EXPECT_TRUE(Modified());
  EXPECT_EQ(Title(), u"*Quillet");

  AnswerBoxes({IDNO});
  Command(IDM_EXIT);
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_FALSE(IsWindow(g_app.hwndMenuBar)) << "the destroy handling ran";
}

TEST(FileCommands, ExitWithoutChangesAsksNothing) {
  ASSERT_EQ(Start(nullptr), 1);
  // The answer is a guard: a question that wrongly came up would be recorded and would stop the
  // exit, so both checks below would fail.
  AnswerBoxes({IDCANCEL});
  Command(IDM_EXIT);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(IsWindow(g_app.hwndMenuBar));
}

}  // namespace
