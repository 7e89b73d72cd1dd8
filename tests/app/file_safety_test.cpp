// Opening, saving and closing with real files on disk: failed loads, the frame's close button,
// private and exclusive new files, what replacing by rename would change, files that are not
// files, names that cannot be carried, other programs' changes, saves cut short by a kill.
// Each case runs in a child process of its own (a fresh instance, a hang guard, and where
// asked the uid and gid 65534 of nobody).
#include "app_harness.h"
#include "../support/quillet_instances.h"
#include "kernel/files.h"
#include "kernel/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

using namespace harness;

namespace {

namespace am = plat::automation;

constexpr uid_t kNobody = 65534;
constexpr int kGuardMs = 60000;  // a hang guard only: a loaded machine under the sanitizers is slow

// Checks inside a child: the first failure ends it with a description of what did not hold.
#define REQUIRE(cond)                                                                       \
  do {                                                                                      \
    if (!(cond)) return std::string("line ") + std::to_string(__LINE__) + ": " #cond;       \
  } while (0)
#define REQUIRE_EQ(a, b)                                                                    \
  do {                                                                                      \
    if (!((a) == (b))) return std::string("line ") + std::to_string(__LINE__) + ": " #a " == " #b; \
  } while (0)

// Runs body in a forked child, as uid (and gid) 65534 when asNobody, within the hang guard.
// Returns "" when every check held, else what failed ("hung" when the guard ran out).
std::string InChild(const std::function<std::string()>& body, bool asNobody = false, int guardMs = kGuardMs) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string result;
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      result = "cannot become nobody";
    else
      result = body();
    if (result.empty()) result = "ok";
    ssize_t ignored = write(fds[1], result.data(), result.size());
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
  for (;;) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      close(fds[0]);
      return "hung";
    }
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buf[512];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out.empty()) return "the child ended without an answer";
  return out == "ok" ? "" : out;
}

// A folder that other users can reach (the test root is private to root), removed at the end.
class FileSafety : public ::testing::Test {
 protected:
  std::string Folder(mode_t mode = 0755, uid_t owner = 0) {
    char tmpl[] = "/tmp/quillet-files-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    folders_.push_back(dir);
    chmod(dir.c_str(), mode);
    if (chown(dir.c_str(), owner, owner) != 0) ADD_FAILURE() << "chown " << dir;
    return dir;
  }
  static std::string Put(const std::string& path, const std::string& bytes, mode_t mode = 0644, uid_t owner = 0) {
    PutFileContents(path, bytes);
    chmod(path.c_str(), mode);
    if (chown(path.c_str(), owner, owner) != 0) ADD_FAILURE() << "chown " << path;
    return path;
  }
  void TearDown() override {
    for (const std::string& m : mounts_) umount2(m.c_str(), MNT_DETACH);
    for (const std::string& d : folders_) RemoveTree(d);
  }
  // A small file system of its own: a tmpfs of this size, or "" where none can be mounted.
  std::string SmallDisk(const std::string& size) {
    std::string dir = Folder(0755);
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0755").c_str()) != 0) return "";
    mounts_.push_back(dir);
    return dir;
  }
  std::vector<std::string> folders_, mounts_;
};

struct stat Stat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

bool IsTemp(const std::string& name) { return name.rfind(".quillet-save-", 0) == 0; }

std::vector<std::string> Temps(const std::string& folder) {
  std::vector<std::string> out;
  for (const std::string& n : FolderNames(folder))
    if (IsTemp(n)) out.push_back(n);
  return out;
}

// The text of the boxes shown so far, for failure messages.
std::string BoxTexts() {
  std::string s;
  for (const auto& b : Boxes()) s += "[" + Narrow(b.text) + "]";
  return s;
}

// The question before a save overwrites another program's change, in the language shown.
std::u16string ChangedQuestion() {
  WCHAR buf[200] = {};
  int n = LoadStringW(GetModuleHandleW(nullptr), IDS_CHANGED_ON_DISK, buf, 200);
  return std::u16string(buf, n > 0 ? size_t(n) : 0);
}

// --- 1. a failed load never becomes the target of the next Save ---

enum class Bad { TooBig, Missing, Folder, Fifo, Device, Socket };

struct BadFile {
  const char* name;
  Bad kind;
  std::u16string message;
};
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

// The message a bad file gets; empty in the table: the size limit's, in the language shown.
std::u16string Expected(const BadFile& c) {
  if (!c.message.empty()) return c.message;
  WCHAR text[200];
  int n = LoadStringW(GetModuleHandleW(nullptr), IDS_TOO_BIG, text, 200);
  return n > 0 ? std::u16string(text, size_t(n)) : u"(no string)";
}

// Makes the bad file; the returned check tells that it is still exactly what it was.
std::function<bool()> MakeBad(Bad kind, const std::string& path) {
  switch (kind) {
    case Bad::TooBig:
      PutFileContents(path, "head");
      if (truncate(path.c_str(), (off_t(1) << 32) + 10) != 0) return [] { return false; };
      return [path] {
        char head[4] = {};
        std::ifstream f(path, std::ios::binary);
        f.read(head, 4);
        return Stat(path).st_size == (off_t(1) << 32) + 10 && std::string(head, 4) == "head";
      };
    case Bad::Missing: return [path] { return !Exists(path); };
    case Bad::Folder:
      mkdir(path.c_str(), 0755);
      return [path] { return S_ISDIR(Stat(path).st_mode); };
    case Bad::Fifo:
      mkfifo(path.c_str(), 0666);
      return [path] { return S_ISFIFO(Stat(path).st_mode); };
    case Bad::Device:
      // A node like /dev/null, made in our own folder.
      mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3));
      return [path] { return S_ISCHR(Stat(path).st_mode) && Stat(path).st_rdev == makedev(1, 3); };
    case Bad::Socket: {
      int s = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
      bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
      listen(s, 1);  // kept open: a live socket for the whole test
      return [path] { return S_ISSOCK(Stat(path).st_mode); };
    }
  }
  return [] { return false; };
}

class FailedLoad : public FileSafety, public ::testing::WithParamInterface<BadFile> {};

TEST_P(FailedLoad, AtStartUpLeavesAnUnnamedDocument) {
  std::string dir = Folder();
  std::string path = dir + "/bad.log";
  auto unchanged = MakeBad(GetParam().kind, path);
  ASSERT_TRUE(unchanged());
  EXPECT_EQ(InChild([&]() -> std::string {
              AnswerBoxes({IDOK});
              REQUIRE_EQ(Start(Device(path)), 1);
              REQUIRE_EQ(Boxes().size(), 1u);
              REQUIRE(Boxes()[0].text == Expected(GetParam()));
              REQUIRE(Boxes()[0].owner == g_app.hwndEdit);
              REQUIRE_EQ(g_app.filePath[0], 0);
              REQUIRE(Title() == u"Quillet");
              // Typing and Save: the save-as dialog asks for a name; cancelled, nothing is written.
              TypeIntoEditor(u"typed");
              AnswerFileDialogs({u""});
              Command(IDM_SAVE);
              REQUIRE_EQ(am::FileDialogs().size(), 1u);
              REQUIRE(am::FileDialogs()[0].save);
              REQUIRE(am::FileDialogs()[0].proposedPath.empty());
              REQUIRE(unchanged());
              REQUIRE(Temps(dir).empty());
              return "";
            }),
            "");
  EXPECT_TRUE(unchanged());
}

// A hand-off that cannot be loaded keeps the shown document, its path and its encoding, and
// the next Save writes the shown document.
TEST_P(FailedLoad, AfterAHandOffLeavesTheShownDocument) {
  std::string dir = Folder();
  std::string shown = Put(dir + "/shown.txt", "\xEF\xBB\xBFshown");
  std::string path = dir + "/bad.log";
  auto unchanged = MakeBad(GetParam().kind, path);
  ASSERT_TRUE(unchanged());
  EXPECT_EQ(InChild([&]() -> std::string {
              REQUIRE_EQ(Start(Device(shown)), 1);
              Select(5, 5);
              TypeIntoEditor(u"!");
              AnswerBoxes({IDNO, IDOK});
              std::u16string text = Device(path);
              COPYDATASTRUCT cds{0, DWORD((text.size() + 1) * 2), text.data()};
              SendMessageW(g_app.hwndMain, WM_COPYDATA, WPARAM(g_app.hwndMain), LPARAM(&cds));
              am::PumpUntilIdle();
              REQUIRE_EQ(Boxes().size(), 2u);
              REQUIRE(Boxes()[1].text == Expected(GetParam()));
              REQUIRE(std::u16string(g_app.filePath) == Device(shown));
              REQUIRE_EQ(g_app.encoding->kind, DWORD(EncodingUtf8));
              REQUIRE(EditorText() == u"shown!");
              REQUIRE(Title() == u"*shown - Quillet");
              AnswerBoxes({IDOK});
              Command(IDM_SAVE);
              REQUIRE(Boxes().empty());
              REQUIRE(FileContents(shown) == "\xEF\xBB\xBFshown!");
              REQUIRE(unchanged());
              return "";
            }),
            "");
  EXPECT_TRUE(unchanged());
}

INSTANTIATE_TEST_SUITE_P(
    Files, FailedLoad,
    ::testing::Values(BadFile{"TooBig", Bad::TooBig, u""},
                      BadFile{"Missing", Bad::Missing, u"CreateFile: failed."},
                      BadFile{"Folder", Bad::Folder, u"CreateFile: failed."},
                      BadFile{"Fifo", Bad::Fifo, u"CreateFile: failed."},
                      BadFile{"Device", Bad::Device, u"CreateFile: failed."},
                      BadFile{"Socket", Bad::Socket, u"CreateFile: failed."}),
    [](const ::testing::TestParamInfo<BadFile>& i) { return std::string(i.param.name); });

// As nobody, a file that nobody may read fails to load like a missing one.
TEST_F(FileSafety, UnreadableFileFailsToLoadAndIsNotTheNextSaveTarget) {
  std::string dir = Folder(0777);
  std::string secret = Put(dir + "/secret.txt", "root only", 0600);
  std::string mine = Put(dir + "/mine.txt", "mine", 0644, kNobody);
  EXPECT_EQ(InChild(
                [&]() -> std::string {
                  AnswerBoxes({IDOK});
                  REQUIRE_EQ(Start(Device(secret)), 1);
                  REQUIRE_EQ(Boxes().size(), 1u);
                  REQUIRE(Boxes()[0].text == u"CreateFile: failed.");
                  REQUIRE_EQ(g_app.filePath[0], 0);
                  AnswerFileDialogs({Device(mine)});
                  AnswerBoxes({IDOK});
                  TypeIntoEditor(u"typed");
                  Command(IDM_SAVE);
                  REQUIRE(Boxes().empty());
                  REQUIRE(FileContents(mine) == "typed");
                  return "";
                },
                true),
            "");
  EXPECT_EQ(FileContents(secret), "root only");
}

// --- 2. the window manager's close button asks about unsaved text ---

TEST_F(FileSafety, CloseButtonAsksAsExitDoes) {
  std::string dir = Folder();
  std::string path = Put(dir + "/memo.txt", "memo");
  EXPECT_EQ(InChild([&]() -> std::string {
              REQUIRE_EQ(Start(Device(path)), 1);
              TypeIntoEditor(u"typed ");
              // Cancel: the program goes on with the text and its mark.
              AnswerBoxes({IDCANCEL});
              am::CloseFromDesktop();
              am::PumpUntilIdle();
              REQUIRE_EQ(Boxes().size(), 1u);
              REQUIRE(Boxes()[0].text == std::u16string(g_app.savePrompt));
              REQUIRE(Boxes()[0].caption == u"Quillet");
              REQUIRE(Boxes()[0].owner == g_app.hwndMain);
              REQUIRE_EQ(Boxes()[0].style, UINT(MB_YESNOCANCEL));
              REQUIRE(IsWindow(g_app.hwndMenuBar));
              REQUIRE(EditorText() == u"typed memo");
              REQUIRE(Title() == u"*memo - Quillet");
              // Yes: the save-as dialog, the save, then the end.
              AnswerBoxes({IDYES});
              AnswerFileDialogs({Device(path)});
              am::CloseFromDesktop();
              am::PumpUntilIdle();
              REQUIRE_EQ(Boxes().size(), 1u);
              REQUIRE(FileContents(path) == "typed memo");
              REQUIRE(!IsWindow(g_app.hwndMenuBar));
              return "";
            }),
            "");

  // No: the program ends and the file keeps what it had.
  EXPECT_EQ(InChild([&]() -> std::string {
              REQUIRE_EQ(Start(Device(path)), 1);
              TypeIntoEditor(u"dropped ");
              AnswerBoxes({IDNO});
              am::CloseFromDesktop();
              am::PumpUntilIdle();
              REQUIRE_EQ(Boxes().size(), 1u);
              REQUIRE(!IsWindow(g_app.hwndMenuBar));
              return "";
            }),
            "");
  EXPECT_EQ(FileContents(path), "typed memo");

  // Nothing unsaved: no question; and Ctrl+Q keeps its own meaning, closing without one.
  EXPECT_EQ(InChild([&]() -> std::string {
              REQUIRE_EQ(Start(Device(path)), 1);
              AnswerBoxes({IDCANCEL});
              am::CloseFromDesktop();
              am::PumpUntilIdle();
              REQUIRE(Boxes().empty());
              REQUIRE(!IsWindow(g_app.hwndMenuBar));
              return "";
            }),
            "");
  EXPECT_EQ(InChild([&]() -> std::string {
              REQUIRE_EQ(Start(Device(path)), 1);
              TypeIntoEditor(u"x");
              AnswerBoxes({IDCANCEL});
              Command(IDOK);
              REQUIRE(Boxes().empty());
              REQUIRE(!IsWindow(g_app.hwndMain));
              return "";
            }),
            "");
}

// --- 3. the new file is private and exclusive; nothing after its creation goes by name ---

// While a save is under way its new file already has the old file's mode and owner (never
// more open), and nobody else can read a private file's text from it.
TEST_F(FileSafety, NewFileOfASaveHasTheOldModeAndOwnerBeforeAnyText) {
  std::string dir = Folder(0777);
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
  };
  for (Case c : {Case{"private.txt", 0600, 0}, Case{"group.txt", 0640, kNobody}, Case{"open.txt", 0644, 0}}) {
    SCOPED_TRACE(c.name);
    std::string path = Put(dir + "/" + c.name, "old", c.mode, c.owner);
    HANDLE h = CreateReplacementFileW(Device(path).c_str(), 3);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "new", 3, &n, nullptr));
    std::vector<std::string> temps = Temps(dir);
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_NE(temps[0].find("-" + std::to_string(getpid()) + "-"), std::string::npos) << temps[0];
    struct stat st = Stat(dir + "/" + temps[0]);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.owner);
    std::string temp = dir + "/" + temps[0];
    bool readable = InChild([&]() -> std::string {
                      int fd = open(temp.c_str(), O_RDONLY | O_NONBLOCK);
                      if (fd >= 0) close(fd);
                      return fd >= 0 ? "read" : "";
                    }, true) == "read";
    EXPECT_EQ(readable, (c.mode & 0004) != 0 || c.owner == kNobody);
    EXPECT_EQ(FileContents(path), "old");
    ASSERT_TRUE(CommitReplacementFile(h));
    CloseHandle(h);
    EXPECT_EQ(FileContents(path), "new");
    st = Stat(path);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_TRUE(Temps(dir).empty());
  }
  // A save given up before its commit leaves the file and no new file.
  std::string kept = Put(dir + "/kept.txt", "kept");
  HANDLE h = CreateReplacementFileW(Device(kept).c_str(), 4);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "gone", 4, &n, nullptr));
  CloseHandle(h);
  EXPECT_EQ(FileContents(kept), "kept");
  EXPECT_TRUE(Temps(dir).empty());
}

// The folder's owner (nobody, in a second process) swaps root's new file for a link to root's
// private file between its creation and the commit: the commit fails, and neither the private
// file nor the document is touched.
TEST_F(FileSafety, NewFileSwappedForALinkReachesNoOtherFile) {
  std::string theirs = Folder(0755, kNobody);
  std::string mine = Folder(0755);
  std::string secret = Put(mine + "/secret.txt", "root's secret", 0600);
  std::string doc = Put(theirs + "/doc.txt", "their text", 0666, kNobody);
  HANDLE h = CreateReplacementFileW(Device(doc).c_str(), 11);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::string> temps = Temps(theirs);
  ASSERT_EQ(temps.size(), 1u);
  std::string temp = theirs + "/" + temps[0];
  ASSERT_EQ(InChild([&]() -> std::string {
              REQUIRE_EQ(unlink(temp.c_str()), 0);
              REQUIRE_EQ(symlink(secret.c_str(), temp.c_str()), 0);
              return "";
            }, true),
            "");
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "root's edit", 11, &n, nullptr));
  EXPECT_FALSE(CommitReplacementFile(h));
  CloseHandle(h);
  struct stat st = Stat(secret);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(FileContents(secret), "root's secret");
  st = Stat(doc);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(FileContents(doc), "their text");
}

// The same attack as a race: nobody swaps every new file it sees for links to root's private
// file while root saves the document again and again. Each save either worked or said so,
// and the private file never changes.
TEST_F(FileSafety, RacingLinkSwapsNeverReachAnotherFile) {
  std::string theirs = Folder(0755, kNobody);
  std::string mine = Folder(0755);
  std::string secret = Put(mine + "/secret.txt", "root's secret", 0600);
  std::string doc = Put(theirs + "/doc.txt", "their text", 0666, kNobody);
  ASSERT_EQ(Start(Device(doc)), 1);
  pid_t attacker = fork();
  if (attacker == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
    for (;;) {
      if (DIR* d = opendir(theirs.c_str())) {
        while (dirent* e = readdir(d)) {
          if (!IsTemp(e->d_name)) continue;
          std::string p = theirs + "/" + e->d_name;
          if (unlink(p.c_str()) == 0 && symlink(secret.c_str(), p.c_str()) != 0) {
          }
        }
        closedir(d);
      }
    }
  }
  // A name that no longer holds what was saved is never overwritten here (No).
  int saved = 0, refused = 0;
  for (int round = 0; round < 150; ++round) {
    TypeIntoEditor(u"x");
    AnswerBoxes({IDNO, IDOK});
    Command(IDM_SAVE);
    bool ok = Boxes().empty();
    for (const auto& b : Boxes())
      EXPECT_TRUE(b.text == u"WriteFile: failed." || b.text == u"CreateFile: failed." || b.text == ChangedQuestion())
          << round << BoxTexts();
    EXPECT_EQ(Modified(), !ok) << round << BoxTexts();
    (ok ? saved : refused)++;
  }
  kill(attacker, SIGKILL);
  waitpid(attacker, nullptr, 0);
  struct stat st = Stat(secret);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(FileContents(secret), "root's secret");
  RecordProperty("saved", saved);
  RecordProperty("refused", refused);
}

// --- 4. rename only where it changes nothing the user has; otherwise in place ---

TEST_F(FileSafety, HardLinksStayOneFile) {
  std::string dir = Folder();
  std::string a = Put(dir + "/a.txt", "shared");
  std::string b = dir + "/b.txt";
  ASSERT_EQ(link(a.c_str(), b.c_str()), 0);
  ino_t ino = Stat(a).st_ino;
  ASSERT_EQ(Start(Device(b)), 1);
  Select(6, 6);
  TypeIntoEditor(u" and changed");
  AnswerBoxes({IDOK});
  Command(IDM_SAVE);
  EXPECT_TRUE(Boxes().empty()) << BoxTexts();
  EXPECT_EQ(FileContents(a), "shared and changed");
  EXPECT_EQ(Stat(a).st_ino, ino);
  EXPECT_EQ(Stat(b).st_ino, ino);
  EXPECT_EQ(Stat(a).st_nlink, 2u);
  // A shorter text leaves nothing of the longer one behind.
  SetEditorText(u"short");
  TypeIntoEditor(u"!");
  Command(IDM_SAVE);
  EXPECT_EQ(FileContents(a), "!short");
  EXPECT_TRUE(Temps(dir).empty());
}

// Targets that are not regular files are refused and never replaced, also when a name that
// was a file has become one since it was loaded.
TEST_F(FileSafety, NonRegularTargetsAreRefusedWithinTheGuard) {
  for (Bad kind : {Bad::Folder, Bad::Fifo, Bad::Device, Bad::Socket}) {
    std::string dir = Folder();
    std::string doc = Put(dir + "/doc.txt", "doc");
    std::string other = dir + "/other.txt";
    auto otherKept = MakeBad(kind, other);
    EXPECT_EQ(InChild([&]() -> std::string {
                REQUIRE_EQ(Start(Device(doc)), 1);
                TypeIntoEditor(u"new ");
                // Save As onto it.
                AnswerBoxes({IDOK});
                AnswerFileDialogs({Device(other)});
                Command(IDM_SAVE_AS);
                if (Boxes().size() != 1u) return "boxes " + BoxTexts();
                REQUIRE(Boxes()[0].text == u"CreateFile: failed.");
                REQUIRE(Modified());
                // The document's own name turned into one after loading.
                REQUIRE_EQ(unlink(doc.c_str()), 0);
                REQUIRE(MakeBad(kind, doc)());
                AnswerBoxes({IDYES, IDOK});
                AnswerFileDialogs({Device(doc)});
                Command(IDM_SAVE);
                REQUIRE(!Boxes().empty());
                REQUIRE(Boxes().back().text == u"CreateFile: failed.");
                REQUIRE(Modified());
                REQUIRE(Temps(dir).empty());
                return "";
              }),
              "")
        << int(kind);
    EXPECT_TRUE(otherKept());
  }
}

// A link onto another file system: the link stays, its target gets the text.
TEST_F(FileSafety, LinkOntoAnotherFileSystemWritesTheTarget) {
  std::string here = Folder();
  std::string there = "/dev/shm";
  struct stat a = Stat(here), b = Stat(there);
  if (!S_ISDIR(b.st_mode) || a.st_dev == b.st_dev) there = SmallDisk("1m");
  ASSERT_FALSE(there.empty()) << "no second file system";
  std::string target = Put(there + "/quillet-target-" + std::to_string(getpid()) + ".txt", "far", 0640);
  folders_.push_back(target);
  std::string link = here + "/link.txt";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(Start(Device(link)), 1);
  Select(3, 3);
  TypeIntoEditor(u" away");
  AnswerBoxes({IDOK});
  Command(IDM_SAVE);
  EXPECT_TRUE(Boxes().empty()) << BoxTexts();
  EXPECT_TRUE(S_ISLNK(Stat(link).st_mode));
  EXPECT_EQ(FileContents(target), "far away");
  EXPECT_EQ(Stat(target).st_mode & 07777, 0640u);
  EXPECT_TRUE(Temps(here).empty());
  EXPECT_TRUE(Temps(there).empty());
}

// In a child, on a small disk: a text far bigger than the disk fails to save with "WriteFile:
// failed.", the document stays modified, the file as it was and no temporary file is left.
// Empty when all of that held, else what did not.
std::string TooMuchFailsToSaveAndKeepsTheFile(const std::string& doc, const std::string& old, const std::string& disk) {
  SetEditorText(std::u16string(400000, u'n'));
  TypeIntoEditor(u"!");
  AnswerBoxes({IDOK});
  Command(IDM_SAVE);
  REQUIRE_EQ(Boxes().size(), 1u);
  REQUIRE(Boxes()[0].text == u"WriteFile: failed.");
  REQUIRE(Modified());
  REQUIRE(FileContents(doc) == old);
  REQUIRE(Temps(disk).empty());
  return "";
}

// A full disk fails before the first byte changes, whether the file is replaced or written in
// place (a second link makes it so).
TEST_F(FileSafety, FullDiskFailsBeforeAnyByteChanges) {
  std::string disk = SmallDisk("256k");
  ASSERT_FALSE(disk.empty()) << "cannot mount a small disk";
  std::string old(1000, 'o');
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place" : "replaced");
    std::string doc = Put(disk + "/doc" + std::to_string(linked) + ".txt", old);
    if (linked) {
      ASSERT_EQ(link(doc.c_str(), (doc + ".link").c_str()), 0);
    }
    EXPECT_EQ(InChild([&]() -> std::string {
                REQUIRE_EQ(Start(Device(doc)), 1);
                if (std::string failed = TooMuchFailsToSaveAndKeepsTheFile(doc, old, disk); !failed.empty())
                  return failed;
                // With room again the same document saves whole.
                SetEditorText(std::u16string(1000, u'n'));
                TypeIntoEditor(u"!");
                Command(IDM_SAVE);
                REQUIRE_EQ(Boxes().size(), 1u);
                REQUIRE(FileContents(doc) == "!" + std::string(1000, 'n'));
                return "";
              }),
              "");
  }
}

// On a file system that cannot reserve space the disk fills up in the middle of the save,
// pieces already written: the old file stays byte for byte and the new one goes.
TEST_F(FileSafety, DiskFullingUpMidwayThroughTheSaveKeepsTheOldFile) {
  std::string disk = SmallDisk("256k");
  ASSERT_FALSE(disk.empty()) << "cannot mount a small disk";
  struct Case {
    const char* name;
    const EncodingEntry* row;
    std::string mark;
  };
  const Case cases[] = {{"UTF-8", &g_encodings[1], "\xEF\xBB\xBF"}, {"UTF-16", &g_encodings[0], "\xFF\xFE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string old = c.mark + std::string(1000, 'o');
    std::string doc = Put(disk + "/doc-" + c.name + ".txt", old);
    EXPECT_EQ(InChild([&]() -> std::string {
                REQUIRE_EQ(Start(Device(doc)), 1);
                REQUIRE(g_app.encoding == c.row);
                plat::kernel::SetReservationUnsupported(true);
                g_savePieceUnits = 16384;
                if (std::string failed = TooMuchFailsToSaveAndKeepsTheFile(doc, old, disk); !failed.empty())
                  return failed;
                // With room again the same document saves whole, still without a reservation.
                SetEditorText(std::u16string(20000, u'n'));
                TypeIntoEditor(u"!");
                am::ClearMessageBoxes();
                Command(IDM_SAVE);
                REQUIRE(Boxes().empty());
                REQUIRE(!Modified());
                std::string saved = FileContents(doc);
                REQUIRE_EQ(saved.size(), c.mark.size() + 20001 * (c.row->kind == EncodingUtf16Le ? 2 : 1));
                REQUIRE(saved.compare(0, c.mark.size(), c.mark) == 0);
                return "";
              }),
              "");
  }
}

// As nobody, and as root with nobody's files: read-only files, read-only folders, files of
// another user in a sticky folder. Where the folder cannot take a new file or the owner
// could not be kept, the file is written in place; what may not be written is refused.
TEST_F(FileSafety, PermissionsAsAnotherUserAndAsRoot) {
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    mode_t fileMode;
    uid_t fileOwner;
    bool asNobody;
    bool saves;
    bool inPlace;  // the file keeps its inode
  };
  const Case cases[] = {
      {"NobodysReadOnlyFile", 0755, kNobody, 0444, kNobody, true, false, true},
      {"NobodysFileInAReadOnlyFolder", 0555, kNobody, 0644, kNobody, true, true, true},
      {"ReadOnlyFileInAReadOnlyFolder", 0555, kNobody, 0444, kNobody, true, false, true},
      {"RootsWritableFileInAStickyFolder", 01777, 0, 0666, 0, true, true, true},
      {"RootsReadOnlyFileInAStickyFolder", 01777, 0, 0644, 0, true, false, true},
      {"NobodysFileInAStickyFolderAsRoot", 01777, 0, 0600, kNobody, false, true, false},
      {"NobodysFileInNobodysFolderAsRoot", 0755, kNobody, 0640, kNobody, false, true, false},
      {"NobodysReadOnlyFileInAReadOnlyFolderAsRoot", 0555, kNobody, 0444, kNobody, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = Folder(c.folderMode, c.folderOwner);
    std::string doc = Put(dir + "/doc.txt", "old", c.fileMode, c.fileOwner);
    ino_t ino = Stat(doc).st_ino;
    EXPECT_EQ(InChild(
                  [&]() -> std::string {
                    REQUIRE_EQ(Start(Device(doc)), 1);
                    Select(3, 3);
                    TypeIntoEditor(u"+new");
                    AnswerBoxes({IDOK});
                    Command(IDM_SAVE);
                    if (c.saves) {
                      REQUIRE(Boxes().empty());
                      REQUIRE(!Modified());
                    } else {
                      REQUIRE_EQ(Boxes().size(), 1u);
                      REQUIRE(Boxes()[0].text == u"CreateFile: failed.");
                      REQUIRE(Boxes()[0].owner == g_app.hwndEdit);
                      REQUIRE(Modified());
                    }
                    return "";
                  },
                  c.asNobody),
              "");
    EXPECT_EQ(FileContents(doc), c.saves ? "old+new" : "old");
    struct stat st = Stat(doc);
    EXPECT_EQ(st.st_mode & 07777, c.fileMode);
    EXPECT_EQ(st.st_uid, c.fileOwner);
    EXPECT_EQ(st.st_gid, c.fileOwner);
    if (c.inPlace) EXPECT_EQ(st.st_ino, ino) << "written in place";
    else EXPECT_NE(st.st_ino, ino) << "replaced whole";
    EXPECT_TRUE(Temps(dir).empty());
  }
}

// --- 5. nothing blocks on a FIFO ---

TEST_F(FileSafety, RegistryStoreThatIsAFifoDoesNotHangStartUp) {
  std::string dir = Folder();
  std::string store = dir + "/registry";
  ASSERT_EQ(mkfifo(store.c_str(), 0600), 0);
  EXPECT_EQ(InChild([&]() -> std::string {
              setenv("QUILLET_REGISTRY", store.c_str(), 1);
              REQUIRE_EQ(Start(nullptr), 1);
              // A setting written meanwhile never replaces what is not a store.
              SaveSettings();
              return "";
            }),
            "");
  EXPECT_TRUE(S_ISFIFO(Stat(store).st_mode));
}

class RealInstances : public instances::InstancesTest {
 protected:
  void TearDown() override {
    for (HWND h : instances::Instances()) {
      DWORD pid = instances::PidOf(h);
      if (pid != 0 && pid_t(pid) != getpid()) kill(pid_t(pid), SIGKILL);
    }
    InstancesTest::TearDown();
    if (!dir.empty()) RemoveTree(dir);
  }
  // The main window of the instance pid, once it has its editor.
  HWND WindowOf(pid_t pid) {
    HWND found = nullptr;
    instances::WaitFor([&] {
      for (HWND h : instances::Instances())
        if (pid_t(instances::PidOf(h)) == pid && instances::EditorOf(h)) found = h;
      return found != nullptr;
    }, 15000);
    return found;
  }
  std::string MakeDir() {
    char tmpl[] = "/tmp/quillet-real-XXXXXX";
    dir = mkdtemp(tmpl);
    return dir;
  }
  std::string dir;
};

// `quillet fifo` and `quillet back\slash.txt` start with an unnamed, empty document that
// answers at once; the other file that the name would alias is neither loaded nor written.
TEST_F(RealInstances, FifoAndUncarriedNamesStartUnnamed) {
  std::string d = MakeDir();
  std::string fifo = d + "/pipe.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir((d + "/back").c_str(), 0755), 0);
  std::string other = d + "/back/slash.txt";
  PutFileContents(other, "another file");
  PutFileContents(d + "/back\\slash.txt", "the named file");
  for (const std::string& arg : {fifo, d + "/back\\slash.txt"}) {
    SCOPED_TRACE(arg);
    pid_t pid = Launch({"-new", arg});
    HWND w = WindowOf(pid);
    ASSERT_NE(w, nullptr) << "no window";
    EXPECT_TRUE(instances::WaitFor([&] { return instances::TitleOf(w) == u"Quillet"; }, 5000));
    EXPECT_EQ(instances::TextOf(instances::EditorOf(w)), u"");
    kill(pid, SIGKILL);
    EXPECT_TRUE(Ended(pid));
  }
  EXPECT_EQ(FileContents(other), "another file");
  EXPECT_TRUE(S_ISFIFO(Stat(fifo).st_mode));
}

// A FIFO handed to a running instance: it says it cannot open it and keeps its document, and
// the sender, which waits for the receiver, ends once that is answered.
TEST_F(RealInstances, FifoHandedToARunningInstanceFreezesNeither) {
  std::string d = MakeDir();
  std::string fifo = d + "/pipe.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string doc = d + "/doc.txt";
  PutFileContents(doc, "doc");
  pid_t receiver = Launch({"-new", doc});
  HWND w = WindowOf(receiver);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(instances::WaitFor([&] { return instances::TitleOf(w) == u"doc - Quillet"; }, 5000));
  pid_t sender = Launch({fifo});
  HWND box = nullptr;
  ASSERT_TRUE(instances::WaitFor([&] {
    for (const instances::TopLevel& t : instances::TopLevels())
      if (pid_t(t.pid) == receiver && t.cls == u"#32770") box = t.hwnd;
    return box != nullptr;
  }, 15000)) << "no message box";
  EXPECT_EQ(instances::TitleOf(box), u"Quillet");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(Reap(sender), 0);
  EXPECT_EQ(instances::TitleOf(w), u"doc - Quillet");
  EXPECT_EQ(instances::TextOf(instances::EditorOf(w)), u"doc");
  EXPECT_TRUE(S_ISFIFO(Stat(fifo).st_mode));
}

// --- 6. names that cannot be carried whole never reach another file ---

TEST_F(FileSafety, UncarriedNamesAreRefusedAtEveryDoor) {
  std::string dir = Folder();
  ASSERT_EQ(mkdir((dir + "/back").c_str(), 0755), 0);
  std::string other = Put(dir + "/back/slash.txt", "another file");
  std::string named = Put(dir + "/back\\slash.txt", "the named file");
  std::u16string device = plat::paths::ToDevice(named);
  EXPECT_EQ(plat::paths::ToHost(device), "");
  EXPECT_EQ(CreateFileW(device.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
  EXPECT_EQ(CreateReplacementFileW(device.c_str(), 0), INVALID_HANDLE_VALUE);
  // A supplementary character whose second half looks like the mark is an ordinary name.
  std::string pair = Put(dir + "/\xF0\x90\x81\x9C.txt", "pair");
  EXPECT_EQ(plat::paths::ToHost(plat::paths::ToDevice(pair)), pair);
  // Searches leave it out.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((plat::paths::ToDevice(dir) + u"\\back*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::vector<std::u16string> names{found.cFileName};
  while (FindNextFileW(search, &found)) names.emplace_back(found.cFileName);
  FindClose(search);
  EXPECT_EQ(names, std::vector<std::u16string>{u"back"});

  // Saved under such a name: refused, and the other file keeps its text.
  EXPECT_EQ(InChild([&]() -> std::string {
              REQUIRE_EQ(Start(nullptr), 1);
              TypeIntoEditor(u"typed");
              AnswerBoxes({IDOK});
              AnswerFileDialogs({device});
              Command(IDM_SAVE);
              REQUIRE_EQ(Boxes().size(), 1u);
              REQUIRE(Boxes()[0].text == u"CreateFile: failed.");
              return "";
            }),
            "");
  EXPECT_EQ(FileContents(other), "another file");
  EXPECT_EQ(FileContents(named), "the named file");
}

// --- 7. another program's changes are never overwritten unseen ---

struct Change {
  const char* name;
  std::function<void(const std::string&)> apply;
};
void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

class OutsideChange : public FileSafety, public ::testing::WithParamInterface<Change> {};

TEST_P(OutsideChange, SaveAsksAndNoKeepsTheirVersion) {
  std::string dir = Folder();
  std::string doc = Put(dir + "/doc.txt", "loaded");
  ASSERT_EQ(Start(Device(doc)), 1);
  Select(6, 6);
  TypeIntoEditor(u" by us");
  // A moment later, so that a change in the same size shows in its times.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  GetParam().apply(doc);
  std::string theirs = Exists(doc) ? FileContents(doc) : "";
  bool existed = Exists(doc);

  AnswerBoxes({IDNO});
  Command(IDM_SAVE);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_FALSE(ChangedQuestion().empty());
  EXPECT_EQ(Boxes()[0].text, ChangedQuestion());
  EXPECT_EQ(Boxes()[0].caption, u"Quillet");
  EXPECT_EQ(Boxes()[0].owner, g_app.hwndEdit);
  EXPECT_EQ(Boxes()[0].style, UINT(MB_YESNO | MB_DEFBUTTON2));
  EXPECT_TRUE(Modified());
  EXPECT_EQ(Exists(doc), existed);
  if (existed) {
    EXPECT_EQ(FileContents(doc), theirs);
  }

  // The question of Exit goes the same way: No to overwriting keeps the program running.
  AnswerBoxes({IDYES, IDNO});
  AnswerFileDialogs({Device(doc)});
  Command(IDM_EXIT);
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_TRUE(IsWindow(g_app.hwndMenuBar));
  EXPECT_TRUE(Modified());

  AnswerBoxes({IDYES});
  Command(IDM_SAVE);
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(FileContents(doc), "loaded by us");
  EXPECT_FALSE(Modified());
  // Our own save is known: the next one asks nothing.
  TypeIntoEditor(u"!");
  AnswerBoxes({IDNO});
  Command(IDM_SAVE);
  EXPECT_TRUE(Boxes().empty()) << BoxTexts();
  EXPECT_EQ(FileContents(doc), "loaded by us!");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, OutsideChange,
    ::testing::Values(
        Change{"RewrittenInPlace", [](const std::string& p) { PutFileContents(p, "their text"); }},
        Change{"SameSizeInPlace", [](const std::string& p) { PutFileContents(p, "LOADED"); }},
        Change{"ReplacedByRename",
               [](const std::string& p) {
                 PutFileContents(p + ".new", "loaded");
                 rename((p + ".new").c_str(), p.c_str());
               }},
        Change{"Removed", [](const std::string& p) { unlink(p.c_str()); }},
        Change{"TimesSetBack",
               [](const std::string& p) {
                 // Their content, with the old size and modification time put back.
                 struct stat st = Stat(p);
                 PutFileContents(p, "LOADED");
                 timespec times[2] = {st.st_atim, st.st_mtim};
                 utimensat(AT_FDCWD, p.c_str(), times, 0);
               }},
        Change{"SavedByAnotherInstance",
               [](const std::string& p) {
                 // What another instance's save does, from another process.
                 std::string r = InChild([&]() -> std::string {
                   HANDLE h = CreateReplacementFileW(Device(p).c_str(), 6);
                   REQUIRE(h != INVALID_HANDLE_VALUE);
                   DWORD n = 0;
                   REQUIRE(WriteFile(h, "second", 6, &n, nullptr));
                   REQUIRE(CommitReplacementFile(h));
                   CloseHandle(h);
                   return "";
                 });
                 EXPECT_EQ(r, "");
               }}),
    [](const ::testing::TestParamInfo<Change>& i) { return std::string(i.param.name); });

// A Save As onto another existing file is the user's own choice: no question.
TEST_F(FileSafety, SaveAsOntoAnotherFileDoesNotAsk) {
  std::string dir = Folder();
  std::string doc = Put(dir + "/doc.txt", "doc");
  std::string other = Put(dir + "/other.txt", "other");
  ASSERT_EQ(Start(Device(doc)), 1);
  AnswerBoxes({IDNO});
  AnswerFileDialogs({Device(other)});
  Command(IDM_SAVE_AS);
  EXPECT_TRUE(Boxes().empty()) << BoxTexts();
  EXPECT_EQ(FileContents(other), "doc");
}

// --- 8. a killed save leaves the file old or new, and its new file goes with a later save ---

TEST_F(FileSafety, KilledSavesLeaveOldOrNewAndTheirFilesAreCleanedUp) {
  std::string dir = Folder();
  std::string oldText(300000, 'o'), newText(600000, 'n');
  std::string doc = Put(dir + "/doc.txt", oldText);
  std::mt19937 rng(15);
  std::vector<pid_t> killed;
  for (int round = 0; round < 12; ++round) {
    pid_t pid = fork();
    if (pid == 0) {
      // A second instance saving the new text over and over, until it is killed.
      Start(Device(doc));
      SetEditorText(std::u16string(newText.begin(), newText.end()));
      AnswerBoxes({IDYES});
      for (;;) SaveDocument();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 60)(rng)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    killed.push_back(pid);
    std::string now = FileContents(doc);
    EXPECT_TRUE(now == oldText || now == newText) << round << ": " << now.size() << " bytes";
    PutFileContents(doc, oldText);
  }
  // A save held open by a live process: its new file must stay.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    HANDLE h = CreateReplacementFileW(Device(dir + "/held.txt").c_str(), 0);
    char c = h == INVALID_HANDLE_VALUE ? 'n' : 'y';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  std::vector<std::string> left = Temps(dir);
  ASSERT_FALSE(left.empty());
  // Each carries its process in its name.
  for (const std::string& t : left) {
    bool named = t.find("-" + std::to_string(holder) + "-") != std::string::npos;
    for (pid_t p : killed) named = named || t.find("-" + std::to_string(p) + "-") != std::string::npos;
    EXPECT_TRUE(named) << t;
  }
  ASSERT_EQ(Start(Device(doc)), 1);
  TypeIntoEditor(u"+");
  AnswerBoxes({IDOK});
  Command(IDM_SAVE);
  EXPECT_TRUE(Boxes().empty()) << BoxTexts();
  EXPECT_EQ(FileContents(doc), "+" + oldText);
  left = Temps(dir);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0].find("-" + std::to_string(holder) + "-"), std::string::npos);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

}  // namespace
