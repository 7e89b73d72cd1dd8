// Windows across real processes: this test binary starts copies of itself that run a small
// window program (the StationChild "test", which only runs when asked to), and drives them
// through the ordinary calls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "automation/automation.h"
#include "kernel/loop.h"
#include "kernel/settings.h"
#include "station/directory.h"
#include "station/frame.h"
#include "station/station.h"
#include "../support/quillet_instances.h"
#include "../support/test_support.h"

namespace {

// Drives windows owned by other processes through the ordinary window calls and raw socket frames.
// Spawn re-executes the test binary with only StationChild.Run selected; that child registers
// KidProc, creates its windows and runs a message loop, while the fixture watches its window and
// its log file. Waiting goes through WaitFor, which keeps this process's own loop running so that
// children can send back to it. Tests that change the station's directory or restart the station
// must put it back, because later tests in the same process use it.
const WCHAR kKidClass[] = u"StationKid";
const WCHAR kPartClass[] = u"StationKidPart";
const WCHAR kHostClass[] = u"StationHost";
constexpr int kPartId = 7;

// What the child's window does with these messages.
constexpr UINT kShowBox = WM_APP + 2;        // posted: opens a modal message box
constexpr UINT kInBox = WM_APP + 3;          // answers 1 while the box is open, else 2
constexpr UINT kSendBack = WM_APP + 5;       // sends kAskHost to window wParam, returns its answer + 1000
constexpr UINT kAskHost = WM_APP + 6;        // the host's answer: 42
constexpr UINT kReleaseBox = WM_APP + 7;     // lets the box be answered
constexpr UINT kDieInHandler = WM_APP + 8;   // the process is killed while it handles this
constexpr UINT kHold = WM_APP + 9;           // returns only once released (kReleaseBox)
constexpr UINT kRecord = WM_APP + 10;        // logs "post <wParam>"
constexpr UINT kBigTo = WM_APP + 11;         // sends a text of lParam units to window wParam

// ---------------------------------------------------------------------------------------
// The child program.

std::string g_log;
// True from just before the message box opens until it has returned. KidProc reads it while the
// box's own loop delivers messages.
bool g_inBox = false;
// Set by kReleaseBox and cleared by kHold when it leaves, so each release ends one hold.
bool g_release = false;

// Opens and closes the file for each line, so what was logged stays readable after the process is
// killed. O_APPEND and a single write put the line at the end in one piece.
void Log(const std::string& line) {
  int fd = open(g_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  std::string l = line + "\n";
  (void)!write(fd, l.data(), l.size());
  close(fd);
}

// Two lower-case digits for each byte, in memory order: the bytes 9, 8, 7 give 090807.
std::string HexBytes(const void* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", static_cast<const uint8_t*>(p)[i]);
    s += b;
  }
  return s;
}

// The window procedure of the child's main window. Its return values are chosen so that the sender
// can tell which branch answered and with what data. It can be entered again while kShowBox,
// kSendBack or kHold is still running, because those calls go on handling messages.
LRESULT CALLBACK KidProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_COPYDATA: {
      auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
      Log("copydata " + std::to_string(cds->cbData) + " " + HexBytes(cds->lpData, cds->cbData) +
          (g_inBox ? " in-box" : ""));
      // Long enough that a sender that did not wait would be seen reading the log first.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      Log("copydata-end");
      // Ties the answer to the size received: 3 bytes give 1003.
      return 1000 + cds->cbData;
    }
    case kShowBox:
      g_inBox = true;
      Log("box-open");
      // Does not return until the box is closed, so kInBox sees g_inBox true in between.
      MessageBoxW(h, u"Inside the box", u"Kid", MB_OK);
      g_inBox = false;
      Log("box-returned");
      return 0;
    case kInBox:
      return g_inBox ? 1 : 2;
    case kReleaseBox:
      g_release = true;
      return 1;
    case kSendBack:
      // The sum shows that the inner answer came back: the host's 42 becomes 1042. A failed inner
      // send returning 0 would give 1000.
      return SendMessageW(reinterpret_cast<HWND>(w), kAskHost, 0, 0) + 1000;
    case kHold:
      // Goes on handling messages while it holds; otherwise the kReleaseBox that ends the loop
      // could not be taken.
      while (!g_release) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        else WaitMessage();
      }
      g_release = false;
      return 5;
    case kBigTo: {
      // The length comes from lParam, so the test sets how much is sent without passing any text.
      std::u16string big(static_cast<size_t>(l), u'k');
      LRESULT r = SendMessageW(reinterpret_cast<HWND>(w), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(big.c_str()));
      Log("big-sent " + std::to_string(r));
      return 0;
    }
    case kRecord:
      Log("post " + std::to_string(w));
      return 0;
    case kDieInHandler:
      Log("dying");
      // SIGKILL cannot be caught, so no reply is sent and no cleanup runs.
      raise(SIGKILL);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

// The result of RegisterClassW is not looked at. Two tests register kHostClass in the same
// process, both with HostProc, so it does not matter which registration holds.
void RegisterClass(const WCHAR* name, WNDPROC proc) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name;
  RegisterClassW(&wc);
}

}  // namespace

// Runs only inside a child started by Spawn().
TEST(StationChild, Run) {
  // Without this variable the test was started as part of a normal run, where it must not open
  // windows or wait in a message loop.
  const char* station = getenv("QUILLET_TEST_STATION");
  if (!station) GTEST_SKIP() << "the window program of the station tests";
  g_log = getenv("QUILLET_CHILD_LOG");
  // The station is stopped before the setting changes and started after it, so that Start works
  // with the parent's directory.
  plat::station::Stop();
  plat::settings::Override("QUILLET_STATION", station);
  ASSERT_TRUE(plat::station::Start());
  // A real box: it stays open until a button is pressed (from outside, by the test).
  plat::automation::OnMessageBox([](const plat::automation::MessageBoxRecord&) { return 0; });
  RegisterClass(kKidClass, KidProc);
  RegisterClass(kPartClass, DefWindowProcW);
  std::u16string title;
  // Each byte becomes one code unit, so titles must be plain ASCII.
  for (const char* p = getenv("QUILLET_CHILD_TITLE"); p && *p; ++p) title.push_back(static_cast<char16_t>(*p));
  HWND main = CreateWindowExW(0, kKidClass, title.c_str(), WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(main, nullptr);
  // For a child window the menu argument carries the control id, by which the tests find it with
  // GetDlgItem.
  HWND part = CreateWindowExW(0, kPartClass, u"part text of the kid", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, main,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(kPartId)), GetModuleHandleW(nullptr),
                              nullptr);
  ASSERT_NE(part, nullptr);
  ShowWindow(main, SW_SHOW);
  // Puts this window in front of those of children started earlier, which the ordering tests
  // depend on.
  SetForegroundWindow(main);
  // Written last, after the windows exist and the activation is done. Spawn waits for it.
  Log("ready");
  MSG msg;
  // Ends on WM_QUIT, which gives 0, and also on an error, which gives -1.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

namespace {

// ---------------------------------------------------------------------------------------
// The driving side.

LRESULT CALLBACK HostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kAskHost) return 42;
  return DefWindowProcW(h, m, w, l);
}

// Waits while serving the loop (children may send to us meanwhile); false after a long
// hang guard.
bool WaitFor(const std::function<bool()>& done, int guardMs = 15000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    plat::loop::WaitOnce(20);
  }
  return true;
}

// One started child. A pid of -1 means there is nothing left to kill or reap.
struct Kid {
  pid_t pid = -1;
  std::string log;
  std::string title;
  HWND hwnd = nullptr;
};

// Keeps only the children's main windows, so that windows of the test process or of other classes
// do not disturb the order being compared. Returning TRUE continues the enumeration.
BOOL CALLBACK CollectKids(HWND h, LPARAM l) {
  WCHAR cls[64] = {};
  GetClassNameW(h, cls, 64);
  if (std::u16string(cls) == kKidClass) reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
  return TRUE;
}

std::vector<HWND> KidWindows() {
  std::vector<HWND> v;
  EnumWindows(CollectKids, reinterpret_cast<LPARAM>(&v));
  return v;
}

class StationProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes sure the station runs even if the test before it left it stopped.
    ASSERT_TRUE(plat::station::Start());
    dir_ = plat::settings::StationDir();
  }
  void TearDown() override {
    for (Kid& k : kids_) {
      // The check matters: kill with a pid of -1 would signal every process this user may signal.
      // Children killed but not yet reaped still have their pid here and are reaped now.
      if (k.pid > 0) {
        kill(k.pid, SIGKILL);
        waitpid(k.pid, nullptr, 0);
      }
    }
  }

  // Starts a child and returns once its window can be found and it has logged that it is ready.
  // Titles must differ within a test, since the window is looked up by title and the log file is
  // named after it. If the child does not appear, the expectations fail but the Kid is still
  // returned, with a null hwnd.
  Kid& Spawn(const std::string& title) {
    Kid k;
    k.title = title;
    k.log = TestRoot() + "/" + title + ".log";
    // A log left from an earlier run could already contain "ready" and end the wait too soon.
    unlink(k.log.c_str());
    pid_t pid = fork();
    if (pid == 0) {
      // Set after the fork, so only the child sees these variables; in the parent they would make
      // StationChild.Run start its window program.
      setenv("QUILLET_TEST_STATION", dir_.c_str(), 1);
      setenv("QUILLET_CHILD_LOG", k.log.c_str(), 1);
      setenv("QUILLET_CHILD_TITLE", title.c_str(), 1);
      // A fresh program image, so the child does not go on with the station and windows copied by
      // the fork.
      execl("/proc/self/exe", "station_process_test", "--gtest_filter=StationChild.Run", static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit leaves out the exit handlers inherited from the test
      // process.
      _exit(127);
    }
    k.pid = pid;
    kids_.push_back(k);
    // Refers to the element in the deque and not to the local k, so the handle found below is kept
    // for the caller.
    Kid& kid = kids_.back();
    std::u16string t(title.begin(), title.end());
    EXPECT_TRUE(WaitFor([&] { return (kid.hwnd = FindWindowW(kKidClass, t.c_str())) != nullptr; }))
        << "child " << title << " did not show its window";
    // The window can be found before the child has activated itself, so finding it is not enough
    // for tests that compare the order.
    EXPECT_TRUE(WaitFor([&] { return FileContents(kid.log).find("ready") != std::string::npos; }));
    return kid;
  }

  // Without reap the child stays a zombie, whose pid still exists although the process is dead.
  // TearDown reaps it later.
  void Kill(Kid& k, bool reap) {
    kill(k.pid, SIGKILL);
    if (reap) {
      waitpid(k.pid, nullptr, 0);
      k.pid = -1;
    }
  }

  std::string dir_;
  std::deque<Kid> kids_;  // a deque: Spawn hands out references that must stay valid
};

}  // namespace

TEST_F(StationProcesses, FindWindowFindsTheFirstAndItsPartsAreReadable) {
  Kid& a = Spawn("alpha");
  ASSERT_NE(a.hwnd, nullptr);
  // A null title matches any window of the class, and a null class further down any window with
  // the title.
  EXPECT_EQ(FindWindowW(kKidClass, nullptr), a.hwnd);
  EXPECT_EQ(FindWindowW(u"stationKID", nullptr), a.hwnd) << "the class is compared without case";
  EXPECT_EQ(FindWindowW(nullptr, u"alpha"), a.hwnd);
  EXPECT_TRUE(IsWindow(a.hwnd));
  DWORD pid = 0;
  GetWindowThreadProcessId(a.hwnd, &pid);
  EXPECT_EQ(pid, static_cast<DWORD>(a.pid));

  WCHAR buf[64] = {};
  EXPECT_EQ(GetClassNameW(a.hwnd, buf, 64), 10);
  EXPECT_EQ(std::u16string(buf), kKidClass);
  EXPECT_EQ(GetWindowTextW(a.hwnd, buf, 64), 5);
  EXPECT_EQ(std::u16string(buf), u"alpha");

  // A child control in another process is reached by its id, like a local one.
  HWND part = GetDlgItem(a.hwnd, kPartId);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(GetParent(part), a.hwnd);
  EXPECT_EQ(GetWindow(a.hwnd, GW_CHILD), part);
  LRESULT len = SendMessageW(part, WM_GETTEXTLENGTH, 0, 0);
  ASSERT_EQ(len, 20);
  // One unit more than the length, for the terminator.
  std::vector<WCHAR> text(len + 1, u'#');
  EXPECT_EQ(SendMessageW(part, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())), len);
  EXPECT_EQ(std::u16string(text.data()), u"part text of the kid");
  WCHAR small[5];
  // A capacity of 5 includes the terminator, so 4 units come back.
  EXPECT_EQ(SendMessageW(part, WM_GETTEXT, 5, reinterpret_cast<LPARAM>(small)), 4);
  EXPECT_EQ(std::u16string(small), u"part");

  EXPECT_TRUE(SendMessageW(part, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"changed from outside")));
  EXPECT_EQ(GetWindowTextW(part, buf, 64), 20);
  EXPECT_EQ(std::u16string(buf), u"changed from outside");
  // A pointer message that cannot cross fails instead of passing our address.
  EXPECT_EQ(SendMessageW(part, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x")), 0);
}

TEST_F(StationProcesses, CopyDataArrivesWholeAndTheSenderWaitsForTheHandler) {
  Kid& a = Spawn("copier");
  std::u16string text = u"\"/home/u/My Files/a b.txt\" \u65e5\u672c";
  COPYDATASTRUCT cds{};
  cds.cbData = static_cast<DWORD>((text.size() + 1) * 2);
  cds.lpData = text.data();
  LRESULT r = SendMessageW(a.hwnd, WM_COPYDATA, reinterpret_cast<WPARAM>(a.hwnd), reinterpret_cast<LPARAM>(&cds));
  // Returned only once the handler had finished: its last line is already written.
  std::string log = FileContents(a.log);
  EXPECT_EQ(r, static_cast<LRESULT>(1000 + cds.cbData));
  // The line break after the hex digits rules out extra bytes and also the " in-box" suffix.
  EXPECT_NE(log.find("copydata " + std::to_string(cds.cbData) + " " + HexBytes(text.c_str(), cds.cbData) + "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("copydata-end"), std::string::npos) << log;
}

// The list's first element is the owner to look for, and windows found are added behind it.
BOOL CALLBACK CollectOwnedBy(HWND h, LPARAM l) {
  auto* v = reinterpret_cast<std::vector<HWND>*>(l);
  if (GetWindow(h, GW_OWNER) == v->front()) v->push_back(h);
  return TRUE;
}

// The one window owner owns (a message box of the other process), or null while it owns none or more.
HWND OnlyOwnedBy(HWND owner) {
  std::vector<HWND> owned{owner};
  EnumWindows(CollectOwnedBy, reinterpret_cast<LPARAM>(&owned));
  // The owner itself takes the first place, so a size of 2 means exactly one owned window.
  return owned.size() == 2 ? owned[1] : nullptr;
}

TEST_F(StationProcesses, AReceiverInsideAModalMessageBoxStillHandlesSentMessages) {
  Kid& a = Spawn("boxed");
  ASSERT_TRUE(PostMessageW(a.hwnd, kShowBox, 0, 0));
  // The post returns before the child has handled it, so the state is asked for until the box is
  // open.
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(a.hwnd, kInBox, 0, 0) == 1; })) << FileContents(a.log);
  uint8_t bytes[] = {9, 8, 7};
  COPYDATASTRUCT cds{0, 3, bytes};
  EXPECT_EQ(SendMessageW(a.hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 1003);
  EXPECT_NE(FileContents(a.log).find("copydata 3 090807 in-box"), std::string::npos) << FileContents(a.log);
  // The box is still open, so the data was handled inside its loop and not after it.
  EXPECT_EQ(FileContents(a.log).find("box-returned"), std::string::npos);

  // The box is a window of the other process, owned by its main window: press its OK.
  HWND box = nullptr;
  // kInBox already answers 1 just before the box is created, so its window may take a moment to
  // appear.
  ASSERT_TRUE(WaitFor([&] { return (box = OnlyOwnedBy(a.hwnd)) != nullptr; }));
  WCHAR caption[16] = {};
  GetWindowTextW(box, caption, 16);
  EXPECT_EQ(std::u16string(caption), u"Kid");
  HWND ok = GetDlgItem(box, IDOK);
  ASSERT_NE(ok, nullptr);
  SendMessageW(ok, BM_CLICK, 0, 0);
  // The click only tells the box to close. The log line shows that MessageBoxW has returned in the
  // child.
  EXPECT_TRUE(WaitFor([&] { return FileContents(a.log).find("box-returned") != std::string::npos; }));
  EXPECT_EQ(SendMessageW(a.hwnd, kInBox, 0, 0), 2);
  EXPECT_FALSE(IsWindow(box));
}

TEST_F(StationProcesses, WhileWaitingInASendTheSenderServesTheReceiversSend) {
  RegisterClass(kHostClass, HostProc);
  HWND host = CreateWindowExW(0, kHostClass, u"host", 0, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleW(nullptr),
                              nullptr);
  ASSERT_NE(host, nullptr);
  Kid& a = Spawn("echo");
  // The child answers only after its own send to host has been answered, and that needs this
  // thread. If the wait inside SendMessageW did not serve incoming sends, each side would wait for
  // the other.
  EXPECT_EQ(SendMessageW(a.hwnd, kSendBack, reinterpret_cast<WPARAM>(host), 0), 1042);
  DestroyWindow(host);
}

TEST_F(StationProcesses, EnumWindowsFollowsActivationAcrossThreeProcesses) {
  Kid& a = Spawn("one");
  Kid& b = Spawn("two");
  Kid& c = Spawn("three");
  HWND ha = a.hwnd, hb = b.hwnd, hc = c.hwnd;
  // Each activated itself on start, the last started last.
  EXPECT_EQ(KidWindows(), (std::vector<HWND>{hc, hb, ha}));
  // The handle is passed with its lowest bit set and must still name the same window. The others
  // keep their order behind it.
  ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(ha) | 1)));
  EXPECT_EQ(KidWindows(), (std::vector<HWND>{ha, hc, hb}));
  ASSERT_TRUE(SetForegroundWindow(hb));
  EXPECT_EQ(KidWindows(), (std::vector<HWND>{hb, ha, hc}));
}

TEST_F(StationProcesses, AKilledInstanceDisappearsAndSendsToItFail) {
  Kid& a = Spawn("doomed");
  Kid& b = Spawn("survivor");
  HWND ha = a.hwnd, hb = b.hwnd;
  ASSERT_EQ(KidWindows().size(), 2u);
  // Kept apart because the socket's name is built from the pid of the dead process.
  pid_t apid = a.pid;
  Kill(a, false);  // not reaped yet: a zombie still has its pid
  // The pid still exists at this point, so the window's absence cannot be concluded from the pid
  // being gone.
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(ha); }));
  EXPECT_EQ(KidWindows(), std::vector<HWND>{hb});
  EXPECT_EQ(SendMessageW(ha, WM_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_FALSE(PostMessageW(ha, WM_COMMAND, 40030, 0));
  EXPECT_EQ(FindWindowW(nullptr, u"doomed"), nullptr);
  struct stat st {};
  // The killed child could not remove its socket itself, so its absence shows that the dead entry
  // was cleared away.
  EXPECT_NE(lstat(plat::station::SocketPath(dir_, apid).c_str(), &st), 0) << "the stale socket is removed";
  // The survivor is untouched.
  EXPECT_EQ(SendMessageW(hb, kInBox, 0, 0), 2);
}

TEST_F(StationProcesses, APeerKilledDuringASendLeavesTheSenderReturning) {
  Kid& a = Spawn("victim");
  Kid& b = Spawn("bystander");
  SetLastError(0);
  // Returning at all is the main point: the connection breaks while the answer is awaited, and the
  // send gives 0.
  EXPECT_EQ(SendMessageW(a.hwnd, kDieInHandler, 0, 0), 0);
  // Proves that the child died inside the handler, after the message had arrived.
  EXPECT_NE(FileContents(a.log).find("dying"), std::string::npos);
  DWORD_PTR result = 7;
  // A later send to the dead window must fail as well, instead of finding an answer.
  EXPECT_EQ(SendMessageTimeoutW(a.hwnd, kInBox, 0, 0, SMTO_NORMAL, 5000, &result), 0);
  EXPECT_EQ(SendMessageW(b.hwnd, kInBox, 0, 0), 2);
  EXPECT_EQ(KidWindows(), std::vector<HWND>{b.hwnd});
}

TEST_F(StationProcesses, SendMessageTimeoutGivesUpOnAReceiverThatDoesNotAnswer) {
  Kid& a = Spawn("busy");
  DWORD_PTR result = 0;
  SetLastError(0);
  // kHold does not answer before it is released, so the 100 ms must run out and be reported as a
  // timeout, not as some other failure.
  EXPECT_EQ(SendMessageTimeoutW(a.hwnd, kHold, 0, 0, SMTO_NORMAL, 100, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  // Still holding, it serves other sends; once released it answers again.
  EXPECT_EQ(SendMessageW(a.hwnd, kReleaseBox, 0, 0), 1);
  EXPECT_TRUE(SendMessageTimeoutW(a.hwnd, kInBox, 0, 0, SMTO_NORMAL, 10000, &result));
  // 2 is the normal answer outside a box, so the window procedure works again after the hold.
  EXPECT_EQ(result, DWORD_PTR{2});
}

TEST_F(StationProcesses, AClientOfAnotherUserGetsNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another uid";
  std::string sock = plat::station::SocketPath(dir_, getpid());
  // Let the other user reach the socket at all, so only the credential check stands.
  std::string parent = dir_.substr(0, dir_.find_last_of('/'));
  struct stat parentStat {};
  // The old mode is remembered because the parent directory is shared with the other tests.
  ASSERT_EQ(stat(parent.c_str(), &parentStat), 0);
  // 0711 allows others to pass through a directory but not to list it.
  chmod(parent.c_str(), 0711);
  chmod(dir_.c_str(), 0711);
  chmod(sock.c_str(), 0666);
  // The child reports through a pipe, as expectations that fail in a forked process would not
  // reach this one.
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t child = fork();
  if (child == 0) {
    close(pipefd[0]);
    // The group is changed first, while the process still has the right to do so.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    // Its own station is refused: the directory is not its own.
    char started = plat::station::Start() ? 'S' : 'r';
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, sock.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(4);
    plat::station::wire::Message req;
    req.kind = plat::station::wire::Kind::ListReq;
    std::vector<uint8_t> bytes = plat::station::wire::Encode(req);
    (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);  // may already be closed
    char buf[64];
    // Blocks until this station closes the connection or sends something.
    ssize_t n = read(fd, buf, sizeof buf);
    // Closed unread, the connection ends or is reset: either way no byte comes back.
    char answer = n > 0 ? 'd' : '0';
    char out[2] = {started, answer};
    (void)!write(pipefd[1], out, 2);
    _exit(0);
  }
  close(pipefd[1]);
  int status = 0;
  // Polls with WNOHANG inside WaitFor, because this process has to serve its own socket for the
  // child to get any result. A blocking waitpid would leave both waiting.
  EXPECT_TRUE(WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }));
  char out[2] = {};
  EXPECT_EQ(read(pipefd[0], out, 2), 2);
  close(pipefd[0]);
  // The modes go back before the results are checked, since the station accepts only a directory
  // with mode 0700.
  chmod(dir_.c_str(), 0700);
  chmod(parent.c_str(), parentStat.st_mode & 07777);
  // Exit code 3 means the uid could not be changed and 4 that the connection failed; with either,
  // the two characters would prove nothing.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  EXPECT_EQ(out[0], 'r') << "another user's process must not use this station";
  EXPECT_EQ(out[1], '0') << "the connection must be closed without an answer";
}

TEST_F(StationProcesses, ABadStationDirectoryIsRefused) {
  std::string good = dir_;
  std::string root = TestRoot() + "/bad-stations";
  mkdir(root.c_str(), 0700);
  std::string loose = root + "/loose", link = root + "/link", file = root + "/file";
  mkdir(loose.c_str(), 0755);
  chmod(loose.c_str(), 0755);
  // The link leads to the directory that is otherwise accepted, so only its being a link can be
  // the reason for the refusal.
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  std::vector<std::string> bad = {loose, link, file};
  if (geteuid() == 0) {
    std::string theirs = root + "/theirs";
    mkdir(theirs.c_str(), 0700);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    bad.push_back(theirs);
  }
  for (const std::string& d : bad) {
    // Each directory gets a full stop, setting and start, so that the result belongs to it and not
    // to a station already running.
    plat::station::Stop();
    plat::settings::Override("QUILLET_STATION", d);
    EXPECT_FALSE(plat::station::Start()) << d;
    // Only local windows then: nothing is listed and nothing is created inside.
    EXPECT_TRUE(plat::station::RemoteTopLevels().empty()) << d;
  }
  struct stat st {};
  EXPECT_NE(lstat(plat::station::SocketPath(loose, getpid()).c_str(), &st), 0);
  plat::station::Stop();
  // Back to the proper directory; without this the following tests would run with no station.
  plat::settings::Override("QUILLET_STATION", good);
  EXPECT_TRUE(plat::station::Start());
}

TEST_F(StationProcesses, StopRemovesTheSocket) {
  std::string sock = plat::station::SocketPath(dir_, getpid());
  struct stat st {};
  ASSERT_EQ(lstat(sock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  plat::station::Stop();
  EXPECT_NE(lstat(sock.c_str(), &st), 0);
  EXPECT_TRUE(plat::station::Start());
  // The pid has not changed, so the restarted station has to use the same path again.
  EXPECT_EQ(lstat(sock.c_str(), &st), 0);
}

namespace {

// An exit code of -1 stands for a run that did not end by itself, for example one killed after the
// time limit.
struct CtlRun {
  int exitCode = -1;
  std::string out;
};

// Runs quillet-ctl as a third process, serving our own socket while it runs (it lists us too).
CtlRun Ctl(const std::vector<std::string>& args) {
  CtlRun r;
  std::string outPath = TestRoot() + "/ctl.out";
  instances::LaunchSpec launch;
  launch.exe = QUILLET_CTL_EXE;
  launch.args = args;
  launch.outFile = outPath;
  // Spawn returns without waiting. The tool asks this process for its windows too, so the loop has
  // to run until it ends.
  pid_t pid = instances::Spawn(launch);
  int status = 0;
  if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
    kill(pid, SIGKILL);
    // Waits again after the kill, so no zombie is left and status describes the end by signal.
    waitpid(pid, &status, 0);
  }
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = FileContents(outPath);
  return r;
}

// The tool's own notation, 0x and lower-case digits without leading zeros, so the text can be both
// passed as an argument and searched for in the output.
std::string HexHandle(HWND h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
  return buf;
}

}  // namespace

TEST_F(StationProcesses, QuilletCtlListsReadsAndDrivesAnotherInstance) {
  Kid& a = Spawn("driven");
  Kid& b = Spawn("other");
  HWND part = GetDlgItem(a.hwnd, kPartId);
  ASSERT_NE(part, nullptr);

  CtlRun list = Ctl({"list"});
  ASSERT_EQ(list.exitCode, 0);
  std::string lineA = HexHandle(a.hwnd) + "\tStationKid\tdriven\n";
  std::string lineB = HexHandle(b.hwnd) + "\tStationKid\tother\n";
  size_t posA = list.out.find(lineA), posB = list.out.find(lineB);
  ASSERT_NE(posA, std::string::npos) << list.out;
  ASSERT_NE(posB, std::string::npos) << list.out;
  EXPECT_LT(posB, posA) << "the most recently activated first";

  CtlRun text = Ctl({"text", HexHandle(part)});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(text.out, "part text of the kid\n");
  // The count 5 includes the terminator, so the tool prints a result of 4 and the first four
  // characters.
  EXPECT_EQ(Ctl({"send", HexHandle(part), "WM_GETTEXT", "5", "buf"}).out, "4\tpart\n");
  CtlRun kids = Ctl({"children", HexHandle(a.hwnd)});
  EXPECT_EQ(kids.exitCode, 0);
  EXPECT_NE(kids.out.find(HexHandle(part) + "\t7\tStationKidPart\t"), std::string::npos) << kids.out;

  // The s: prefix marks the rest of the argument as a string. It is given in UTF-8 and read back
  // as the same bytes below.
  CtlRun set = Ctl({"send", HexHandle(part), "WM_SETTEXT", "0", "s:set by ctl \xe2\x9c\x93"});
  EXPECT_EQ(set.exitCode, 0);
  EXPECT_EQ(set.out, "1\n");
  EXPECT_EQ(Ctl({"text", HexHandle(part)}).out, "set by ctl \xe2\x9c\x93\n");
  // WM_APP is 0x8000, so 0x8003 is WM_APP + 3. The answer 2 means that no box is open.
  EXPECT_EQ(Ctl({"send", HexHandle(a.hwnd), "0x8003", "0", "0"}).out, "2\n");  // kInBox in hex

  CtlRun copy = Ctl({"copydata", HexHandle(a.hwnd), "abc"});
  EXPECT_EQ(copy.exitCode, 0);
  // The three letters and a terminator are 4 units or 8 bytes, to which the child adds 1000.
  EXPECT_EQ(copy.out, "1008\n");
  EXPECT_NE(FileContents(a.log).find("copydata 8 6100620063000000\n"), std::string::npos) << FileContents(a.log);

  EXPECT_EQ(Ctl({"post", HexHandle(a.hwnd), "WM_CLOSE", "0", "0"}).exitCode, 0);
  // Closing destroys the window, whose WM_DESTROY ends the child's loop and with it the process.
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(a.hwnd); }));

  // Failures: a window that is gone, a control that does not exist, a bad argument.
  EXPECT_NE(Ctl({"text", HexHandle(a.hwnd)}).exitCode, 0);
  EXPECT_NE(Ctl({"click", HexHandle(b.hwnd), "999"}).exitCode, 0);
  EXPECT_NE(Ctl({"send", HexHandle(b.hwnd), "WM_NOPE", "0", "0"}).exitCode, 0);
  EXPECT_NE(Ctl({"frobnicate"}).exitCode, 0);
}

TEST_F(StationProcesses, PostsArriveInTheOrderTheyWereMade) {
  Kid& a = Spawn("queue");
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(PostMessageW(a.hwnd, kRecord, i, 0)) << i;
  ASSERT_TRUE(WaitFor([&] { return FileContents(a.log).find("post 49\n") != std::string::npos; }));
  std::string log = FileContents(a.log);
  // Each search starts where the previous line was found, so a line written too early is not found
  // and fails the test. The line break in the pattern keeps "post 4" from matching "post 49".
  size_t at = 0;
  for (int i = 0; i < 50; ++i) {
    size_t next = log.find("post " + std::to_string(i) + "\n", at);
    ASSERT_NE(next, std::string::npos) << "post " << i << " missing or out of order:\n" << log;
    at = next;
  }
  // Pointers are not posted at all.
  EXPECT_FALSE(PostMessageW(a.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")));
}

TEST_F(StationProcesses, TextLargerThanTheSocketBuffersCrossesBothWays) {
  Kid& a = Spawn("bulk");
  HWND part = GetDlgItem(a.hwnd, kPartId);
  ASSERT_NE(part, nullptr);
  std::u16string big;
  // Each line has 8 units and the letter changes from line to line, so a lost or swapped block
  // gives a different text and not just a different length.
  for (int i = 0; big.size() < 600000; ++i) big += u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"\r\n";
  ASSERT_TRUE(SendMessageW(part, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(big.c_str())));
  ASSERT_EQ(SendMessageW(part, WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(big.size()));
  std::vector<WCHAR> buf(big.size() + 1, 0);
  EXPECT_EQ(SendMessageW(part, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data())),
            static_cast<LRESULT>(big.size()));
  // Compared inside EXPECT_TRUE so that a failure does not print two texts of 600000 characters.
  EXPECT_TRUE(std::u16string(buf.data()) == big);
}

TEST_F(StationProcesses, GarbageOnAPeersSocketIsDroppedAndThePeerCarriesOn) {
  Kid& a = Spawn("sturdy");
  std::string sock = plat::station::SocketPath(dir_, a.pid);
  auto connectTo = [&] {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, sock.c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  };
  plat::station::wire::Message req;
  req.kind = plat::station::wire::Kind::ListReq;
  std::vector<uint8_t> good = plat::station::wire::Encode(req);
  std::vector<uint8_t> badVersion = good;
  badVersion[4] = 99;
  std::vector<uint8_t> huge = good;
  // Byte 3 is the highest byte of the length, which is stored lowest byte first.
  huge[3] = 0x7F;  // a length far beyond any frame
  // Only 6 of the header's 12 bytes.
  std::vector<uint8_t> half(good.begin(), good.begin() + 6);
  const std::vector<uint8_t>* cases[] = {&badVersion, &huge, &half};
  for (const std::vector<uint8_t>* bytes : cases) {
    int fd = connectTo();
    (void)!send(fd, bytes->data(), bytes->size(), MSG_NOSIGNAL);
    // Ends only the sending direction, so the peer sees that nothing more will come while an
    // answer could still be read here.
    if (bytes == &half) shutdown(fd, SHUT_WR);  // cut short
    char c;
    bool answered = false;
    ASSERT_TRUE(WaitFor([&] {
      pollfd p{fd, POLLIN, 0};
      // Readable also means closed or reset, so the recv that follows decides whether there was an
      // answer. The timeout of 0 leaves the waiting to WaitFor.
      if (poll(&p, 1, 0) <= 0) return false;
      answered = recv(fd, &c, 1, MSG_DONTWAIT) > 0;
      return true;
    }));
    EXPECT_FALSE(answered) << "a damaged request must get no answer";
    close(fd);
  }
  // A well-formed request on a raw connection is answered, and the peer still works.
  int fd = connectTo();
  ASSERT_EQ(send(fd, good.data(), good.size(), MSG_NOSIGNAL), static_cast<ssize_t>(good.size()));
  std::vector<uint8_t> in;
  ASSERT_TRUE(WaitFor([&] {
    uint8_t buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) in.insert(in.end(), buf, buf + n);
    // Only 0, the peer closing its side, ends the wait. A result of -1 usually means that nothing
    // has arrived yet, and the reply may come in several pieces.
    return n == 0;
  }));
  close(fd);
  auto d = plat::station::wire::Decode(in);
  ASSERT_EQ(d.status, plat::station::wire::Status::Ok);
  EXPECT_EQ(d.message.kind, plat::station::wire::Kind::ListReply);
  // Only the main window is listed; its child control is not a top-level window.
  ASSERT_EQ(d.message.windows.size(), 1u);
  EXPECT_EQ(d.message.windows[0].hwnd, reinterpret_cast<uint64_t>(a.hwnd));
  EXPECT_EQ(SendMessageW(a.hwnd, kInBox, 0, 0), 2);
}

TEST_F(StationProcesses, TwoLargeSendsCrossingEachOtherBothComplete) {
  RegisterClass(kHostClass, HostProc);
  HWND host = CreateWindowExW(0, kHostClass, u"", 0, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(host, nullptr);
  Kid& a = Spawn("crossing");
  HWND part = GetDlgItem(a.hwnd, kPartId);
  ASSERT_NE(part, nullptr);
  // 3145728 units, or 6 MiB of data in each direction.
  const size_t units = size_t{3} << 20;  // far beyond what the sockets buffer
  // The child starts writing to us as soon as it takes the post; we write to it meanwhile.
  ASSERT_TRUE(PostMessageW(a.hwnd, kBigTo, reinterpret_cast<WPARAM>(host), static_cast<LPARAM>(units)));
  std::u16string mine(units, u'm');
  DWORD_PTR result = 0;
  // If either side only wrote and did not read meanwhile, both would fill their buffers and block.
  // The long limit leaves time for the data itself.
  EXPECT_TRUE(SendMessageTimeoutW(part, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(mine.c_str()), SMTO_NORMAL, 60000,
                                  &result));
  // The child's send may still be under way, and it finishes only while this process serves its
  // loop. The 1 is the answer WM_SETTEXT gives for success.
  EXPECT_TRUE(WaitFor([&] { return FileContents(a.log).find("big-sent 1") != std::string::npos; })) << FileContents(a.log);
  EXPECT_EQ(GetWindowTextLengthW(host), static_cast<int>(units));
  EXPECT_EQ(SendMessageW(part, WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(units));
  DestroyWindow(host);
}

TEST_F(StationProcesses, AForkedChildThatExitsLeavesItsParentsSocketAlone) {
  std::string sock = plat::station::SocketPath(dir_, getpid());
  pid_t child = fork();
  // std::exit is used and not _exit, because the test is about the handlers: the child has a copy
  // of the parent's station state, and a cleanup that trusted it would delete a socket still in
  // use.
  if (child == 0) std::exit(0);  // runs the exit handlers it inherited
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  struct stat st {};
  EXPECT_EQ(lstat(sock.c_str(), &st), 0);
  // Starting a child and sending to it shows that the parent's station still works, beyond its
  // socket file being there.
  Kid& a = Spawn("afterfork");
  EXPECT_EQ(SendMessageW(a.hwnd, kInBox, 0, 0), 2);
}

TEST_F(StationProcesses, SetForegroundWithTheLowBitBringsTheOwnedBoxAlong) {
  Kid& a = Spawn("owner");
  ASSERT_TRUE(PostMessageW(a.hwnd, kShowBox, 0, 0));
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(a.hwnd, kInBox, 0, 0) == 1; }));
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (box = OnlyOwnedBy(a.hwnd)) != nullptr; }));
  // Activates itself on start and so comes in front of both the box and its owner.
  Kid& b = Spawn("later");
  // Collects windows of all classes, since the box does not have the class KidWindows looks for.
  auto order = [] {
    std::vector<HWND> all;
    EnumWindows([](HWND h, LPARAM l) -> BOOL {
      reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
      return TRUE;
    }, reinterpret_cast<LPARAM>(&all));
    return all;
  };
  // Gives the place in the list, lower meaning further in front. A missing window gets the list's
  // size and so counts as last.
  auto pos = [](const std::vector<HWND>& v, HWND h) { return std::find(v.begin(), v.end(), h) - v.begin(); };
  std::vector<HWND> before = order();
  // The starting order has to be the opposite, or the call below would prove nothing.
  ASSERT_LT(pos(before, b.hwnd), pos(before, a.hwnd));
  ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(a.hwnd) | 1)));
  std::vector<HWND> after = order();
  // The box and its owner are above the other process's window, the box first.
  EXPECT_LT(pos(after, box), pos(after, a.hwnd));
  EXPECT_LT(pos(after, a.hwnd), pos(after, b.hwnd));
  // Closes the box and waits for its return, so the test ends with the child back in its normal
  // loop.
  SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return FileContents(a.log).find("box-returned") != std::string::npos; }));
}
