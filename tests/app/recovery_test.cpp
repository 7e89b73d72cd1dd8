// The document's recovery copy in one instance: kept while modified, gone once the text is
// saved or discarded, and offered at start-up (Yes opens it modified under its own name and
// encoding, No removes it, Cancel keeps it for the next start).
#include "app_harness.h"

#include <recovery.h>

#include <functional>
#include <optional>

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

uint64_t Ticks(const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

// The file at a device path as an instance records it when it loads or saves it.
std::optional<rc::DiskIdentity> IdentityOf(const std::u16string& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  BOOL ok = GetFileInformationByHandle(f, &info);
  CloseHandle(f);
  if (!ok) return std::nullopt;
  rc::DiskIdentity d;
  d.volume = info.dwVolumeSerialNumber;
  d.indexHigh = info.nFileIndexHigh;
  d.indexLow = info.nFileIndexLow;
  d.sizeHigh = info.nFileSizeHigh;
  d.sizeLow = info.nFileSizeLow;
  d.writeTime = Ticks(info.ftLastWriteTime);
  d.changeTime = Ticks(info.ftCreationTime);
  return d;
}

// A copy left by an instance that has ended, knowing its file as disk says (none: not known).
std::string PlantCopy(const std::u16string& text, const std::u16string& path, uint32_t tag,
                      std::optional<rc::DiskIdentity> disk = std::nullopt) {
  rc::CopyHeader h;
  h.tag = tag;
  h.writer.pid = 999999;
  h.written = 133500000000000000ull;
  h.path = path;
  h.disk = disk;
  std::string name = rc::Folder() + "/free-00c0ffee.qrc";
  PutFileContents(name, rc::Encode(h, text));
  chmod(name.c_str(), 0600);
  return name;
}

int CopiesLeft() {
  int n = 0;
  for (const std::string& name : FolderNames(rc::Folder()))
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
  // With the file as this instance loaded it, for the external-change check of a recovered Save.
  ASSERT_TRUE(copy->header.disk.has_value());
  EXPECT_EQ(*copy->header.disk, *IdentityOf(Device(path)));
}

TEST(RecoveryInOneInstance, YesOpensTheCopyModifiedAndSaveWritesItsFileInItsEncoding) {
  std::string path = WriteHostFile("notes.txt", "\xEF\xBB\xBF" "old");
  PlantCopy(u"recovered \x65E5\x672C\r\nline", Device(path), EncodingUtf8, IdentityOf(Device(path)));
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
  // The file is as the ended instance knew it: written without a question.
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(FileContents(path), "\xEF\xBB\xBF" "recovered \xE6\x97\xA5\xE6\x9C\xAC\r\nline");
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
  EXPECT_EQ(FileContents(path), "\xFF\xFE" "A");
  EXPECT_TRUE(Modified());
}

// Another program wrote the file after the instance holding the copy ended, or the copy never
// said what the file was (an older one): Save asks first, No keeps their version byte for byte,
// Yes writes ours. An unknown file that is not there any more is simply written.
TEST(RecoveryInOneInstance, ARecoveredSaveAsksWhenTheFileMayHaveChangedSince) {
  struct Case {
    const char* what;
    bool identity;           // the copy knows the file as it was before the change
    const char* changedTo;   // what another program wrote after the end; nullptr: nothing
    bool removed;            // the file is gone before the start
    bool asks;
  } cases[] = {
      {"changed since", true, "their edit, a longer one", false, true},
      {"rewritten the same size", true, "OLD TEXT", false, true},
      {"copy without the file's identity", false, nullptr, false, true},
      {"unknown and gone", false, nullptr, true, false},
  };
  for (const Case& c : cases) {
    for (int answer : {IDNO, IDYES}) {
      SCOPED_TRACE(std::string(c.what) + (answer == IDYES ? ", Yes" : ", No"));
      std::string path = WriteHostFile("shared.txt", "old text");
      std::optional<rc::DiskIdentity> before = c.identity ? IdentityOf(Device(path)) : std::nullopt;
      if (c.changedTo) {
        // Another program's write, later than the first by the clock the file's times keep.
        usleep(20000);
        PutFileContents(path, c.changedTo);
      }
      if (c.removed) unlink(path.c_str());
      std::string theirs = c.removed ? "" : FileContents(path);
      PlantCopy(u"ours", Device(path), EncodingAnsi, before);
      AnswerBoxes({IDYES});
      if (!g_app.hwndMain) {
        ASSERT_EQ(Start(nullptr), 1);
      } else {
        OfferRecoveredDocuments(TRUE);
        am::PumpUntilIdle();
      }
      ASSERT_EQ(EditorText(), u"ours");
      AnswerBoxes({answer});
      Command(IDM_SAVE);
      if (!c.asks) {
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(FileContents(path), "ours");
        EXPECT_FALSE(Modified());
      } else {
        ASSERT_EQ(Boxes().size(), 1u);
        WCHAR question[512];
        ASSERT_GT(LoadStringW(g_app.hInst, IDS_CHANGED_ON_DISK, question, 512), 0);
        EXPECT_EQ(Boxes()[0].text, std::u16string(question));
        EXPECT_EQ(Boxes()[0].style & MB_TYPEMASK, UINT(MB_YESNO));
        EXPECT_EQ(FileContents(path), answer == IDYES ? "ours" : theirs);
        EXPECT_EQ(Modified(), answer != IDYES);
        EXPECT_EQ(CopiesLeft(), answer == IDYES ? 0 : 1);
      }
      // Whatever is left: discarded, so the next case starts clean.
      AnswerBoxes({IDNO});
      Command(IDM_NEW);
      ASSERT_EQ(CopiesLeft(), 0);
    }
  }
}

// A copy of an unnamed document: Save asks for a name, as for any unnamed text.
TEST(RecoveryInOneInstance, ARecoveredUnnamedCopyIsSavedUnderANewName) {
  PlantCopy(u"never named", u"", EncodingAnsi);
  AnswerBoxes({IDYES});
  ASSERT_EQ(Start(nullptr), 1);
  ASSERT_EQ(EditorText(), u"never named");
  std::string target = HostFile("named.txt");
  AnswerFileDialogs({Device(target)});
  AnswerBoxes({IDNO});
  Command(IDM_SAVE);
  ASSERT_EQ(am::FileDialogs().size(), 1u);
  EXPECT_TRUE(am::FileDialogs()[0].save);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(FileContents(target), "never named");
  EXPECT_FALSE(Modified());
  EXPECT_EQ(CopiesLeft(), 0);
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
