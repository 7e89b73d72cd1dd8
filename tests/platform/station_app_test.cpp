// Real instances of the editor seen and driven from another process: finding the first
// instance, reading its document, the hand-off of a second launch, and an instance that ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/quillet_instances.h"
#include "../support/test_support.h"
#include "kernel/paths.h"
#include "resource.h"
#include "kernel/utf.h"
#include "kernel/settings.h"
#include "station/directory.h"
#include "station/station.h"

using namespace instances;

namespace {

// Starts real editor processes and watches them from the test process through window calls, their
// station sockets and the command-line tool. Windows appear some time after a launch, so each test
// polls with WaitFor until the expected number of instances is there before using a handle. Reap
// supplies the exit code of a process, and checks on what it leaves behind come after that. The
// handles belong to other processes, so text, titles and posted messages all cross a process
// boundary.
class StationApp : public InstancesTest {};

}  // namespace

TEST_F(StationApp, ASecondLaunchHandsItsFileToTheFirstInstanceAndEnds) {
  std::string a = TestRoot() + "/first.txt", b = TestRoot() + "/second.txt";
  PutFileContents(a, "first file\r\nline 2");
  PutFileContents(b, "the second file");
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
  // The second process must end with code 0 by itself. The text is then compared without polling,
  // because the hand-over returns only after the first instance has loaded the file.
  EXPECT_EQ(Reap(second), 0);
  EXPECT_EQ(TextOf(edit), u"the second file");
  // rfind with position 0 can match only at the start, so this tests a prefix.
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
  // A non-zero result means there is no entry at that path. The process has been reaped, so its
  // clean-up is over.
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
  // The list order depends on activation, so the new window is found by comparing with the saved
  // handle.
  HWND second = inst[0] == first ? inst[1] : inst[0];
  // The newer one activates itself once it has shown its window.
  EXPECT_TRUE(WaitFor([&] { return Instances() == std::vector<HWND>{second, first}; }));
  // The lowest bit is set on the handle on purpose; the call must still reach the first window,
  // which the new order confirms.
  ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(first) | 1)));
  EXPECT_EQ(Instances(), (std::vector<HWND>{first, second}));
}

TEST_F(StationApp, QuilletCtlHandsAFileOverAndReadsTheDocument) {
  std::string c = TestRoot() + "/scripted.txt";
  PutFileContents(c, "from a script");
  Launch({"-new"});
  std::vector<HWND> inst;
  ASSERT_TRUE(WaitFor([&] { return (inst = Instances()).size() == 1; }));
  HWND edit = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (edit = EditorOf(inst[0])) != nullptr; }));
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(inst[0])));
  char edHex[32];
  std::snprintf(edHex, sizeof edHex, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(edit)));
  // Runs the tool to its end and returns its exit code. The output file is read only after Reap,
  // when everything has been written; a null out skips the reading.
  auto ctl = [&](std::vector<std::string> args, std::string* out) {
    std::string outPath = TestRoot() + "/ctl-app.out";
    instances::LaunchSpec launch;
    launch.exe = QUILLET_CTL_EXE;
    launch.args = std::move(args);
    launch.outFile = outPath;
    int code = Reap(instances::Spawn(launch));
    if (out) *out = FileContents(outPath);
    return code;
  };
  // The hand-off carries the device form of the path, as a second launch sends it.
  EXPECT_EQ(ctl({"copydata", hex, plat::utf::ToUtf8(plat::paths::ToDevice(c))}, nullptr), 0);
  std::string text;
  EXPECT_EQ(ctl({"text", edHex}, &text), 0);
  // The tool ends its output with a newline that is not part of the document, as the next check
  // shows.
  EXPECT_EQ(text, "from a script\n");
  EXPECT_EQ(TextOf(edit), u"from a script");
}

TEST_F(StationApp, ExitPostedToEveryInstanceEndsThemAllAndLeavesOnlyOurSocket) {
  constexpr int kCount = 5;
  std::vector<pid_t> started;
  for (int i = 0; i < kCount; ++i) started.push_back(Launch({"-new"}));
  std::vector<HWND> inst;
  ASSERT_TRUE(WaitFor([&] { return (inst = Instances()).size() == kCount; })) << inst.size();
  // All the exits are posted before the first process is reaped, so the instances shut down side
  // by side.
  for (HWND h : inst) EXPECT_TRUE(PostMessageW(h, WM_COMMAND, IDM_EXIT, 0));
  for (pid_t p : started) EXPECT_EQ(Reap(p), 0) << p;
  EXPECT_TRUE(Instances().empty());
  // The test process has a socket in the same directory, so its own pid is the one that remains.
  EXPECT_EQ(plat::station::ListSocketPids(dir_), std::vector<pid_t>{getpid()});
}
