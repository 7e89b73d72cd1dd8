// Real instances under load and under a kill: hundreds of hand-offs to one instance, twenty
// instances started at once and closed together, an instance killed while a hand-off waits on
// it. Every instance must end when asked, no socket or temporary file may stay behind, and
// no sender may hang on a dead receiver.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../support/quillet_instances.h"
#include "../support/test_support.h"
#include "kernel/loop.h"
#include "kernel/paths.h"
#include "kernel/settings.h"
#include "resource.h"
#include "station/directory.h"
#include "station/station.h"

namespace {

// Hang guards only: generous, never a measure of speed.
constexpr int kGuardMs = 60000;

bool WaitFor(const std::function<bool()>& done, int guardMs = kGuardMs) {
  return instances::WaitFor(done, guardMs);
}

using instances::EditorOf;
using instances::Instances;
using instances::PidOf;
using instances::TextOf;
using instances::TitleOf;
using instances::TopLevel;
using instances::TopLevels;

std::u16string U(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class ManyInstances : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::station::Start());
    station_ = plat::settings::StationDir();
    docs_ = TestRoot() + "/docs";
    mkdir(docs_.c_str(), 0700);
  }
  void TearDown() override {
    for (pid_t p : pids_) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }

  std::string Doc(const std::string& name, const std::string& text) {
    std::string path = docs_ + "/" + name;
    PutFileContents(path, text);
    return path;
  }

  pid_t Launch(const std::vector<std::string>& args) {
    instances::LaunchSpec launch;
    launch.args = args;
    launch.env = {{"QUILLET_DISPLAY", "headless"}};
    pid_t pid = instances::Spawn(launch);
    if (pid > 0) pids_.push_back(pid);
    return pid;
  }

  // Waits for pid to end while serving our own socket; its exit code, or -1.
  int Reap(pid_t pid, int guardMs = kGuardMs) {
    int status = 0;
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, guardMs)) return -1;
    std::erase(pids_, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  HWND WindowOf(pid_t pid) {
    HWND found = nullptr;
    WaitFor([&] {
      for (HWND h : Instances())
        if (pid_t(PidOf(h)) == pid && EditorOf(h)) found = h;
      return found != nullptr;
    });
    return found;
  }

  // A top-level window of that process that is not its main window (a message box).
  HWND BoxOf(pid_t pid) {
    HWND found = nullptr;
    WaitFor([&] {
      for (const TopLevel& t : TopLevels())
        if (pid_t(t.pid) == pid && lstrcmpiW(t.cls.c_str(), u"QUILLET") != 0 && GetDlgItem(t.hwnd, IDYES))
          found = t.hwnd;
      return found != nullptr;
    });
    return found;
  }

  std::vector<pid_t> Sockets() { return plat::station::ListSocketPids(station_); }

  std::string station_, docs_;
  std::vector<pid_t> pids_;
};

TEST_F(ManyInstances, TwoHundredHandOffsInARowReachOneInstance) {
  constexpr int kHandOffs = 200;
  pid_t first = Launch({});
  HWND main = WindowOf(first);
  ASSERT_NE(main, nullptr);
  HWND edit = EditorOf(main);
  std::vector<std::string> files;
  for (int i = 0; i < kHandOffs; ++i) {
    char name[32];
    snprintf(name, sizeof name, "doc%03d.txt", i);
    files.push_back(name);
    Doc(name, "text of " + std::string(name));
  }
  for (int i = 0; i < kHandOffs; ++i) {
    pid_t sender = Launch({docs_ + "/" + files[size_t(i)]});
    ASSERT_EQ(Reap(sender), 0) << "hand-off " << i;
    // The receiver has loaded the file before the sender's send returned.
    ASSERT_EQ(TextOf(edit), U("text of " + files[size_t(i)])) << "hand-off " << i;
  }
  EXPECT_EQ(TitleOf(main), u"doc199 - Quillet");
  EXPECT_EQ(Instances(), std::vector<HWND>{main});

  ASSERT_TRUE(PostMessageW(main, WM_COMMAND, IDM_EXIT, 0));
  EXPECT_EQ(Reap(first), 0);
  EXPECT_EQ(Sockets(), std::vector<pid_t>{getpid()});
  std::vector<std::string> expected = files;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderNames(docs_), expected) << "no temporary file may stay";
}

TEST_F(ManyInstances, TwentyStartedAtOnceAllEndOnCloseAll) {
  constexpr int kCount = 20;
  std::vector<pid_t> started;
  std::vector<std::string> files;
  for (int i = 0; i < kCount; ++i) {
    std::string name = "open" + std::to_string(i) + ".txt";
    files.push_back(name);
    started.push_back(Launch({"-new", Doc(name, "document " + std::to_string(i))}));
  }
  std::vector<HWND> mains;
  for (pid_t p : started) {
    HWND h = WindowOf(p);
    ASSERT_NE(h, nullptr) << "instance " << p << " did not show its window";
    mains.push_back(h);
  }
  ASSERT_EQ(Instances().size(), size_t(kCount));
  for (int i = 0; i < kCount; ++i)
    EXPECT_EQ(TextOf(EditorOf(mains[size_t(i)])), U("document " + std::to_string(i)));

  // Close All from one of them, its question answered Yes through the station.
  ASSERT_TRUE(PostMessageW(mains[7], WM_COMMAND, IDM_WINDOW_CLOSE_ALL, 0));
  HWND box = BoxOf(started[7]);
  ASSERT_NE(box, nullptr) << "Close All asked nothing";
  ASSERT_TRUE(PostMessageW(GetDlgItem(box, IDYES), BM_CLICK, 0, 0));

  for (pid_t p : started) EXPECT_EQ(Reap(p), 0) << "instance " << p << " did not end";
  EXPECT_TRUE(Instances().empty());
  EXPECT_EQ(Sockets(), std::vector<pid_t>{getpid()}) << "a socket stayed behind";
  std::sort(files.begin(), files.end());
  EXPECT_EQ(FolderNames(docs_), files) << "no temporary file may stay";
}

TEST_F(ManyInstances, AnInstanceKilledDuringAHandOffLeavesTheSenderReturningAndOthersWorking) {
  std::string mine = Doc("mine.txt", "the receiver's document");
  std::string handed = Doc("handed.txt", "handed over");
  pid_t bystander = Launch({"-new"});
  HWND other = WindowOf(bystander);
  ASSERT_NE(other, nullptr);
  pid_t victim = Launch({"-new", mine});
  HWND main = WindowOf(victim);
  ASSERT_NE(main, nullptr);
  // The hand-off goes to the most recently activated instance: the victim.
  ASSERT_TRUE(WaitFor([&] { return !Instances().empty() && Instances()[0] == main; }));
  // Unsaved changes: the hand-off stops in the victim's question, the sender waiting on it.
  HWND edit = EditorOf(main);
  SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"unsaved "));
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(edit, EM_GETMODIFY, 0, 0) != 0; }));

  pid_t sender = Launch({handed});
  HWND question = BoxOf(victim);
  ASSERT_NE(question, nullptr) << "the hand-off did not reach the question";
  int status = 0;
  EXPECT_EQ(waitpid(sender, &status, WNOHANG), 0) << "the sender must still be waiting";

  ASSERT_EQ(kill(victim, SIGKILL), 0);
  EXPECT_EQ(Reap(victim), 128 + SIGKILL);
  EXPECT_EQ(Reap(sender), 0) << "the sender hangs on a dead receiver";
  EXPECT_EQ(FileContents(mine), "the receiver's document") << "the killed instance's file changed";

  // The bystander still works, and is now the one a launch hands its file to.
  ASSERT_TRUE(WaitFor([&] { return Instances() == std::vector<HWND>{other}; }));
  EXPECT_EQ(TextOf(EditorOf(other)), u"");
  pid_t again = Launch({handed});
  EXPECT_EQ(Reap(again), 0);
  EXPECT_EQ(TextOf(EditorOf(other)), u"handed over");
  EXPECT_EQ(TitleOf(other), u"handed - Quillet");

  ASSERT_TRUE(PostMessageW(other, WM_COMMAND, IDM_EXIT, 0));
  EXPECT_EQ(Reap(bystander), 0);
  // The dead instance's socket is noticed and removed too.
  EXPECT_TRUE(WaitFor([&] { return Sockets() == std::vector<pid_t>{getpid()}; }, 10000));
  EXPECT_EQ(FolderNames(docs_), (std::vector<std::string>{"handed.txt", "mine.txt"}));
}

// A station directory that is not private to us is refused by a client: it must neither list
// the windows behind it nor leave anything in it. Our own instance runs behind the link case.
TEST_F(ManyInstances, AStationDirectoryWithTheWrongOwnerOrModeIsRefused) {
  pid_t running = Launch({"-new"});
  ASSERT_NE(WindowOf(running), nullptr);
  std::string root = TestRoot() + "/stations";
  mkdir(root.c_str(), 0700);
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  std::vector<Case> cases = {
      {"world readable", [](const std::string& p) { mkdir(p.c_str(), 0700); chmod(p.c_str(), 0755); }},
      {"group writable", [](const std::string& p) { mkdir(p.c_str(), 0700); chmod(p.c_str(), 0770); }},
      {"a link to a good one", [this](const std::string& p) { ASSERT_EQ(symlink(station_.c_str(), p.c_str()), 0); }},
  };
  if (geteuid() == 0)
    cases.push_back({"another user's", [](const std::string& p) {
                       mkdir(p.c_str(), 0700);
                       ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
                     }});
  int n = 0;
  for (const Case& c : cases) {
    std::string dir = root + "/s" + std::to_string(n++);
    c.make(dir);
    struct stat before {};
    ASSERT_EQ(lstat(dir.c_str(), &before), 0) << c.name;
    std::string out = root + "/ctl.out";
    instances::LaunchSpec launch;
    launch.exe = QUILLET_CTL_EXE;
    launch.args = {"list"};
    launch.env = {{"QUILLET_STATION", dir}};
    launch.outFile = launch.errFile = out;
    pid_t pid = instances::Spawn(launch);
    if (pid > 0) pids_.push_back(pid);
    int code = Reap(pid);
    EXPECT_NE(code, 0) << c.name;
    EXPECT_NE(code, 127) << c.name << ": quillet-ctl did not start";
    EXPECT_EQ(FileContents(out).find("QUILLET"), std::string::npos) << c.name << ": windows were listed";
    struct stat after {};
    ASSERT_EQ(lstat(dir.c_str(), &after), 0) << c.name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name << ": the directory was changed";
    EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
    if (!S_ISLNK(after.st_mode)) {
      EXPECT_TRUE(FolderNames(dir).empty()) << c.name << ": something was left inside";
    }
  }
  // Our own station is untouched and still serves the instance.
  EXPECT_EQ(Instances().size(), 1u);
  ASSERT_TRUE(PostMessageW(WindowOf(running), WM_COMMAND, IDM_EXIT, 0));
  EXPECT_EQ(Reap(running), 0);
}

}  // namespace
