// Real editor instances started from a test process that serves its own private station:
// launching them (the one place tests start programs from), finding their windows and reading
// their documents from outside.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/loop.h"
#include "kernel/settings.h"
#include "station/station.h"

namespace instances {

// One start of a program, the editor unless exe names another: how its process differs from
// this test process.
struct LaunchSpec {
  std::vector<std::string> args;                         // after the program's name
  std::vector<std::pair<std::string, std::string>> env;  // set in the child
  std::vector<std::string> unset;                        // removed from the child's environment
  std::string cwd;                                       // empty: this process's folder
  std::string outFile;                                   // the child's stdout, created afresh
  std::string errFile;                                   // its stderr (may be outFile too)
  bool quiet = false;                                    // stdin (and stdout, unless outFile) on /dev/null
  std::string exe = QUILLET_EXE;
  std::function<void()> inChild;                         // runs in the child before all of the above
};

// Forks and execs; the child's pid (-1 when fork failed). A child that cannot enter cwd ends
// with 126, one that cannot exec with 127.
inline pid_t Spawn(const LaunchSpec& launch) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (launch.inChild) launch.inChild();
  for (const std::string& name : launch.unset) unsetenv(name.c_str());
  for (const auto& [name, value] : launch.env) setenv(name.c_str(), value.c_str(), 1);
  if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
  if (launch.quiet) {
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) dup2(devnull, 0), dup2(devnull, 1);
  }
  int out = -1;
  if (!launch.outFile.empty()) {
    out = open(launch.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) dup2(out, 1);
  }
  if (!launch.errFile.empty()) {
    int err = launch.errFile == launch.outFile ? out : open(launch.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, 2);
  }
  std::vector<char*> argv{const_cast<char*>(launch.exe.c_str())};
  for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(launch.exe.c_str(), argv.data());
  _exit(127);
}

// Serves this process's messages until done() holds; false once guardMs (a hang guard) passed.
inline bool WaitFor(const std::function<bool()>& done, int guardMs = 20000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    plat::loop::WaitOnce(20);
  }
  return true;
}

struct TopLevel {
  HWND hwnd;
  std::u16string cls, title;
  DWORD pid;
};

inline BOOL CALLBACK CollectTop(HWND h, LPARAM l) {
  WCHAR cls[64] = {}, title[260] = {};
  GetClassNameW(h, cls, 64);
  GetWindowTextW(h, title, 260);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  reinterpret_cast<std::vector<TopLevel>*>(l)->push_back({h, cls, title, pid});
  return TRUE;
}

inline std::vector<TopLevel> TopLevels() {
  std::vector<TopLevel> v;
  EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&v));
  return v;
}

// The instances' main windows in the station's order, the most recently activated first.
inline std::vector<HWND> Instances() {
  std::vector<HWND> v;
  for (const TopLevel& t : TopLevels())
    if (lstrcmpiW(t.cls.c_str(), u"QUILLET") == 0) v.push_back(t.hwnd);
  return v;
}

inline BOOL CALLBACK FindEditor(HWND h, LPARAM l) {
  WCHAR cls[16] = {};
  GetClassNameW(h, cls, 16);
  if (lstrcmpiW(cls, u"edit") == 0) {
    *reinterpret_cast<HWND*>(l) = h;
    return FALSE;
  }
  return TRUE;
}

// The edit control inside an instance's main window, or null while it has none.
inline HWND EditorOf(HWND main) {
  HWND edit = nullptr;
  EnumChildWindows(main, FindEditor, reinterpret_cast<LPARAM>(&edit));
  return edit;
}

// A window's text asked for by message, so that it works across processes.
inline std::u16string TextOf(HWND h) {
  LRESULT len = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
  std::vector<WCHAR> buf(static_cast<size_t>(len) + 1, 0);
  LRESULT got = SendMessageW(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
  return std::u16string(buf.data(), static_cast<size_t>(got));
}

inline DWORD PidOf(HWND h) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  return pid;
}

inline std::u16string TitleOf(HWND h) {
  WCHAR buf[260] = {};
  int n = GetWindowTextW(h, buf, 260);
  return std::u16string(buf, n > 0 ? size_t(n) : 0);
}

// Starts the station of this process; every instance launched is killed at the end.
class InstancesTest : public ::testing::Test {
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

  // Instances started by instances are not our children: they are found through their windows.
  void KillInstancesOfInstances() {
    for (HWND h : Instances()) {
      DWORD pid = PidOf(h);
      if (pid != 0 && pid_t(pid) != getpid()) kill(pid_t(pid), SIGKILL);
    }
  }

  // Starts the editor with these arguments, as a shell would, on this station and screen.
  pid_t Launch(const std::vector<std::string>& args) {
    LaunchSpec launch;
    launch.args = args;
    return LaunchWith(std::move(launch));
  }
  // The same with more said about the process; it always gets this station and the headless
  // screen unless launch.env says otherwise.
  pid_t LaunchWith(LaunchSpec launch) {
    launch.env.insert(launch.env.begin(), {{"QUILLET_STATION", dir_}, {"QUILLET_DISPLAY", "headless"}});
    pid_t pid = Spawn(launch);
    if (pid > 0) pids_.push_back(pid);
    return pid;
  }

  // Waits for pid to end while serving our socket; false if it still runs after guardMs.
  bool Ended(pid_t pid, int guardMs = 20000, int* status = nullptr) {
    int st = 0;
    if (!WaitFor([&] { return waitpid(pid, &st, WNOHANG) == pid; }, guardMs)) return false;
    std::erase(pids_, pid);
    if (status) *status = st;
    return true;
  }

  // Waits for pid to end; its exit code, or -1 if it was killed or still runs.
  int Reap(pid_t pid) {
    int status = 0;
    if (!Ended(pid, 20000, &status)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;            // the station directory the instances share with us
  std::vector<pid_t> pids_;    // launched and not yet seen to end
};

}  // namespace instances
