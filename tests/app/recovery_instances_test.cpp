// Real instances that end without saving: killed, sent SIGTERM or SIGHUP. The next start asks
// once; Yes brings every text back, modified, each in an instance of its own, and Save writes
// the original file; No removes the copies; two instances starting at once share them.
#include "app_harness.h"
#include "../support/quillet_instances.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>

#include "kernel/paths.h"
#include "recovery/copy_file.h"

using namespace instances;
namespace rc = plat::recovery;

namespace {

class Recovery : public InstancesTest {
 protected:
  void TearDown() override {
    KillInstancesOfInstances();
    InstancesTest::TearDown();
  }

  // The instance launched with these arguments, once its window shows an editor.
  HWND Started(const std::vector<std::string>& args, pid_t* pidOut = nullptr) {
    std::vector<HWND> before = Instances();
    pid_t pid = Launch(args);
    if (pidOut) *pidOut = pid;
    HWND found = nullptr;
    EXPECT_TRUE(WaitFor([&] {
      for (HWND h : Instances())
        if (std::find(before.begin(), before.end(), h) == before.end() && EditorOf(h) && PidOf(h) == DWORD(pid))
          found = h;
      return found != nullptr;
    }));
    return found;
  }

  // Types as the keyboard does, one character at a time.
  static void Type(HWND main, const std::u16string& s) {
    HWND edit = EditorOf(main);
    ASSERT_NE(edit, nullptr);
    for (char16_t c : s) SendMessageW(edit, WM_CHAR, c, 1);
  }

  // The copies in the folder, decoded, by file name.
  static std::map<std::string, rc::Copy> Copies() {
    std::map<std::string, rc::Copy> m;
    for (const std::string& name : FolderNames(rc::Folder()))
      if (rc::ParseName(name))
        if (auto c = rc::ReadCopyFile(rc::Folder() + "/" + name)) m.emplace(name, *c);
    return m;
  }
  static bool ACopyHolds(const std::u16string& text) {
    for (auto& [name, c] : Copies())
      if (c.text == text) return true;
    return false;
  }

  // A top-level window of another process with this title (the question), or null.
  static HWND WindowTitled(const std::u16string& title, int guardMs = 20000) {
    HWND found = nullptr;
    WaitFor([&] {
      for (const TopLevel& t : TopLevels())
        if (t.title == title && lstrcmpiW(t.cls.c_str(), u"QUILLET") != 0) found = t.hwnd;
      return found != nullptr;
    }, guardMs);
    return found;
  }
  static void Press(HWND box, int id) {
    HWND button = GetDlgItem(box, id);
    ASSERT_NE(button, nullptr) << "button " << id;
    ASSERT_TRUE(PostMessageW(button, BM_CLICK, 0, 0));
  }
  static HWND InstanceShowing(const std::u16string& text) {
    for (HWND h : Instances())
      if (EditorOf(h) && TextOf(EditorOf(h)) == text) return h;
    return nullptr;
  }
  // A copy left by an instance that has ended, named as nobody's.
  static void Plant(int n, const std::u16string& text) {
    rc::CopyHeader h;
    h.writer.pid = 999999;
    std::string name = rc::Folder() + "/free-" + std::to_string(1000 + n) + ".qrc";
    PutFileContents(name, rc::Encode(h, text));
    chmod(name.c_str(), 0600);
  }
};

TEST_F(Recovery, KilledTheTextComesBackModifiedAndSaveWritesTheOriginal) {
  std::string path = harness::WriteHostFile("notes.txt", "\xEF\xBB\xBF" "base");
  pid_t first = 0;
  HWND a = Started({"-new", path}, &first);
  ASSERT_NE(a, nullptr);
  Type(a, u"typed ");
  // The copy follows the typing by itself; then the process dies without a word.
  ASSERT_TRUE(WaitFor([&] { return ACopyHolds(u"typed base"); }));
  kill(first, SIGKILL);
  ASSERT_TRUE(Ended(first));

  pid_t second = Launch({});
  HWND box = WindowTitled(u"Quillet");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(PidOf(box), DWORD(second));
  Press(box, IDYES);
  HWND b = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (b = InstanceShowing(u"typed base")) != nullptr; }));
  EXPECT_EQ(PidOf(b), DWORD(second)) << "the instance that asked takes the copy itself";
  EXPECT_TRUE(WaitFor([&] { return TitleOf(b) == u"*notes - Quillet"; })) << harness::Narrow(TitleOf(b));
  EXPECT_NE(SendMessageW(EditorOf(b), EM_GETMODIFY, 0, 0), 0);

  PostMessageW(b, WM_COMMAND, IDM_SAVE, 0);
  EXPECT_TRUE(WaitFor([&] { return FileContents(path) == "\xEF\xBB\xBF" "typed base"; })) << FileContents(path);
  EXPECT_TRUE(WaitFor([&] { return Copies().empty(); })) << "a saved document leaves no copy";
  EXPECT_TRUE(WaitFor([&] { return TitleOf(b) == u"notes - Quillet"; }));
}

// Another program writes the file between the kill and the next start: the recovered Save asks,
// No keeps their version byte for byte, and Yes then writes ours.
TEST_F(Recovery, AFileChangedAfterTheKillIsOverwrittenOnlyWhenTheUserSaysSo) {
  std::string path = harness::WriteHostFile("shared.txt", "base");
  pid_t first = 0;
  HWND a = Started({"-new", path}, &first);
  ASSERT_NE(a, nullptr);
  Type(a, u"ours ");
  ASSERT_TRUE(WaitFor([&] { return ACopyHolds(u"ours base"); }));
  kill(first, SIGKILL);
  ASSERT_TRUE(Ended(first));
  const std::string theirs = "their version\nof the file\n";
  PutFileContents(path, theirs);

  pid_t second = Launch({});
  HWND box = WindowTitled(u"Quillet");
  ASSERT_NE(box, nullptr);
  Press(box, IDYES);
  HWND b = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (b = InstanceShowing(u"ours base")) != nullptr; }));
  EXPECT_EQ(PidOf(b), DWORD(second));
  ASSERT_TRUE(WaitFor([&] { return WindowTitled(u"Quillet", 0) == nullptr; }));

  for (int answer : {IDNO, IDYES}) {
    PostMessageW(b, WM_COMMAND, IDM_SAVE, 0);
    HWND question = WindowTitled(u"Quillet");
    ASSERT_NE(question, nullptr) << answer;
    ASSERT_NE(GetDlgItem(question, IDNO), nullptr) << answer;
    Press(question, answer);
    if (answer == IDNO) {
      ASSERT_TRUE(WaitFor([&] { return WindowTitled(u"Quillet", 0) == nullptr; }));
      EXPECT_EQ(FileContents(path), theirs);
      EXPECT_NE(SendMessageW(EditorOf(b), EM_GETMODIFY, 0, 0), 0);
    }
  }
  EXPECT_TRUE(WaitFor([&] { return FileContents(path) == "ours base"; })) << FileContents(path);
  EXPECT_TRUE(WaitFor([&] { return Copies().empty(); }));
  EXPECT_TRUE(WaitFor([&] { return TitleOf(b) == u"shared - Quillet"; }));
}

TEST_F(Recovery, TermAndHangupWriteTheCopyBeforeTheEnd) {
  for (int sig : {SIGTERM, SIGHUP}) {
    pid_t pid = 0;
    HWND a = Started({"-new"}, &pid);
    ASSERT_NE(a, nullptr);
    std::u16string words = sig == SIGTERM ? u"terminated" : u"hung up";
    Type(a, words);
    kill(pid, sig);  // at once: no time for the copy that typing schedules
    int status = 0;
    ASSERT_TRUE(Ended(pid, 20000, &status)) << sig;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " status " << status;
    EXPECT_TRUE(ACopyHolds(words)) << sig;

    pid_t next = Launch({});
    HWND box = WindowTitled(u"Quillet");
    ASSERT_NE(box, nullptr) << sig;
    Press(box, IDYES);
    HWND b = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (b = InstanceShowing(words)) != nullptr; })) << sig;
    EXPECT_TRUE(WaitFor([&] { return TitleOf(b) == u"*Quillet"; })) << sig;
    kill(next, SIGKILL);
    ASSERT_TRUE(Ended(next));
    // That instance held the copy when it died: the next round finds it again, so clear it.
    for (auto& [name, c] : Copies()) unlink((rc::Folder() + "/" + name).c_str());
  }
}

TEST_F(Recovery, CancelKeepsTheCopiesForLaterAndNoRemovesThem) {
  pid_t pid = 0;
  HWND a = Started({"-new"}, &pid);
  ASSERT_NE(a, nullptr);
  Type(a, u"maybe later");
  kill(pid, SIGTERM);
  ASSERT_TRUE(Ended(pid));

  // Cancel: nothing opens, and the copy is there for the next start, even while this one runs.
  pid_t later = 0;
  HWND b = Started({"-new"}, &later);
  HWND box = WindowTitled(u"Quillet");
  ASSERT_NE(box, nullptr);
  Press(box, IDCANCEL);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
  EXPECT_EQ(TextOf(EditorOf(b)), u"");
  EXPECT_TRUE(ACopyHolds(u"maybe later"));

  Launch({"-new"});
  box = WindowTitled(u"Quillet");
  ASSERT_NE(box, nullptr);
  Press(box, IDNO);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
  EXPECT_TRUE(WaitFor([&] { return Copies().empty(); }));
  EXPECT_EQ(InstanceShowing(u"maybe later"), nullptr);
}

TEST_F(Recovery, ACleanEndLeavesNoCopy) {
  std::string path = harness::WriteHostFile("clean.txt", "clean");
  pid_t pid = 0;
  HWND a = Started({"-new", path}, &pid);
  ASSERT_NE(a, nullptr);
  Type(a, u"more ");
  ASSERT_TRUE(WaitFor([&] { return ACopyHolds(u"more clean"); }));
  // Exit answered No gives the changes up: the copy goes with them.
  PostMessageW(a, WM_COMMAND, IDM_EXIT, 0);
  HWND box = WindowTitled(u"Quillet");
  ASSERT_NE(box, nullptr);
  Press(box, IDNO);
  EXPECT_EQ(Reap(pid), 0);
  EXPECT_TRUE(Copies().empty());
  EXPECT_EQ(FileContents(path), "clean");
}

TEST_F(Recovery, TwoInstancesStartedAtOnceShareTheCopiesWithoutDoublingThem) {
  const std::vector<std::u16string> texts = {u"copy one", u"copy two", u"copy three", u"copy four"};
  for (size_t i = 0; i < texts.size(); ++i) Plant(int(i), texts[i]);
  Launch({"-new"});
  Launch({"-new"});
  // Answer Yes to every question asked; each copy must open exactly once.
  std::vector<HWND> answered;
  auto allOpen = [&] {
    for (const TopLevel& t : TopLevels())
      if (t.title == u"Quillet" && lstrcmpiW(t.cls.c_str(), u"QUILLET") != 0 &&
          std::find(answered.begin(), answered.end(), t.hwnd) == answered.end()) {
        if (HWND yes = GetDlgItem(t.hwnd, IDYES)) PostMessageW(yes, BM_CLICK, 0, 0);
        answered.push_back(t.hwnd);
      }
    for (const std::u16string& t : texts)
      if (!InstanceShowing(t)) return false;
    return true;
  };
  ASSERT_TRUE(WaitFor(allOpen));
  EXPECT_GE(answered.size(), 1u);
  EXPECT_LE(answered.size(), 2u);
  // Give a doubled copy the time to show up, then count.
  WaitFor([] { return false; }, 1500);
  std::map<std::u16string, int> shown;
  for (HWND h : Instances())
    if (HWND e = EditorOf(h)) ++shown[TextOf(e)];
  for (const std::u16string& t : texts) EXPECT_EQ(shown[t], 1) << harness::Narrow(t);
  // Each text is now the copy of the instance showing it: one copy each, no more.
  ASSERT_TRUE(WaitFor([&] { return Copies().size() == texts.size(); })) << Copies().size();
  std::map<std::u16string, int> copies;
  for (auto& [name, c] : Copies()) ++copies[c.text];
  for (const std::u16string& t : texts) EXPECT_EQ(copies[t], 1) << harness::Narrow(t);
}

TEST_F(Recovery, WithAFileNamedTheCopyOpensBesideIt) {
  std::string path = harness::WriteHostFile("mine.txt", "my file");
  Plant(0, u"left over");
  pid_t pid = 0;
  Launch({"-new", path});
  HWND box = WindowTitled(u"Quillet");
  ASSERT_NE(box, nullptr);
  pid = pid_t(PidOf(box));
  Press(box, IDYES);
  HWND other = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (other = InstanceShowing(u"left over")) != nullptr; }));
  EXPECT_NE(PidOf(other), DWORD(pid));
  EXPECT_TRUE(WaitFor([&] { return TitleOf(other) == u"*Quillet"; }));
  HWND mine = InstanceShowing(u"my file");
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(PidOf(mine), DWORD(pid));
  EXPECT_EQ(TitleOf(mine), u"mine - Quillet");
}

}  // namespace
