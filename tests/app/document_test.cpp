// Loading and saving in the three encodings, the title, and what failures leave behind.
#include "app_harness.h"

#include <signal.h>
#include <sys/resource.h>

#include <random>

using namespace harness;

namespace {

// Starts the program on real files, drives it through its own menu commands, and compares the
// editor, title, message boxes and disk with what is expected. Tables of byte strings cover loads
// that keep their file whole and loads that cannot; single tests stage failures and check that the
// shown document, its path and the old file survive. The tests share the program's global g_app
// and the harness's scripted answers. Answers are queued before the command that raises the box or
// dialog, and the records are read after it. AnswerBoxes also starts a fresh box record, so a
// count taken later runs from the last such call.
struct RoundTrip {
  const char* name;
  std::string bytes;
  std::u16string text;
  DWORD kind;
  std::string saved;      // what Save writes back without an edit
  const char* acp = "";  // the ANSI code page, when the case needs one
};
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

// Called before Start, so that the program finds the page already set when it loads the file. A
// null or empty name leaves the variable alone instead of clearing it, so such a case runs under
// whatever the environment already gives.
void SetAnsiCodePage(const char* acp) {
  if (acp && *acp) setenv("QUILLET_ACP", acp, 1);
}


class LoadSave : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(LoadSave, LoadsDetectsAndWritesBack) {
  const RoundTrip& c = GetParam();
  SetAnsiCodePage(c.acp);
  std::string path = WriteHostFile("doc.txt", c.bytes);
  AnswerBoxes({IDOK});
  ASSERT_EQ(Start(Device(path)), 1);
  // Listed after the load and compared after the save, so a temporary or backup file that the save
  // left in the folder would show up as an extra name.
  std::vector<std::string> before = FolderNames(TestRoot());
  EXPECT_TRUE(Boxes().empty()) << Narrow(Boxes().empty() ? u"" : Boxes()[0].text);
  EXPECT_EQ(EditorText(), c.text);
  ASSERT_NE(g_app.encoding, nullptr);
  EXPECT_EQ(g_app.encoding->kind, c.kind);
  EXPECT_EQ(Title(), u"doc - Quillet");
  EXPECT_FALSE(Modified());

  // Dialogs are counted before and after because the record is cumulative; an equal count means
  // Save went straight to the known path.
  size_t dialogs = plat::automation::FileDialogs().size();
  Command(IDM_SAVE);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(plat::automation::FileDialogs().size(), dialogs);
  EXPECT_EQ(FileContents(path), c.saved);
  EXPECT_EQ(FolderNames(TestRoot()), before);
}

// Byte strings holding zeros carry an explicit length, since a string built from a plain literal
// ends at the first zero. UTF-16 is read low byte first, so 42 30 becomes U+3042. The lone
// surrogate is written as two literals because a hex escape would swallow the A as another digit.
// In Cp1252BytesUnderUtf8, 80 becomes U+20AC while the unassigned 81 becomes U+0081; giving each
// byte a character of its own is what lets the save reproduce it.
INSTANTIATE_TEST_SUITE_P(
    Encodings, LoadSave,
    ::testing::Values(
        RoundTrip{"Empty", "", u"", EncodingAnsi, ""},
        RoundTrip{"Utf8MarkAlone", "\xEF\xBB\xBF", u"", EncodingUtf8, "\xEF\xBB\xBF"},
        RoundTrip{"Utf16", std::string("\xFF\xFE\x41\x00\x42\x00", 6), u"AB", EncodingUtf16Le,
                  std::string("\xFF\xFE\x41\x00\x42\x00", 6)},
        RoundTrip{"Utf16MarkAlone", "\xFF\xFE", u"", EncodingUtf16Le, "\xFF\xFE"},
        RoundTrip{"Utf16Japanese", std::string("\xFF\xFE\x42\x30\r\x00\n\x00", 8), u"\u3042\r\n",
                  EncodingUtf16Le, std::string("\xFF\xFE\x42\x30\r\x00\n\x00", 8)},
        RoundTrip{"Utf8Text", "\xEF\xBB\xBFh\xC3\xA9\r\nz", u"h\u00e9\r\nz", EncodingUtf8,
                  "\xEF\xBB\xBFh\xC3\xA9\r\nz"},
        RoundTrip{"AnsiLineEndsKept", "a\rb\nc\r\n", u"a\rb\nc\r\n", EncodingAnsi, "a\rb\nc\r\n"},
        RoundTrip{"Utf16LoneSurrogate", std::string("\xFF\xFE\x00\xD8\x41\x00", 6), u"\xD800" u"A", EncodingUtf16Le,
                  std::string("\xFF\xFE\x00\xD8\x41\x00", 6)},
        // Under a UTF-8 ANSI page: UTF-8 without a mark stays UTF-8, anything else is Windows-1252.
        RoundTrip{"Utf8WithoutMark", "h\xC3\xA9\r\n", u"h\u00e9\r\n", EncodingAnsi, "h\xC3\xA9\r\n", "65001"},
        RoundTrip{"Latin1UnderUtf8", "caf\xE9\r\n\xA0\xFF", u"caf\u00e9\r\n\u00a0\u00ff", EncodingWindows1252,
                  "caf\xE9\r\n\xA0\xFF", "65001"},
        RoundTrip{"Cp1252BytesUnderUtf8", "\x80\x81\x8D\x8F\x90\x9D", u"\u20ac\u0081\u008d\u008f\u0090\u009d",
                  EncodingWindows1252, "\x80\x81\x8D\x8F\x90\x9D", "65001"},
        RoundTrip{"Cp1252ControlsUnder1252", "a\x81\x8D\x8F\x90\x9D", u"a\u0081\u008d\u008f\u0090\u009d",
                  EncodingAnsi, "a\x81\x8D\x8F\x90\x9D", "1252"},
        RoundTrip{"ShiftJis", "\x95\xCF\x8D\x58\r\n\xB1", u"\u5909\u66f4\r\n\uff71", EncodingAnsi,
                  "\x95\xCF\x8D\x58\r\n\xB1", "932"},
        RoundTrip{"ShiftJisSingleBytes", "\x80\xA0\xFD\xFE\xFF", u"\u0080\uf8f0\uf8f1\uf8f2\uf8f3", EncodingAnsi,
                  "\x80\xA0\xFD\xFE\xFF", "932"},
        RoundTrip{"HebrewPointsStayApart", "\xE0\xC8", u"\u05d0\u05b8", EncodingAnsi, "\xE0\xC8", "1255"}),
    [](const ::testing::TestParamInfo<RoundTrip>& i) { return std::string(i.param.name); });

TEST(Document, EditMarksTitleAndSaveClearsIt) {
  std::string path = WriteHostFile("notes.txt", "\xEF\xBB\xBFhello");
  ASSERT_EQ(Start(Device(path)), 1);
  EXPECT_EQ(Title(), u"notes - Quillet");
  // Positions count characters of the text, not bytes of the file: the three mark bytes are not in
  // the editor, so 5 is the end of "hello".
  Select(5, 5);
  TypeIntoEditor(u" world");
  EXPECT_EQ(Title(), u"*notes - Quillet");
  Command(IDM_SAVE);
  EXPECT_EQ(Title(), u"notes - Quillet");
  EXPECT_EQ(FileContents(path), "\xEF\xBB\xBFhello world");
  EXPECT_EQ(g_app.encoding->kind, DWORD(EncodingUtf8));
}

// Sets the path and the modified flag directly and calls UpdateTitle, so no file is needed. The
// rows fix the rules: the folder is dropped and the name is cut at its first dot, so
// "archive.tar.gz" gives "archive". When nothing is left, as with ".profile" or a path ending in a
// backslash, the title is the program's name alone, still with the star if modified.
TEST(Document, TitleTable) {
  ASSERT_EQ(Start(nullptr), 1);
  EXPECT_EQ(Title(), u"Quillet");
  struct Row {
    const char16_t* path;
    bool modified;
    const char16_t* title;
  } rows[] = {
      {u"\\My Documents\\notes.txt", false, u"notes - Quillet"},
      {u"\\My Documents\\notes.txt", true, u"*notes - Quillet"},
      {u"\\My Documents\\archive.tar.gz", false, u"archive - Quillet"},
      {u"\\My Documents\\.profile", false, u"Quillet"},
      {u"notes.txt", false, u"notes - Quillet"},
      {u"", false, u"Quillet"},
      {u"", true, u"*Quillet"},
      {u"\\folder.d\\", true, u"*Quillet"},
      {u"\\folder.d\\readme", false, u"readme - Quillet"},
  };
  for (const Row& r : rows) {
    // The extra unit is the terminator; without it a short path would keep the tail of the longer
    // one from the row before.
    std::char_traits<char16_t>::copy(g_app.filePath, r.path, std::char_traits<char16_t>::length(r.path) + 1);
    SendMessageW(g_app.hwndEdit, EM_SETMODIFY, r.modified, 0);
    UpdateTitle();
    EXPECT_EQ(Title(), r.title) << Narrow(r.path);
    EXPECT_EQ(g_app.titleModified != 0, r.modified);
  }
}

TEST(Document, TitleCutsLongNames) {
  ASSERT_EQ(Start(nullptr), 1);
  // One backslash and 258 letters make 259 units, 260 with the terminator, which is the length of
  // MAX_PATH.
  std::u16string path = u"\\" + std::u16string(258, u'n');
  std::char_traits<char16_t>::copy(g_app.filePath, path.c_str(), path.size() + 1);
  SendMessageW(g_app.hwndEdit, EM_SETMODIFY, 1, 0);
  UpdateTitle();
  // 255 units of base name would leave no room: the whole title is cut to 255 units.
  std::u16string expected = (u"*" + std::u16string(255, u'n') + u" - Quillet").substr(0, 255);
  // The star takes one of the 255 units, so 254 letters follow it and the " - Quillet" ending is
  // cut off altogether.
  EXPECT_EQ(Title(), expected);
}

// A file that cannot be loaded at start-up leaves an unnamed document: Save asks for a name.
TEST(Document, MissingFileIsReportedOverTheEditorAndSaveAsksForAName) {
  std::string path = HostFile("new.txt");
  // Queued before Start because the load, and with it the failure box, happens inside Start.
  AnswerBoxes({IDOK});
  ASSERT_EQ(Start(Device(path)), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"CreateFile: failed.");
  EXPECT_EQ(Boxes()[0].caption, u"Quillet");
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndEdit);
  EXPECT_EQ(Boxes()[0].style, UINT(MB_OK));
  EXPECT_EQ(EditorText(), u"");
  EXPECT_EQ(Title(), u"Quillet");
  // The empty path is what makes the Save below ask for a name instead of creating the missing
  // file unasked.
  EXPECT_EQ(g_app.filePath[0], 0);

  TypeIntoEditor(u"fresh");
  AnswerFileDialogs({Device(path)});
  Command(IDM_SAVE);
  // Still the one box from start-up: the save itself raised none.
  EXPECT_EQ(Boxes().size(), 1u);
  ASSERT_EQ(plat::automation::FileDialogs().size(), 1u);
  EXPECT_EQ(FileContents(path), "fresh");
  EXPECT_EQ(Title(), u"new - Quillet");
}

TEST(Document, AnsiCharactersOutsideTheCodePageBecomeTheDefaultCharacter) {
  // The ANSI code page is the locale's unless a setting names one; Latin-1 cannot hold U+3042.
  setenv("QUILLET_ACP", "1252", 1);
  std::string path = WriteHostFile("ansi.txt", "abc\xE9");
  ASSERT_EQ(Start(Device(path)), 1);
  ASSERT_EQ(g_app.encoding->kind, DWORD(EncodingAnsi));
  if (GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8 here";
  EXPECT_EQ(EditorText(), u"abc\u00e9");
  // Puts the caret behind the four loaded characters, so the new one lands at the end of the file.
  Select(4, 4);
  TypeIntoEditor(u"\u3042");
  AnswerBoxes({IDOK});
  Command(IDM_SAVE);
  // The loss is not announced: U+3042 has no byte in this page, and the save writes "?" for it
  // without a box.
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(FileContents(path), "abc\xE9?");
}

TEST(Document, FileOfFourGigabytesIsRefusedNotTruncated) {
  std::string path = HostFile("huge.txt");
  {
    std::ofstream f(path, std::ios::binary);
    f << "head";
  }
  // Extends the four-byte file to 4 GiB plus 10 bytes without writing the gap. The low 32 bits of
  // that size are just 10, so a load that looked at them alone would take the file for a tiny one
  // and show its first ten bytes.
  ASSERT_EQ(truncate(path.c_str(), (off_t(1) << 32) + 10), 0);
  std::string small = WriteHostFile("small.txt", "keep me");
  // A small document is opened first so that there is a text, a title and a path for the refused
  // open to leave alone.
  ASSERT_EQ(Start(Device(small)), 1);
  AnswerBoxes({IDOK});
  AnswerFileDialogs({Device(path)});
  Command(IDM_OPEN);
  ASSERT_EQ(Boxes().size(), 1u);
  // A size limit, told apart from memory running short.
  WCHAR tooBig[200];
  int n = LoadStringW(GetModuleHandleW(nullptr), IDS_TOO_BIG, tooBig, 200);
  ASSERT_GT(n, 0);
  EXPECT_EQ(Boxes()[0].text, std::u16string(tooBig, size_t(n)));
  EXPECT_NE(Boxes()[0].text, u"No memory.");
  EXPECT_EQ(Boxes()[0].caption, u"Quillet");
  EXPECT_EQ(Boxes()[0].style, UINT(MB_OK));
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndEdit);
  EXPECT_EQ(EditorText(), u"keep me");
  EXPECT_EQ(Title(), u"small - Quillet");
  // The failed open keeps the document's own path: Save cannot reach the big file.
  EXPECT_EQ(std::u16string(g_app.filePath), Device(small));
  struct stat st;
  // The size is read from the file system again to show that the refused open did not shorten the
  // file.
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, (off_t(1) << 32) + 10);
}

TEST(Document, FailedOpenRestoresThePreviousPath) {
  std::string kept = WriteHostFile("kept.txt", "mine");
  ASSERT_EQ(Start(Device(kept)), 1);
  AnswerBoxes({IDOK});
  // HostFile is used here for the name alone; nothing creates the file, so opening it has to fail.
  AnswerFileDialogs({Device(HostFile("absent.txt"))});
  Command(IDM_OPEN);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"CreateFile: failed.");
  EXPECT_EQ(std::u16string(g_app.filePath), Device(kept));
  // An edit and a plain Save show where the restored path leads: the text must land in kept.txt,
  // and absent.txt must not come into being.
  Select(4, 4);
  TypeIntoEditor(u"!");
  Command(IDM_SAVE);
  EXPECT_EQ(FileContents(kept), "mine!");
  EXPECT_FALSE(Exists(HostFile("absent.txt")));
}

TEST(Document, SavingAReadOnlyFileFailsAndLeavesIt) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  std::string path = WriteHostFile("ro.txt", "original");
  chmod(path.c_str(), 0444);
  ASSERT_EQ(Start(Device(path)), 1);
  TypeIntoEditor(u"changed ");
  AnswerBoxes({IDOK});
  Command(IDM_SAVE);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"CreateFile: failed.");
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndEdit);
  EXPECT_EQ(FileContents(path), "original");
  // The document stays marked as modified, so the unsaved text is still known to be unsaved after
  // the failure.
  EXPECT_TRUE(Modified());
}

TEST(Document, SavingAFileHeldOpenElsewhereFailsAndLeavesIt) {
  std::string path = WriteHostFile("busy.txt", "original");
  ASSERT_EQ(Start(Device(path)), 1);
  TypeIntoEditor(u"changed ");
  // Share mode 0 shuts out other opens for as long as the handle lives. It is taken after Start,
  // because the load itself would be refused while the file is held.
  HANDLE h = CreateFileW(Device(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::string> before = FolderNames(TestRoot());
  AnswerBoxes({IDOK});
  Command(IDM_SAVE);
  // Released before the first ASSERT, which returns from the test at once when it fails and would
  // leave the file held.
  CloseHandle(h);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"CreateFile: failed.");
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndEdit);
  EXPECT_EQ(FileContents(path), "original");
  EXPECT_EQ(FolderNames(TestRoot()), before);
  EXPECT_TRUE(Modified());
}

TEST(Document, SavingIntoAMissingFolderFails) {
  ASSERT_EQ(Start(nullptr), 1);
  TypeIntoEditor(u"text");
  AnswerBoxes({IDOK});
  // Two levels of the path are missing; the save reports that and does not create folders.
  AnswerFileDialogs({Device(HostFile("no/such/folder.txt"))});
  Command(IDM_SAVE);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"CreateFile: failed.");
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndEdit);
  EXPECT_TRUE(Modified());
  // The name chosen in the dialog is not taken over when the save fails: the title has the star
  // but still no file name.
  EXPECT_EQ(Title(), u"*Quillet");
}

// A disk that fills up mid-save: the file keeps every byte it had and no stray file remains.
TEST(Document, FailedWriteKeepsTheOldFileByteForByte) {
  std::string original(4096, 'o');
  original += "\xEF\xBB\xBF end";
  std::string path = WriteHostFile("full.txt", "\xEF\xBB\xBF" + original);
  ASSERT_EQ(Start(Device(path)), 1);
  std::vector<std::string> before = FolderNames(TestRoot());
  // 200,000 units, far above the 65,536-byte limit set below, so the write has to break off. The
  // typed "y" adds one more unit and leaves the document modified.
  SetEditorText(std::u16string(200000, u'x'));
  TypeIntoEditor(u"y");

  // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, the write returns an error instead and the program can report it.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit lim = old;
  // Lowers the soft limit alone; the hard limit stays, so the process may raise it again
  // afterwards.
  lim.rlim_cur = 65536;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  AnswerBoxes({IDOK});
  Command(IDM_SAVE);
  // Restored before any check, so that a failing ASSERT cannot leave the process under the small
  // limit.
  setrlimit(RLIMIT_FSIZE, &old);

  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"WriteFile: failed.");
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndEdit);
  EXPECT_EQ(Boxes()[0].caption, u"Quillet");
  EXPECT_EQ(FileContents(path), "\xEF\xBB\xBF" + original);
  EXPECT_EQ(FolderNames(TestRoot()), before);
  EXPECT_TRUE(Modified());
  EXPECT_EQ(Title(), u"*full - Quillet");

  // Once there is room again the same document saves whole.
  Command(IDM_SAVE);
  // No answers were queued in between, so this is still the box of the failed save; the second
  // save added none.
  EXPECT_EQ(Boxes().size(), 1u);
  // Three mark bytes, then 200,000 "x" and one "y", each a single byte in UTF-8.
  EXPECT_EQ(FileContents(path).size(), 3u + 200001u);
  EXPECT_EQ(FolderNames(TestRoot()), before);
}

TEST(Document, SaveKeepsPermissionsAndWritesThroughALink) {
  std::string target = WriteHostFile("target.txt", "old");
  // A mode unlike the usual one for new files, so a save that put a fresh file in place without
  // copying the mode would be noticed.
  chmod(target.c_str(), 0640);
  std::string link = HostFile("link.txt");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(Start(Device(link)), 1);
  EXPECT_EQ(EditorText(), u"old");
  Select(3, 3);
  TypeIntoEditor(u"+new");
  AnswerBoxes({IDOK});
  Command(IDM_SAVE);
  EXPECT_TRUE(Boxes().empty());
  struct stat st;
  // lstat looks at the link itself, where stat would follow it. A save that renamed a new file
  // onto the link's name would leave a regular file here and the old text in the target.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(FileContents(target), "old+new");
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Stands in for an editor that cannot take a text: it answers 0, meaning failure, to WM_SETTEXT
// and hands other messages to the program's own editor procedure, so reading the text still works.
LRESULT CALLBACK RefuseText(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SETTEXT) return 0;
  return EditSubclassProc(hwnd, msg, wParam, lParam);
}

TEST(Document, EditorRefusingTheTextIsReported) {
  std::string before = WriteHostFile("before.txt", "before");
  // UTF-16, unlike the ANSI document on screen, so that an encoding switched before the editor had
  // accepted the text would show in the check below.
  std::string wide = WriteHostFile("wide.txt", std::string("\xFF\xFEw\0", 4));
  ASSERT_EQ(Start(Device(before)), 1);
  // Put in place after Start; earlier, it would have turned away the first document as well.
  SetWindowLongPtrW(g_app.hwndEdit, GWLP_WNDPROC, LONG_PTR(RefuseText));
  AnswerBoxes({IDOK});
  AnswerFileDialogs({Device(wide)});
  Command(IDM_OPEN);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"WM_SETTEXT: failed.");
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndEdit);
  EXPECT_EQ(EditorText(), u"before");
  EXPECT_EQ(Title(), u"before - Quillet");
  EXPECT_EQ(g_app.encoding->kind, DWORD(EncodingAnsi)) << "the shown document keeps its encoding";
  EXPECT_EQ(std::u16string(g_app.filePath), Device(before));
}

TEST(Document, AFolderCannotBeLoaded) {
  std::string folder = HostFile("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  AnswerBoxes({IDOK});
  ASSERT_EQ(Start(Device(folder)), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  // Refused when opened or when read, never shown as text.
  EXPECT_TRUE(Boxes()[0].text == u"CreateFile: failed." || Boxes()[0].text == u"ReadFile: failed.")
      << Narrow(Boxes()[0].text);
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndEdit);
  EXPECT_EQ(EditorText(), u"");
}

TEST(Document, FileHeldOpenElsewhereCannotBeLoaded) {
  std::string path = WriteHostFile("held.txt", "held");
  ASSERT_EQ(Start(nullptr), 1);
  // Opened with share mode 0, so the program's own open of the file fails until the handle is
  // closed.
  HANDLE h = CreateFileW(Device(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  AnswerBoxes({IDOK});
  AnswerFileDialogs({Device(path)});
  Command(IDM_OPEN);
  CloseHandle(h);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"CreateFile: failed.");
  EXPECT_EQ(EditorText(), u"");
}

}  // namespace

namespace {

// Seeded random documents in the two marked encodings come back from a save byte for byte.
TEST(Document, RandomMarkedDocumentsRoundTrip) {
  ASSERT_EQ(Start(nullptr), 1);
  // A fixed seed gives the same documents on each run with the same library, so a failing round
  // can be repeated.
  std::mt19937 rng(99);
  // Lone carriage returns and line feeds are included on purpose, as line ends must come back
  // unchanged. A zero unit and unpaired surrogates are left out: the first would end the text and
  // the second have no valid UTF-8 form.
  const char16_t pool[] = {u'a', u'Z', u'\r', u'\n', u'\t', u' ', 0x00e9, 0x03a9, 0x3042, 0x4e2d, 0xff21, 0xfffd};
  for (int round = 0; round < 40; ++round) {
    std::u16string text;
    int n = std::uniform_int_distribution<int>(0, 60)(rng);
    for (int i = 0; i < n; ++i) text += pool[std::uniform_int_distribution<int>(0, 11)(rng)];
    if (rng() & 1) text += u"\U0001F600";  // a pair of surrogates
    bool wide = rng() & 1;
    std::string bytes;
    if (wide) {
      bytes = "\xFF\xFE";
      // Writes the low byte first, as the FF FE mark announces: U+3042 becomes 42 30.
      for (char16_t c : text) bytes += char(c & 0xFF), bytes += char(c >> 8);
    } else {
      // The conversion stops at a zero unit; the pool has none, so the whole text goes through.
      // The caller owns the result and releases it with LocalFree.
      LPSTR u8 = WideToMultiByteAlloc(CP_UTF8, text.c_str());
      ASSERT_NE(u8, nullptr);
      bytes = "\xEF\xBB\xBF" + std::string(u8);
      LocalFree(u8);
    }
    std::string path = WriteHostFile("random" + std::to_string(round) + ".txt", bytes);
    AnswerBoxes({IDOK});
    AnswerFileDialogs({Device(path)});
    // All rounds share one running program; each ends with a save, so the next open finds nothing
    // unsaved to ask about.
    Command(IDM_OPEN);
    ASSERT_TRUE(Boxes().empty()) << round;
    EXPECT_EQ(EditorText(), text) << round;
    EXPECT_EQ(g_app.encoding->kind, DWORD(wide ? EncodingUtf16Le : EncodingUtf8));
    // Emptied by another program: the save asks before it writes.
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    AnswerBoxes({IDYES});
    Command(IDM_SAVE);
    ASSERT_EQ(Boxes().size(), 1u) << round;
    // MB_DEFBUTTON2 makes No the default, so pressing Enter without reading does not overwrite the
    // other program's version.
    EXPECT_EQ(Boxes()[0].style, UINT(MB_YESNO | MB_DEFBUTTON2));
    EXPECT_EQ(Boxes()[0].owner, g_app.hwndEdit);
    EXPECT_EQ(FileContents(path), bytes) << round;
  }
}

}  // namespace

namespace {

// Loads that cannot keep every byte of their file: the user is told once, and the first Save
// asks for a name, proposing the file's own; what it then writes is the text as shown.
struct Lossy {
  const char* name;
  std::string bytes;
  std::u16string text;
  DWORD kind;
  // The shown text encoded again, which need not equal the loaded bytes: "a", FF in UTF-8 shows as
  // "a", U+FFFD and is saved as "a", EF BF BD.
  std::string saved;
  const char* acp = "";
};
void PrintTo(const Lossy& c, std::ostream* os) { *os << c.name; }

// Reads the warning from the program's string table, so the comparison holds in whatever language
// is shown. A missing string gives an empty result.
std::u16string LossyMessage() {
  WCHAR buf[200];
  int n = LoadStringW(GetModuleHandleW(nullptr), IDS_LOSSY_LOAD, buf, 200);
  return std::u16string(buf, n > 0 ? size_t(n) : 0);
}

class LossyLoad : public ::testing::TestWithParam<Lossy> {};

TEST_P(LossyLoad, ToldOnceAndTheFirstSaveAsksForAName) {
  const Lossy& c = GetParam();
  SetAnsiCodePage(c.acp);
  std::string path = WriteHostFile("doc.txt", c.bytes);
  AnswerBoxes({IDOK});
  ASSERT_EQ(Start(Device(path)), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, LossyMessage());
  // Without this, a missing string could match a box with no text and the check above would pass
  // for nothing.
  EXPECT_FALSE(LossyMessage().empty());
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndEdit);
  EXPECT_EQ(Boxes()[0].caption, u"Quillet");
  EXPECT_EQ(Boxes()[0].style, UINT(MB_OK | MB_ICONWARNING));
  EXPECT_EQ(EditorText(), c.text);
  ASSERT_NE(g_app.encoding, nullptr);
  EXPECT_EQ(g_app.encoding->kind, c.kind);
  EXPECT_EQ(Title(), u"doc - Quillet");
  EXPECT_FALSE(Modified());

  // Cancelling the name leaves the file as it was.
  AnswerFileDialogs({u""});
  size_t dialogs = plat::automation::FileDialogs().size();
  Command(IDM_SAVE);
  ASSERT_EQ(plat::automation::FileDialogs().size(), dialogs + 1);
  // The file's own name is proposed, so accepting it is a deliberate choice to overwrite.
  EXPECT_EQ(plat::automation::FileDialogs().back().proposedPath, Device(path));
  EXPECT_EQ(FileContents(path), c.bytes);

  // Taking the same name writes the text as shown; from then on Save writes at once.
  AnswerFileDialogs({Device(path)});
  Command(IDM_SAVE);
  EXPECT_EQ(FileContents(path), c.saved);
  EXPECT_EQ(g_app.encoding->kind, c.kind);
  dialogs = plat::automation::FileDialogs().size();
  // Sets the flag without touching the text, so the second save must produce the same bytes again,
  // now without a dialog.
  SendMessageW(g_app.hwndEdit, EM_SETMODIFY, TRUE, 0);
  Command(IDM_SAVE);
  EXPECT_EQ(plat::automation::FileDialogs().size(), dialogs);
  EXPECT_EQ(FileContents(path), c.saved);
  // The single box is the warning from the load; neither the cancelled save nor the two that
  // followed raised another.
  EXPECT_EQ(Boxes().size(), 1u);
}

// In Utf16OddLength the last byte, 42, has no partner; it is completed with a zero high byte,
// shows as "B" and is saved as 42 00, so five bytes become six. A zero ends the text, so
// Utf16ZeroUnit shows nothing and saves the mark alone. In ShiftJisLeadWithoutTrail, 81 is not
// followed by a valid second byte: it becomes U+FFFD, the space after it is kept, and the save
// writes "?".
INSTANTIATE_TEST_SUITE_P(
    Encodings, LossyLoad,
    ::testing::Values(
        Lossy{"Utf16OddLength", std::string("\xFF\xFE\x41\x00\x42", 5), u"AB", EncodingUtf16Le,
              std::string("\xFF\xFE\x41\x00\x42\x00", 6)},
        Lossy{"Utf16ZeroUnit", std::string("\xFF\xFE\x00\x00\x41\x00", 6), u"", EncodingUtf16Le, "\xFF\xFE"},
        Lossy{"Utf16ZeroUnitAtTheEnd", std::string("\xFF\xFE\x41\x00\x00\x00", 6), u"A", EncodingUtf16Le,
              std::string("\xFF\xFE\x41\x00", 4)},
        Lossy{"AnsiZeroByte", std::string("ab\0cd", 5), u"ab", EncodingAnsi, "ab"},
        Lossy{"Utf8ZeroByte", std::string("\xEF\xBB\xBFx\0y", 6), u"x", EncodingUtf8, "\xEF\xBB\xBFx"},
        Lossy{"Utf8MarkInvalidSequence", "\xEF\xBB\xBF" "a\xFF" "b\xC3", u"a\uFFFDb\uFFFD", EncodingUtf8,
              "\xEF\xBB\xBF" "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        Lossy{"Latin1ZeroByteUnderUtf8", std::string("caf\xE9\0x", 6), u"caf\u00e9", EncodingWindows1252, "caf\xE9",
              "65001"},
        Lossy{"ShiftJisLeadWithoutTrail", "\x81 a", u"\uFFFD a", EncodingAnsi, "? a", "932"},
        // Windows reads the NEC-selected IBM codes and writes the IBM codes.
        Lossy{"ShiftJisDuplicateCode", "\xED\x40\xEE\xEF", u"\u7e8a\u2170", EncodingAnsi, "\xFA\x5C\xFA\x40", "932"},
        Lossy{"UndefinedByte", "a\xA5", u"a\uFFFD", EncodingAnsi, "a?", "28593"}),
    [](const ::testing::TestParamInfo<Lossy>& i) { return std::string(i.param.name); });

}  // namespace

TEST(Document, LossyMarkFollowsTheDocumentOnScreen) {
  std::string lossy = WriteHostFile("cut.txt", std::string("one\0two", 7));
  std::string clean = WriteHostFile("clean.txt", "plain");
  AnswerBoxes({IDOK});
  ASSERT_EQ(Start(Device(lossy)), 1);
  ASSERT_EQ(Boxes().size(), 1u);

  // Opening a file that loads whole takes the mark away: Save writes without asking.
  AnswerFileDialogs({Device(clean)});
  Command(IDM_OPEN);
  // Still the one box from start-up, so the second file loaded without a warning.
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(EditorText(), u"plain");
  size_t dialogs = plat::automation::FileDialogs().size();
  TypeIntoEditor(u"!");
  Command(IDM_SAVE);
  EXPECT_EQ(plat::automation::FileDialogs().size(), dialogs);
  EXPECT_EQ(FileContents(clean), "!plain");

  // Opening the cut file again says so again; New forgets it.
  AnswerFileDialogs({Device(lossy)});
  Command(IDM_OPEN);
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(EditorText(), u"one");
  Command(IDM_NEW);
  EXPECT_EQ(g_app.lossyLoad, 0);
  // The file was loaded twice and never saved, so it still holds the zero and what follows it.
  EXPECT_EQ(FileContents(lossy), std::string("one\0two", 7));
}

TEST(Document, SaveAsOfALossyDocumentToANewNameLeavesTheOldFile) {
  std::string path = WriteHostFile("bad.txt", "\xEF\xBB\xBFok\xFF");
  AnswerBoxes({IDOK});
  ASSERT_EQ(Start(Device(path)), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  std::string copy = HostFile("fixed.txt");
  AnswerFileDialogs({Device(copy)});
  // Plain Save, not Save As: the lossy load alone makes it ask for a name.
  Command(IDM_SAVE);
  EXPECT_EQ(FileContents(path), "\xEF\xBB\xBFok\xFF");
  // The byte FF was shown as U+FFFD, and the copy holds that character's UTF-8 form, EF BF BD.
  EXPECT_EQ(FileContents(copy), "\xEF\xBB\xBFok\xEF\xBF\xBD");
  EXPECT_EQ(Title(), u"fixed - Quillet");
}

// Files that nobody here wrote: the Python test suite's CJK codec samples, each beside its
// UTF-8 twin, opened in their Windows code page and saved back byte for byte. (Its euc_kr sample
// is left out: its twin joins the eight-byte jamo sequences, which a code page shows apart.)
struct CjkSample {
  const char* name;
  const char* acp;
};
void PrintTo(const CjkSample& c, std::ostream* os) { *os << c.name; }

class PythonCjkSample : public ::testing::TestWithParam<CjkSample> {};

TEST_P(PythonCjkSample, RoundTripsInItsCodePage) {
  const CjkSample& s = GetParam();
  const std::string folder = "/usr/lib/python3.11/test/cjkencodings/";
  std::string original = FileContents(folder + s.name + ".txt");
  std::string twin = FileContents(folder + s.name + "-utf8.txt");
  // A missing sample fails the test instead of skipping it, so a machine without the package
  // cannot pass unnoticed.
  ASSERT_FALSE(original.empty()) << "missing " << folder << s.name << ".txt (libpython3.11-testsuite)";
  ASSERT_FALSE(twin.empty());
  setenv("QUILLET_ACP", s.acp, 1);
  std::string path = WriteHostFile(std::string(s.name) + ".txt", original);
  AnswerBoxes({IDOK});
  ASSERT_EQ(Start(Device(path)), 1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(g_app.encoding->kind, DWORD(EncodingAnsi));
  // The UTF-8 twin gives the expected text independently of the code page under test, so a wrong
  // mapping that happened to be reversible would still be caught.
  EXPECT_EQ(EditorText(), U(twin));
  SendMessageW(g_app.hwndEdit, EM_SETMODIFY, TRUE, 0);
  Command(IDM_SAVE);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(FileContents(path), original);
}

// The first string serves as both the sample's file name and the test's name. The gbk and gb2312
// samples share code page 936.
INSTANTIATE_TEST_SUITE_P(Samples, PythonCjkSample,
                         ::testing::Values(CjkSample{"shift_jis", "932"}, CjkSample{"gbk", "936"},
                                           CjkSample{"cp949", "949"}, CjkSample{"big5", "950"},
                                           CjkSample{"euc_jp", "20932"}, CjkSample{"gb2312", "936"}),
                         [](const ::testing::TestParamInfo<CjkSample>& i) { return std::string(i.param.name); });
