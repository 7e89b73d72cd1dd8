// The receiving side of the hand-off: the question, the bounded copy, the quotes.
#include "app_harness.h"

using namespace harness;

namespace {

LRESULT HandOver(const void* data, DWORD bytes) {
  COPYDATASTRUCT cds{};
  cds.cbData = bytes;
  cds.lpData = const_cast<void*>(data);
  LRESULT r = SendMessageW(g_app.hwndMain, WM_COPYDATA, WPARAM(g_app.hwndMain), LPARAM(&cds));
  plat::automation::PumpUntilIdle();
  return r;
}

LRESULT HandOver(const std::u16string& text) { return HandOver(text.c_str(), DWORD((text.size() + 1) * 2)); }

class HandOff : public ::testing::Test {
 protected:
  std::string next;
  void SetUp() override {
    next = WriteHostFile("next file.txt", "next");
    ASSERT_EQ(Start(nullptr), 1);
    TypeIntoEditor(u"mine");
  }
};

TEST_F(HandOff, CancelKeepsTheDocumentAndPath) {
  AnswerBoxes({IDCANCEL});
  EXPECT_EQ(HandOver(Device(next)), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, u"Save");
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndMain);
  EXPECT_EQ(Boxes()[0].style, UINT(MB_YESNOCANCEL));
  EXPECT_EQ(EditorText(), u"mine");
  EXPECT_EQ(g_app.filePath[0], 0);
}

TEST_F(HandOff, NoDropsTheChangesAndLoads) {
  AnswerBoxes({IDNO});
  HandOver(Device(next));
  EXPECT_EQ(EditorText(), u"next");
  EXPECT_EQ(Title(), u"next file - Quillet");
}

TEST_F(HandOff, YesSavesFirstOrStopsWhenTheSaveIsCancelled) {
  AnswerBoxes({IDYES});
  AnswerFileDialogs({u""});
  HandOver(Device(next));
  EXPECT_EQ(EditorText(), u"mine");

  std::string saved = HostFile("saved.txt");
  AnswerBoxes({IDYES});
  AnswerFileDialogs({Device(saved)});
  HandOver(Device(next));
  EXPECT_EQ(FileContents(saved), "mine");
  EXPECT_EQ(EditorText(), u"next");
  EXPECT_EQ(std::u16string(g_app.filePath), Device(next));
}

TEST_F(HandOff, QuotesAroundThePathAreRemoved) {
  AnswerBoxes({IDNO});
  HandOver(u"\"\"" + Device(next) + u"\"");
  EXPECT_EQ(std::u16string(g_app.filePath), Device(next));
  EXPECT_EQ(EditorText(), u"next");
}

// Cut to the 259 units that filePath holds, the text would name another file: refused whole,
// before any question, and the shown document stays as it was.
TEST_F(HandOff, TextLongerThanAPathIsRefused) {
  AnswerBoxes({IDNO, IDOK});
  std::u16string text = u"\\" + std::u16string(299, u'x');
  HandOver(text);
  EXPECT_EQ(g_app.filePath[0], 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"CreateFile: failed.");
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndEdit);
  EXPECT_EQ(EditorText(), u"mine");
  EXPECT_TRUE(Modified());

  // 259 units still fit: such a path is tried as it is.
  AnswerBoxes({IDNO, IDOK});
  HandOver(text.substr(0, 259));
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].text, u"CreateFile: failed.");
  EXPECT_EQ(g_app.filePath[0], 0) << "the failed load leaves the shown document's path";
}

TEST_F(HandOff, CopyStaysInsideTheBlock) {
  AnswerBoxes({IDNO});
  // No terminator inside the block and an odd byte count: only whole units inside it count.
  std::u16string path = Device(next);
  std::u16string text = path + u"XYZ";
  HandOver(text.c_str(), DWORD(path.size() * 2 + 1));
  EXPECT_EQ(std::u16string(g_app.filePath), path);
  EXPECT_EQ(EditorText(), u"next");
}

TEST_F(HandOff, EmptyOrMissingBlockLoadsNothing) {
  AnswerBoxes({IDNO, IDOK, IDNO, IDOK, IDNO, IDOK});
  HandOver(u"ignored", 0);
  EXPECT_EQ(g_app.filePath[0], 0);
  HandOver(nullptr, 40);
  EXPECT_EQ(g_app.filePath[0], 0);
  HandOver(u"x", 1);
  EXPECT_EQ(g_app.filePath[0], 0);
  EXPECT_TRUE(IsWindow(g_app.hwndMain));
  // Each hand-off asks (the failed load leaves the edits in place), then reports the empty path.
  ASSERT_EQ(Boxes().size(), 6u);
  for (size_t i = 0; i < Boxes().size(); i += 2) {
    EXPECT_EQ(Boxes()[i].caption, u"Save");
    EXPECT_EQ(Boxes()[i + 1].text, u"CreateFile: failed.");
  }
  EXPECT_EQ(EditorText(), u"mine");
}

}  // namespace
