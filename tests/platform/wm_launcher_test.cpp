// The launcher: the screen it needs, and the command line it builds from argv.
#include <gtest/gtest.h>
#include <windows.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../support/quillet_instances.h"
#include "../support/test_support.h"
#include "automation/automation.h"

namespace {

// Runs the program in folder with args; stderr goes to errPath.
pid_t Start(const std::string& folder, const std::vector<std::string>& args, const std::string& errPath,
          const char* display) {
  instances::LaunchSpec launch;
  launch.args = args;
  launch.cwd = folder;
  launch.errFile = errPath;
  launch.quiet = true;
  launch.env = {{"QUILLET_DISPLAY", display}};
  // An inherited DISPLAY could give the "x11" run a screen to open, and the test that expects a
  // failed start would then break.
  launch.unset = {"DISPLAY", "QUILLET_CMDLINE"};
  return instances::Spawn(launch);
}

int WaitExit(pid_t pid, int guardMs) {
  // Polls every 10 ms, so a guard of 20000 means 2000 tries; only the sleeps are counted, and the
  // real wait can run a little longer.
  for (int waited = 0; waited < guardMs; waited += 10) {
    int status = 0;
    // Exit codes are 0 to 255, so -1 for a child ended by a signal and -2 for one that ran out of
    // time cannot be mistaken for one.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  // The blocking wait reaps the killed child, so no zombie is left behind.
  waitpid(pid, nullptr, 0);
  return -2;
}

TEST(Launcher, WithoutAScreenItSaysSoOnceAndFails) {
  std::string err = TestRoot() + "/noscreen.err";
  pid_t pid = Start(TestRoot(), {"-new"}, err, "x11");
  EXPECT_EQ(WaitExit(pid, 20000), 1);
  std::string text = FileContents(err);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST(Launcher, RelativePathsAreMadeAbsoluteDevicePaths) {
  std::string folder = TestRoot() + "/launch here";
  ASSERT_EQ(FreshFolder(folder), folder);
  std::ofstream(folder + "/notes.txt") << "from the launcher";
  std::string err = TestRoot() + "/launch.err";
  // The file name is relative, so it can only be found through the child's working directory,
  // which Start sets to folder.
  pid_t pid = Start(folder, {"-new", "notes.txt"}, err, "headless");
  HWND found = nullptr;
  // The window belongs to another process and appears some time after the start, so it is looked
  // for up to 2000 times, 10 ms apart.
  for (int i = 0; i < 2000 && !found; ++i) {
    found = FindWindowW(nullptr, u"notes - Quillet");
    if (!found) usleep(10000);
  }
  ASSERT_TRUE(found) << FileContents(err);
  // The editor holds the file's text: the path reached WinMain whole, blank in the folder and all.
  HWND editor = GetWindow(found, GW_CHILD);
  WCHAR buf[64] = {};
  // Walks the main window's children for the one of class "edit"; if there is none, buf stays
  // empty and the comparison below fails.
  for (HWND c = editor; c; c = GetWindow(c, GW_HWNDNEXT)) {
    WCHAR cls[16] = {};
    GetClassNameW(c, cls, 16);
    if (std::u16string(cls) == u"edit") GetWindowTextW(c, buf, 64);
  }
  EXPECT_EQ(std::u16string(buf), u"from the launcher");
  PostMessageW(found, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitExit(pid, 20000), 0);
}

}  // namespace
