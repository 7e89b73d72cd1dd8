// The document's recovery copy in one instance: kept while modified, gone once the text is
// saved or discarded, and offered at start-up (Yes opens it modified under its own name and
// encoding, No removes it, Cancel keeps it for the next start).
#include "app_harness.h"

#include <recovery.h>

#include <functional>

#include "recovery/copy_file.h"
#include "recovery/keeper.h"

using namespace harness;
namespace rc = plat::recovery;

namespace {

bool OwnCopyExists() { return access(rc::OwnCopyPath().c_str(), F_OK) == 0; }

// Types and makes sure the copy is on disk now, as a signal would.
void TypeAndKeep(const std::u16string& s) {
  TypeIntoEditor(s);
  rc::FlushBeforeExit();
  ASSERT_TRUE(OwnCopyExists());
}

// A copy left by an instance that has ended.
std::string PlantCopy(const std::u16string& text, const std::u16string& path, uint32_t tag) {
  rc::CopyHeader h;
  h.tag = tag;
  h.writer.pid = 999999;
  h.written = 133500000000000000ull;
  h.path = path;
  std::string name = rc::Folder() + "/free-00c0ffee.qrc";
  PutFileContents(name, rc::Encode(h, text));
  chmod(name.c_str(), 0600);
  return name;
}

int CopiesLeft() {
  int n = 0;
  for (const std::string& name : ListFolder(rc::Folder()))
    if (rc::ParseName(name)) ++n;
  return n;
}

}  // namespace

TEST(RecoveryInOneInstance, SavingOrDiscardingTheChangesRemovesTheCopy) {
  struct Case {
    const char* what;
    std::function<void(const std::string& other)> act;
  } cases[] = {
      {"Save", [](const std::string&) { Command(IDM_SAVE); }},
      {"Save As", [](const std::string&) {
         AnswerFileDialogs({Device(HostFile("elsewhere.txt"))});
         Command(IDM_SAVE_AS);
       }},
      {"New answered No", [](const std::string&) {
         AnswerBoxes({IDNO});
         Command(IDM_NEW);
       }},
      {"Open answered No", [](const std::string& other) {
         AnswerBoxes({IDNO});
         AnswerFileDialogs({Device(other)});
         Command(IDM_OPEN);
       }},
      {"Exit answered No", [](const std::string&) {
         AnswerBoxes({IDNO});
         Command(IDM_EXIT);
       }},
  };
  std::string path = WriteHostFile("doc.txt", "saved text");
  std::string other = WriteHostFile("other.txt", "other text");
  ASSERT_EQ(Start(u"-new " + Device(path)), 1);
  for (const Case& c : cases) {
    TypeAndKeep(u"more ");
    c.act(other);
    EXPECT_FALSE(OwnCopyExists()) << c.what;
    EXPECT_FALSE(rc::Busy()) << c.what;
  }
}

TEST(RecoveryInOneInstance, ChangesStillInTheEditorKeepTheirCopy) {
  std::string path = WriteHostFile("doc.txt", "saved text");
  ASSERT_EQ(Start(u"-new " + Device(path)), 1);
  TypeAndKeep(u"more ");
  // No, then the open dialog cancelled: the text is still there, unsaved.
  AnswerBoxes({IDNO});
  AnswerFileDialogs({u""});
  Command(IDM_OPEN);
  EXPECT_TRUE(OwnCopyExists());
  // Cancel in the question, and a save that fails: the same.
  AnswerBoxes({IDCANCEL});
  Command(IDM_NEW);
  EXPECT_TRUE(OwnCopyExists());
  EXPECT_EQ(EditorText(), u"more saved text");
  auto copy = rc::ReadCopyFile(rc::OwnCopyPath());
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->text, u"more saved text");
  EXPECT_EQ(copy->header.path, Device(path));
}

TEST(RecoveryInOneInstance, YesOpensTheCopyModifiedAndSaveWritesItsFileInItsEncoding) {
  std::string path = WriteHostFile("notes.txt", "\xEF\xBB\xBF" "old");
  PlantCopy(u"recovered \x65E5\x672C\r\nline", Device(path), EncodingUtf8);
  AnswerBoxes({IDYES});
  ASSERT_EQ(Start(nullptr), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  const auto& box = Boxes()[0];
  EXPECT_EQ(box.owner, g_app.hwndMain);
  EXPECT_EQ(box.caption, u"Quillet");
  EXPECT_EQ(box.style, UINT(MB_YESNOCANCEL));
  WCHAR prompt[256];
  ASSERT_GT(LoadStringW(g_app.hInst, IDS_RECOVER_PROMPT, prompt, 256), 0);
  EXPECT_EQ(box.text, std::u16string(prompt));

  EXPECT_EQ(EditorText(), u"recovered \x65E5\x672C\r\nline");
  EXPECT_TRUE(Modified());
  EXPECT_EQ(Title(), u"*notes - Quillet");
  EXPECT_EQ(std::u16string(g_app.filePath), Device(path));
  // The copy is now this instance's own, until the save.
  EXPECT_TRUE(OwnCopyExists());
  EXPECT_EQ(CopiesLeft(), 1);
  Command(IDM_SAVE);
  EXPECT_EQ(ReadHostFile(path), "\xEF\xBB\xBF" "recovered \xE6\x97\xA5\xE6\x9C\xAC\r\nline");
  EXPECT_EQ(CopiesLeft(), 0);
  EXPECT_EQ(Title(), u"notes - Quillet");
}

// A copy of a text that could not keep every byte of its file: Save still asks for a name first.
TEST(RecoveryInOneInstance, ACopyOfALossyLoadStillAsksBeforeSavingOverTheFile) {
  std::string path = WriteHostFile("odd.txt", "\xFF\xFE" "A");
  PlantCopy(u"edited", Device(path), EncodingUtf16Le | 0x100);
  AnswerBoxes({IDYES});
  ASSERT_EQ(Start(nullptr), 1);
  ASSERT_EQ(EditorText(), u"edited");
  EXPECT_EQ(g_app.encoding->kind, DWORD(EncodingUtf16Le));
  AnswerFileDialogs({u""});
  Command(IDM_SAVE);
  ASSERT_EQ(am::FileDialogs().size(), 1u);
  EXPECT_TRUE(am::FileDialogs()[0].save);
  EXPECT_EQ(ReadHostFile(path), "\xFF\xFE" "A");
  EXPECT_TRUE(Modified());
}

TEST(RecoveryInOneInstance, NoRemovesTheCopiesAndCancelKeepsThemForTheNextStart) {
  struct Case {
    int answer;
    int copiesAfter;
    int claimableAfter;
  } cases[] = {{IDNO, 0, 0}, {IDCANCEL, 1, 1}};
  for (const Case& c : cases) {
    PlantCopy(u"left behind", u"", EncodingAnsi);
    if (!g_app.hwndMain) {
      AnswerBoxes({c.answer});
      ASSERT_EQ(Start(nullptr), 1);
    } else {
      // The same answers as at start-up, asked again by the routine that start-up runs.
      AnswerBoxes({c.answer});
      OfferRecoveredDocuments(TRUE);
      am::PumpUntilIdle();
    }
    EXPECT_EQ(Boxes().size(), 1u) << c.answer;
    EXPECT_EQ(EditorText(), u"") << c.answer;
    EXPECT_FALSE(Modified()) << c.answer;
    EXPECT_EQ(CopiesLeft(), c.copiesAfter) << c.answer;
    DWORD flags = 0;
    EXPECT_EQ(RecoveryClaimCopies(&flags), c.claimableAfter) << c.answer;
    RecoveryDeleteCopies();
  }
}

TEST(RecoveryInOneInstance, NothingToOfferAsksNothing) {
  ASSERT_EQ(Start(nullptr), 1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Title(), u"Quillet");
}
