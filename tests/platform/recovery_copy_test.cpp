// Recovery copies on disk and in the keeper: the format reads back exactly what was written and
// nothing else; bad, foreign and planted files are skipped and left alone; the folder is refused
// unless private; a copy taken in pieces between edits is the text as it stands when it ends.
#include <gtest/gtest.h>
#include <windows.h>
#include <recovery.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../support/test_support.h"
#include "controls/edit/edit_control.h"
#include "recovery/copy_file.h"
#include "recovery/keeper.h"

namespace rc = plat::recovery;

namespace {

// Tests recovery copies at three levels: the bytes through Encode and Decode, the files through
// the folder and claim calls, and the keeper that saves an edit control's text while the program
// runs. The lower levels serve the upper ones: encoded samples are planted as files, and
// ReadCopyFile reads back what the keeper wrote. The keeper works from the message loop, so its
// tests serve the loop until it is no longer busy, or flush. Some cases hand files to another
// user, which needs the right to chown.
constexpr uid_t kNobody = 65534;

// Gives each field it sets a recognisable value and the path some non-ASCII letters, so a lost or
// mangled field shows. The disk identity stays unset, and tests that need one add it.
rc::CopyHeader SampleHeader() {
  rc::CopyHeader h;
  h.tag = 2;
  h.writer.pid = 4242;
  h.writer.start = 777;
  h.writer.boot[0] = 0xAB;
  h.written = 133000000000000000ull;
  h.path = u"\\home\\ann\\notes \x65E5\x672C.txt";
  return h;
}


// Plants a file in the recovery folder. The mode is set by chmod afterwards because the umask
// could trim one given at creation; the default 0600 is what a readable copy needs.
std::string Put(const std::string& name, const std::string& bytes, mode_t mode = 0600) {
  std::string path = rc::Folder() + "/" + name;
  PutFileContents(path, bytes);
  chmod(path.c_str(), mode);
  return path;
}

// Serves the loop (timers, the worker's wake-ups) until done() holds; false after the guard.
bool PumpUntil(const std::function<bool()>& done, int guardMs = 20000) {
  // The steady clock keeps the guard right even if the system time is changed meanwhile.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
  MSG m;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    usleep(1000);
  }
  return true;
}

HWND MakeEdit() {
  HWND e = CreateWindowExW(0, u"edit", u"", WS_VISIBLE | ES_MULTILINE, 0, 0, 200, 200, nullptr, nullptr, nullptr,
                           nullptr);
  // Lifts the limit so that characters typed into a text of millions of units are still accepted.
  SendMessageW(e, EM_LIMITTEXT, WPARAM(-1), 0);
  return e;
}

// Repeats a line of 17 units and cuts the result to the exact length, so Text(20) is one whole
// line and "lin". The cut may fall between a carriage return and its line feed.
std::u16string Text(size_t units) {
  std::u16string t;
  while (t.size() < units) t += u"line of text \x6F22\x5B57\r\n";
  t.resize(units);
  return t;
}

}  // namespace

TEST(RecoveryFormat, ACopyReadsBackExactly) {
  // The zero inside the third text needs the explicit length 9, or the string would end at "with".
  // The last text is longer than 65535 units, more than a 16-bit length could hold.
  const std::u16string texts[] = {u"", u"a", std::u16string(u"with\0zero", 9), Text(70000)};
  for (const std::u16string& text : texts) {
    auto copy = rc::Decode(rc::Encode(SampleHeader(), text));
    ASSERT_TRUE(copy.has_value()) << text.size();
    EXPECT_EQ(copy->text, text);
    EXPECT_EQ(copy->header.path, SampleHeader().path);
    EXPECT_EQ(copy->header.tag, 2u);
    EXPECT_EQ(copy->header.writer, SampleHeader().writer);
    EXPECT_EQ(copy->header.written, SampleHeader().written);
  }
}

// The file as the writer knew it travels with the copy; an identity the reader cannot trust (a
// copy of an older writer, another size, not marked known) leaves it unknown and the text whole.
TEST(RecoveryFormat, TheDocumentFilesIdentityReadsBackOrStaysUnknown) {
  // The fields differ from one another, so two that were swapped on the way would fail the
  // comparison.
  rc::DiskIdentity d;
  d.volume = 0x801;
  d.indexHigh = 0x1;
  d.indexLow = 0x2A0B31;
  d.sizeHigh = 0;
  d.sizeLow = 17;
  d.writeTime = 133500000000000123ull;
  d.changeTime = 133500000000000456ull;
  rc::CopyHeader h = SampleHeader();
  h.disk = d;
  auto copy = rc::Decode(rc::Encode(h, u"unsaved"));
  ASSERT_TRUE(copy.has_value());
  ASSERT_TRUE(copy->header.disk.has_value());
  EXPECT_EQ(*copy->header.disk, d);
  EXPECT_EQ(copy->header.path, h.path);
  EXPECT_EQ(copy->text, u"unsaved");

  // Builds a copy whose identity block is the given bytes.
  auto withIdentity = [&](const std::string& block) {
    // The 7 is the length of "unsaved" in units and has to agree with the text appended below.
    std::string b = rc::EncodeHeader(SampleHeader(), 7);
    // Offset 52 holds the size of the identity block, low byte first. It must match the bytes
    // inserted, since the path and text are found behind them.
    for (int i = 0; i < 4; ++i) b[52 + i] = char(uint32_t(block.size()) >> (8 * i));
    // The block goes between the fixed header and the path; the text follows the path, and the sum
    // ends the file.
    b.insert(rc::kHeaderBytes, block);
    for (char16_t u : std::u16string(u"unsaved")) {
      b += char(u & 0xFF);
      b += char(u >> 8);
    }
    // Summed last, over the finished bytes, so that only the identity block can make the cases
    // differ.
    uint32_t crc = rc::Crc(0, b.data(), b.size());
    for (int i = 0; i < 4; ++i) b += char(crc >> (8 * i));
    return b;
  };
  // Cut out of a real encoding, so the first case is the block just as Encode writes it.
  std::string known = rc::Encode(h, u"").substr(rc::kHeaderBytes, rc::kIdentityBytes);
  std::string notMarked = known;
  // The first byte marks the identity as known; the values behind it stay intact but must no
  // longer be believed.
  notMarked[0] = 0;
  struct Case {
    const char* what;
    std::string block;
    bool known;
  } cases[] = {
      {"as written", known, true},
      {"none (an older copy)", "", false},
      {"not marked known", notMarked, false},
      {"marked, but shorter", known.substr(0, 12), false},
      {"marked, but longer", known + std::string(8, '\x01'), false},
  };
  for (const Case& c : cases) {
    auto got = rc::Decode(withIdentity(c.block));
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(got->text, u"unsaved") << c.what;
    EXPECT_EQ(got->header.path, SampleHeader().path) << c.what;
    EXPECT_EQ(got->header.disk.has_value(), c.known) << c.what;
    if (c.known) {
      EXPECT_EQ(*got->header.disk, d) << c.what;
    }
  }
}

TEST(RecoveryFormat, DamagedTruncatedAndForeignBytesAreNoCopy) {
  const std::string good = rc::Encode(SampleHeader(), u"unsaved words");
  auto flip = [&](size_t at) {
    std::string b = good;
    b[at] = char(b[at] ^ 0x01);
    return b;
  };
  // Overwrites one 32-bit field, low byte first, and leaves the old sum in place. The cases use it
  // on the path length at 48, the identity size at 52 and the text length at 56.
  auto with32 = [&](size_t at, uint32_t v) {
    std::string b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, rc::kHeaderBytes)},
      {"cut in the text", good.substr(0, good.size() - 7)},
      {"last byte missing", good.substr(0, good.size() - 1)},
      {"a byte more", good + "x"},
      {"text byte flipped", flip(rc::kHeaderBytes + 30)},
      {"sum flipped", flip(good.size() - 2)},
      {"magic", flip(0)},
      {"path longer than a path", with32(48, 260)},
      {"path length past the end", with32(48, 0x7FFFFFFF)},
      {"text length past the end", with32(56, 0xFFFFFFFF)},
      {"identity size without its bytes", with32(52, 40)},
      {"identity larger than one", with32(52, 0x10000)},
      {"a text file", "just some text that is long enough to be mistaken for a header, maybe........"},
  };
  for (const Case& c : cases) EXPECT_FALSE(rc::Decode(c.bytes).has_value()) << c.what;
  // A zero unit inside the path, with a sum that matches: still refused.
  rc::CopyHeader h = SampleHeader();
  // The length 3 keeps the zero inside the path. Encode computes a matching sum, so the refusal
  // has to come from the path itself.
  h.path = std::u16string(u"a\0b", 3);
  EXPECT_FALSE(rc::Decode(rc::Encode(h, u"x")).has_value());
}

TEST(RecoveryFormat, NamesSayWhoHoldsACopy) {
  const rc::Holder& self = rc::Self();
  ASSERT_GT(self.start, 0u);
  EXPECT_EQ(self.start, rc::StartTicks(getpid()));
  auto mine = rc::ParseName(rc::CopyName(self, 3));
  ASSERT_TRUE(mine.has_value());
  EXPECT_EQ(mine->pid, getpid());
  EXPECT_EQ(mine->k, 3u);
  EXPECT_FALSE(rc::IsOrphan(*mine));
  EXPECT_TRUE(rc::Alive(self));

  // A child that has ended, one started at another time under our pid, another boot: orphans.
  pid_t child = fork();
  if (child == 0) _exit(0);
  rc::Holder ended = self;
  ended.pid = child;
  // Read before waitpid: until it is reaped, even an ended child keeps its process entry, and with
  // it the start time.
  ended.start = rc::StartTicks(child);
  waitpid(child, nullptr, 0);
  rc::Holder reused = self;
  // Same pid, start time one tick later: a pid in use does not prove that the writer still runs,
  // since numbers are given out again.
  reused.start = self.start + 1;
  rc::Holder otherBoot = self;
  // Pids and start ticks begin again after a restart, so another boot id alone must make the
  // holder dead.
  otherBoot.boot[0] ^= 0xFF;
  for (const rc::Holder& h : {ended, reused, otherBoot}) {
    auto n = rc::ParseName(rc::CopyName(h, 1));
    ASSERT_TRUE(n.has_value());
    EXPECT_TRUE(rc::IsOrphan(*n)) << rc::CopyName(h, 1);
    EXPECT_FALSE(rc::Alive(h));
  }
  // A free- name carries no holder, so the copy is an orphan without asking about any process.
  EXPECT_TRUE(rc::IsOrphan(*rc::ParseName("free-0123abcd.qrc")));

  // Mostly near misses: missing or non-hex digits after free-, seven characters where eight
  // belong, pid 0, a leading zero, a field too few or too many, a pid beyond 32 bits, a directory
  // in front. A parser that took them could claim files that are not copies.
  for (const char* foreign : {"notes.txt", "free-.qrc", "free-XYZ.qrc", "abcdefg-1-2-0.qrc", "abcdefgh-0-2-0.qrc",
                              "abcdefgh-01-2-0.qrc", "abcdefgh-1-2.qrc", "abcdefgh-1-2-0-5.qrc", ".tmp-x.qrc",
                              "abcdefgh-99999999999-2-0.qrc", "../abcdefgh-1-2-0.qrc"})
    EXPECT_FALSE(rc::ParseName(foreign).has_value()) << foreign;
}

TEST(RecoveryFolder, OnlyAPrivateFolderOfOursIsUsed) {
  std::string base = TestRoot() + "/folders";
  mkdir(base.c_str(), 0700);
  // make prepares a fresh state folder, and usable says whether Folder must then return a path or
  // an empty string.
  struct Case {
    const char* what;
    std::function<void(const std::string& state)> make;
    bool usable;
  } cases[] = {
      {"missing: made 0700", [](const std::string&) {}, true},
      {"group readable",
       [](const std::string& s) {
         std::filesystem::create_directories(s + "/quillet/recovery");
         chmod((s + "/quillet/recovery").c_str(), 0750);
       },
       false},
      {"a link to a private folder",
       [&](const std::string& s) {
         // The target is itself private and ours, so the link is the only reason to refuse.
         std::string real = base + "/real";
         mkdir(real.c_str(), 0700);
         std::filesystem::create_directories(s + "/quillet");
         if (symlink(real.c_str(), (s + "/quillet/recovery").c_str()) != 0) ADD_FAILURE() << "symlink";
       },
       false},
      {"another user's",
       [](const std::string& s) {
         std::filesystem::create_directories(s + "/quillet/recovery");
         // The mode is right here, so the owner alone decides.
         chmod((s + "/quillet/recovery").c_str(), 0700);
         if (chown((s + "/quillet/recovery").c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown";
       },
       false},
      {"a file", [](const std::string& s) {
         std::filesystem::create_directories(s + "/quillet");
         PutFileContents(s + "/quillet/recovery", "");
       },
       false},
  };
  int i = 0;
  for (const Case& c : cases) {
    // A new state folder for each case, so nothing left by one can decide the next.
    std::string state = base + "/s" + std::to_string(i++);
    mkdir(state.c_str(), 0700);
    c.make(state);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    std::string got = rc::Folder();
    EXPECT_EQ(!got.empty(), c.usable) << c.what;
    if (c.usable) {
      struct stat st {};
      // lstat does not follow a link, so the mode checked is that of the folder itself.
      ASSERT_EQ(lstat(got.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u) << c.what;
    }
  }
  // A relative XDG_STATE_HOME is ignored: the home's .local/state is used.
  setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(rc::Folder(), std::string(getenv("HOME")) + "/.local/state/quillet/recovery");
}

TEST(RecoveryFolder, OnlyPrivateRegularFilesOfOursAreRead) {
  // The same valid bytes go into each regular file, so a refusal can only come from mode, owner or
  // kind of file.
  std::string good = rc::Encode(SampleHeader(), u"words");
  EXPECT_TRUE(rc::ReadCopyFile(Put("a.qrc", good)).has_value());
  EXPECT_FALSE(rc::ReadCopyFile(Put("b.qrc", good, 0644)).has_value()) << "readable by others";
  std::string theirs = Put("c.qrc", good);
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  EXPECT_FALSE(rc::ReadCopyFile(theirs).has_value()) << "another user's";
  std::string link = rc::Folder() + "/d.qrc";
  ASSERT_EQ(symlink((rc::Folder() + "/a.qrc").c_str(), link.c_str()), 0);
  EXPECT_FALSE(rc::ReadCopyFile(link).has_value()) << "a link";
  std::string fifo = rc::Folder() + "/e.qrc";
  // Nobody opens the other end, so an ordinary blocking open for reading would hang the test here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(rc::ReadCopyFile(fifo).has_value()) << "a pipe (and no wait on it)";
}

TEST(RecoveryClaims, BadCopiesAreSkippedAndLeftAsTheyAre) {
  const std::string good = rc::Encode(SampleHeader(), u"the good one");
  const std::string bad = good.substr(0, good.size() - 3);
  Put("free-0001.qrc", good);
  Put("free-0002.qrc", bad);
  Put("free-0003.qrc", good, 0644);
  // The name is well formed, so only the content shows that this is no copy; notes.txt is the
  // reverse, valid bytes under a foreign name.
  Put("abcdef01-1-2-0.qrc", "not a copy at all");
  Put("notes.txt", good);
  ASSERT_EQ(mkdir((rc::Folder() + "/free-0004.qrc").c_str(), 0700), 0);

  // Starts at 7 so that the 0 expected below proves the call wrote it.
  DWORD flags = 7;
  EXPECT_EQ(RecoveryClaimCopies(&flags), 1);
  EXPECT_EQ(flags, 0u);
  RECOVERYINFO info{};
  info.cbSize = sizeof(info);
  LPWSTR text = RecoveryTakeCopy(&info);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"the good one");
  EXPECT_EQ(std::u16string(info.szDocument), SampleHeader().path);
  EXPECT_EQ(info.dwTag, 2u);
  EXPECT_EQ(info.dwProcessId, 4242u);
  // The text belongs to the caller, who has to free it with LocalFree.
  LocalFree(text);
  EXPECT_EQ(RecoveryTakeCopy(&info), nullptr);

  // The copy taken is now this process's own; the others are untouched, byte for byte.
  EXPECT_EQ(FileContents(rc::OwnCopyPath()), good);
  EXPECT_EQ(FileContents(rc::Folder() + "/free-0002.qrc"), bad);
  EXPECT_EQ(FileContents(rc::Folder() + "/free-0003.qrc"), good);
  EXPECT_EQ(FileContents(rc::Folder() + "/abcdef01-1-2-0.qrc"), "not a copy at all");
  EXPECT_EQ(FileContents(rc::Folder() + "/notes.txt"), good);
}

TEST(RecoveryClaims, ReleasedCopiesAreFoundAgainAndDeletedOnesAreGone) {
  Put("free-00aa.qrc", rc::Encode(SampleHeader(), u"one"));
  Put("free-00bb.qrc", rc::Encode(SampleHeader(), u"two"));
  DWORD flags = 0;
  ASSERT_EQ(RecoveryClaimCopies(&flags), 2);
  // Gives up the claims but keeps the files, unlike RecoveryDeleteCopies below.
  RecoveryReleaseCopies();
  // Released copies are nobody's: found by the next claim (here the same process).
  ASSERT_EQ(RecoveryClaimCopies(&flags), 2);
  RecoveryDeleteCopies();
  EXPECT_EQ(RecoveryClaimCopies(&flags), 0);
  int left = 0;
  for (const char* n : {"free-00aa.qrc", "free-00bb.qrc"}) left += access((rc::Folder() + "/" + n).c_str(), F_OK) == 0;
  EXPECT_EQ(left, 0);
}

TEST(RecoveryKeeper, ACopyHoldsTheTextAndGoesAwayWhenDropped) {
  HWND e = MakeEdit();
  SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"first"));
  ASSERT_TRUE(RecoveryKeepCopy(e, u"\\tmp\\doc.txt", 1, nullptr));
  // RecoveryKeepCopy only asks for a copy; the file is complete once the keeper is no longer busy.
  ASSERT_TRUE(PumpUntil([] { return !rc::Busy(); }));
  auto copy = rc::ReadCopyFile(rc::OwnCopyPath());
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->text, u"first");
  EXPECT_EQ(copy->header.path, u"\\tmp\\doc.txt");
  EXPECT_EQ(copy->header.tag, 1u);
  EXPECT_EQ(copy->header.writer, rc::Self());
  struct stat st {};
  ASSERT_EQ(stat(rc::OwnCopyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Dropped before the next copy was taken: none stays, and none comes later.
  SendMessageW(e, WM_CHAR, u'x', 1);
  ASSERT_TRUE(RecoveryKeepCopy(e, u"\\tmp\\doc.txt", 1, nullptr));
  ASSERT_TRUE(RecoveryDropCopy(e));
  // The condition never holds, so this serves the loop for the whole 1.5 seconds, giving a copy
  // still pending time to turn up. The false it returns is expected.
  PumpUntil([] { return false; }, 1500);
  EXPECT_NE(access(rc::OwnCopyPath().c_str(), F_OK), 0);
  DestroyWindow(e);
}

TEST(RecoveryKeeper, WrittenAtOnceBeforeTheProcessEnds) {
  HWND e = MakeEdit();
  SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"last words"));
  // The loop is not served after this, so the file read below can only come from the flush. A null
  // document name reads back as an empty path.
  ASSERT_TRUE(RecoveryKeepCopy(e, nullptr, 0, nullptr));
  rc::FlushBeforeExit();  // what a signal or a lost display does, without waiting for the timer
  auto copy = rc::ReadCopyFile(rc::OwnCopyPath());
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->text, u"last words");
  EXPECT_EQ(copy->header.path, u"");
  DestroyWindow(e);
}

// A copy of a big text takes several idle moments; edits made between them (here without
// telling the keeper, so no second copy follows) must be in the copy when it ends.
TEST(RecoveryKeeper, EditsBetweenThePiecesOfABigCopyAreInIt) {
  // pos chooses where to edit, given the units copied so far and the length of the text.
  struct Case {
    const char* where;
    std::function<size_t(size_t copied, size_t length)> pos;
  } cases[] = {
      {"at the start", [](size_t, size_t) { return size_t(0); }},
      {"inside what was taken", [](size_t done, size_t) { return done / 2; }},
      {"right before the piece to come", [](size_t done, size_t) { return done > 0 ? done - 1 : 0; }},
      {"ahead of the copy", [](size_t done, size_t n) { return std::min(done + 100, n); }},
  };
  for (const Case& c : cases) {
    HWND e = MakeEdit();
    // 6 << 20 is 6291456 units, about 12 MB as UTF-16, so the copy cannot be over before edits are
    // made.
    std::u16string text = Text(6u << 20);  // many pieces
    SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    ASSERT_TRUE(RecoveryKeepCopy(e, u"\\big.txt", 0, nullptr));
    auto* st = plat::controls::edit::StateOf(e);
    int edits = 0;
    MSG m;
    // The condition also does the editing: PumpUntil calls it once a round, after emptying the
    // queue, which is between two pieces of the copy.
    ASSERT_TRUE(PumpUntil([&] {
      if (!rc::Busy()) return true;
      // Between pieces: one insertion and one deletion.
      if (rc::Copying() && edits < 20) {
        size_t at = c.pos(rc::CopiedSoFar(), st->text.length());
        SendMessageW(e, EM_SETSEL, at, at);
        // Even rounds type # and then @; odd rounds send Backspace and then @, so units are both
        // added and removed around the caret. At position 0 Backspace finds nothing to delete.
        SendMessageW(e, WM_CHAR, edits % 2 ? 0x08 : u'#', 1);
        SendMessageW(e, WM_CHAR, u'@', 1);
        ++edits;
      }
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
      return false;
    })) << c.where;
    // Taken from the control after the keeper has finished and the edits have stopped, so this is
    // the text the file must equal.
    std::u16string now(st->text.length(), u'\0');
    st->text.copy(0, now.size(), now.data());
    auto copy = rc::ReadCopyFile(rc::OwnCopyPath());
    ASSERT_TRUE(copy.has_value()) << c.where;
    // Compared with == inside EXPECT_TRUE so that a failure prints the two lengths and not
    // millions of units.
    EXPECT_TRUE(copy->text == now) << c.where << ": copy of " << copy->text.size() << " units, text " << now.size();
    // Without a single edit during the copy, the comparison above would prove nothing.
    EXPECT_GT(edits, 0) << c.where;
    RecoveryDropCopy(e);
    DestroyWindow(e);
  }
}

// The copy a signal asks for is written from the loop; a program whose loop never comes round
// still ends on the second signal.
TEST(RecoveryKeeper, ASecondTermEndsAProgramThatIsNotServingItsLoop) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    HWND e = MakeEdit();
    SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"stuck"));
    // The child leaves through _exit, with its own code for each failed step, so it never runs on
    // into the parent's test code.
    if (!RecoveryKeepCopy(e, nullptr, 0, nullptr)) _exit(3);
    // Tells the parent that the copy has been asked for, so the first SIGTERM cannot arrive before
    // that.
    if (write(ready[1], "r", 1) != 1) _exit(4);
    for (;;) pause();  // busy elsewhere: never back in the loop
  }
  // With the parent's write end closed, read returns 0 if the child dies early, where it would
  // otherwise wait for ever.
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  kill(child, SIGTERM);
  usleep(300000);
  int status = 0;
  // With WNOHANG, 0 means that the child is still running.
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the first one waits for the loop";
  kill(child, SIGTERM);
  // Polled against a deadline, so a child that never ends fails the test and does not block it.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t r = 0;
  while ((r = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) usleep(10000);
  if (r == 0) {
    // Killed and reaped before FAIL, which leaves the test at once.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "still running after the second SIGTERM";
  }
  // The child must die of the signal itself; an ordinary exit, whatever its code, does not count.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}
