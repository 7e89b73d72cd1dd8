// Real instances of the editor seen and driven from another process: finding the first
// instance, reading its document, the hand-off of a second launch, and an instance that ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "../support/test_support.h"
#include "kernel/paths.h"
#include "resource.h"
#include "kernel/utf.h"
#include "kernel/settings.h"
#include "station/directory.h"
#include "station/station.h"
#include "user/loop.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int guardMs = 20000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    plat::loop::WaitOnce(20);
  }
  return true;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

BOOL CALLBACK CollectInstances(HWND h, LPARAM l) {
  WCHAR cls[64] = {};
  GetClassNameW(h, cls, 64);
  if (lstrcmpiW(cls, u"QUILLET") == 0) reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
  return TRUE;
}

std::vector<HWND> Instances() {
  std::vector<HWND> v;
  EnumWindows(CollectInstances, reinterpret_cast<LPARAM>(&v));
  return v;
}

BOOL CALLBACK FindEditor(HWND h, LPARAM l) {
  WCHAR cls[16] = {};
  GetClassNameW(h, cls, 16);
  if (lstrcmpiW(cls, u"edit") == 0) {
    *reinterpret_cast<HWND*>(l) = h;
    return FALSE;
  }
  return TRUE;
}

HWND EditorOf(HWND main) {
  HWND edit = nullptr;
  EnumChildWindows(main, FindEditor, reinterpret_cast<LPARAM>(&edit));
  return edit;
}

std::u16string TextOf(HWND h) {
  LRESULT len = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
  std::vector<WCHAR> buf(static_cast<size_t>(len) + 1, 0);
  LRESULT got = SendMessageW(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
  return std::u16string(buf.data(), static_cast<size_t>(got));
}

std::u16string TitleOf(HWND h) {
  WCHAR buf[260] = {};
  int n = GetWindowTextW(h, buf, 260);
  return std::u16string(buf, n > 0 ? n : 0);
}

class StationApp : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat st {};
    if (stat(QUILLET_SOURCE_DIR "/platform/launcher/main.cpp", &st) != 0) GTEST_SKIP() << "no launcher yet";
    ASSERT_TRUE(plat::station::Start());
    dir_ = plat::settings::StationDir();
  }
  void TearDown() override {
    for (pid_t p : pids_) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }
  // Starts the editor with these arguments, as a shell would.
  pid_t Launch(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
      setenv("QUILLET_STATION", dir_.c_str(), 1);
      setenv("QUILLET_DISPLAY", "headless", 1);
      std::vector<char*> argv{const_cast<char*>(QUILLET_EXE)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(QUILLET_EXE, argv.data());
      _exit(127);
    }
    pids_.push_back(pid);
    return pid;
  }
  // Waits for pid to end while serving our socket; its exit code, or -1.
  int Reap(pid_t pid) {
    int status = 0;
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return -1;
    std::erase(pids_, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string dir_;
  std::vector<pid_t> pids_;
};

}  // namespace

TEST_F(StationApp, ASecondLaunchHandsItsFileToTheFirstInstanceAndEnds) {
  std::string a = TestRoot() + "/first.txt", b = TestRoot() + "/second.txt";
  WriteFile(a, "first file\r\nline 2");
  WriteFile(b, "the second file");
  Launch({"-new", a});
  std::vector<HWND> inst;
  ASSERT_TRUE(WaitFor([&] { return (inst = Instances()).size() == 1; }));
  HWND main = inst[0];
  EXPECT_EQ(FindWindowW(u"quillet", nullptr), main);
  HWND edit = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (edit = EditorOf(main)) != nullptr; }));
  EXPECT_TRUE(WaitFor([&] { return TextOf(edit) == u"first file\r\nline 2"; })) << "editor text read from outside";

  // Without -new the launch hands over and ends at once; the sender waited for the load.
  pid_t second = Launch({b});
  EXPECT_EQ(Reap(second), 0);
  EXPECT_EQ(TextOf(edit), u"the second file");
  EXPECT_EQ(TitleOf(main).rfind(u"second", 0), 0u) << "the title names the handed-over file";
  EXPECT_EQ(Instances(), std::vector<HWND>{main});
}

TEST_F(StationApp, AnInstanceThatEndsLeavesNoSocketAndNoWindow) {
  pid_t pid = Launch({"-new"});
  std::vector<HWND> inst;
  ASSERT_TRUE(WaitFor([&] { return (inst = Instances()).size() == 1; }));
  ASSERT_TRUE(PostMessageW(inst[0], WM_CLOSE, 0, 0));
  EXPECT_EQ(Reap(pid), 0);
  struct stat st {};
  EXPECT_NE(lstat(plat::station::SocketPath(dir_, pid).c_str(), &st), 0);
  EXPECT_TRUE(Instances().empty());
  EXPECT_FALSE(IsWindow(inst[0]));
}

TEST_F(StationApp, TwoInstancesListTheMostRecentlyActivatedFirst) {
  Launch({"-new"});
  std::vector<HWND> inst;
  ASSERT_TRUE(WaitFor([&] { return (inst = Instances()).size() == 1; }));
  HWND first = inst[0];
  Launch({"-new"});
  ASSERT_TRUE(WaitFor([&] { return (inst = Instances()).size() == 2; }));
  HWND second = inst[0] == first ? inst[1] : inst[0];
  // The newer one activates itself once it has shown its window.
  EXPECT_TRUE(WaitFor([&] { return Instances() == std::vector<HWND>{second, first}; }));
  ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(first) | 1)));
  EXPECT_EQ(Instances(), (std::vector<HWND>{first, second}));
}

TEST_F(StationApp, QuilletCtlHandsAFileOverAndReadsTheDocument) {
  std::string c = TestRoot() + "/scripted.txt";
  WriteFile(c, "from a script");
  Launch({"-new"});
  std::vector<HWND> inst;
  ASSERT_TRUE(WaitFor([&] { return (inst = Instances()).size() == 1; }));
  HWND edit = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (edit = EditorOf(inst[0])) != nullptr; }));
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(inst[0])));
  char edHex[32];
  std::snprintf(edHex, sizeof edHex, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(edit)));
  auto ctl = [&](std::vector<std::string> args, std::string* out) {
    std::string outPath = TestRoot() + "/ctl-app.out";
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      std::vector<char*> argv{const_cast<char*>(QUILLET_CTL_EXE)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(QUILLET_CTL_EXE, argv.data());
      _exit(127);
    }
    int code = Reap(pid);
    std::ifstream f(outPath);
    std::stringstream ss;
    ss << f.rdbuf();
    if (out) *out = ss.str();
    return code;
  };
  // The hand-off carries the device form of the path, as a second launch sends it.
  EXPECT_EQ(ctl({"copydata", hex, plat::utf::ToUtf8(plat::paths::ToDevice(c))}, nullptr), 0);
  std::string text;
  EXPECT_EQ(ctl({"text", edHex}, &text), 0);
  EXPECT_EQ(text, "from a script\n");
  EXPECT_EQ(TextOf(edit), u"from a script");
}

TEST_F(StationApp, ExitPostedToEveryInstanceEndsThemAllAndLeavesOnlyOurSocket) {
  constexpr int kCount = 5;
  std::vector<pid_t> started;
  for (int i = 0; i < kCount; ++i) started.push_back(Launch({"-new"}));
  std::vector<HWND> inst;
  ASSERT_TRUE(WaitFor([&] { return (inst = Instances()).size() == kCount; })) << inst.size();
  for (HWND h : inst) EXPECT_TRUE(PostMessageW(h, WM_COMMAND, IDM_EXIT, 0));
  for (pid_t p : started) EXPECT_EQ(Reap(p), 0) << p;
  EXPECT_TRUE(Instances().empty());
  EXPECT_EQ(plat::station::ListSocketPids(dir_), std::vector<pid_t>{getpid()});
}
