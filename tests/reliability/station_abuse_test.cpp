// A real instance attacked through its socket as a hostile process of the same user would:
// clients that never read, idle connections by the hundred, frames left unfinished, messages
// only the window manager may send, and a station folder another user made first. Throughout,
// a normal client is answered within a second.
#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../support/quillet_instances.h"
#include "../support/test_support.h"
#include "station/directory.h"
#include "station/frame.h"

using namespace instances;
namespace wire = plat::station::wire;

namespace {

// The hang guard of "answered within a second".
constexpr UINT kAnswerMs = 1000;

// A normal client's question: sent, and answered within the guard.
bool Answers(HWND h) {
  DWORD_PTR r = 0;
  return SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kAnswerMs, &r) != 0;
}

uint64_t Handle(HWND h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); }

std::string Hex(HWND h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(Handle(h)));
  return buf;
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Whether the instance has closed its end (what it wrote before may still be unread).
bool ClosedByPeer(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR));
}

// Reads what is left until the end; the byte count, or -1 on an error other than a reset.
long long Drain(int fd) {
  long long total = 0;
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      total += n;
      continue;
    }
    if (n == 0 || errno == ECONNRESET) return total;
    if (errno != EINTR) return -1;
  }
}

class StationAbuse : public InstancesTest {
 protected:
  void TearDown() override {
    for (int fd : fds_) close(fd);
    InstancesTest::TearDown();
  }

  // The instance's main window and editor, once it shows them.
  void Started(pid_t pid, HWND& main, HWND& edit) {
    main = edit = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      for (const TopLevel& t : TopLevels())
        if (t.pid == static_cast<DWORD>(pid) && lstrcmpiW(t.cls.c_str(), u"QUILLET") == 0) main = t.hwnd;
      return main && (edit = EditorOf(main)) != nullptr;
    }));
  }

  // A raw connection to the instance's socket, as any process of ours could make.
  int Dial(pid_t pid) {
    std::string path = plat::station::SocketPath(dir_, pid);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    fds_.push_back(fd);
    return fd;
  }

  static bool SendAll(int fd, const std::vector<uint8_t>& b) {
    size_t off = 0;
    while (off < b.size()) {
      ssize_t n = send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }

  // Runs quillet-ctl on our station; its exit code, its output in out.
  int Ctl(const std::vector<std::string>& args, std::string& out) {
    std::string path = TestRoot() + "/ctl.out";
    instances::LaunchSpec launch;
    launch.exe = QUILLET_CTL_EXE;
    launch.args = args;
    launch.outFile = path;
    pid_t pid = instances::Spawn(launch);
    if (pid > 0) pids_.push_back(pid);
    int code = Reap(pid);
    out = FileContents(path);
    return code;
  }

  std::vector<int> fds_;
};

std::string Lines(size_t bytes) {
  std::string s;
  for (int i = 0; s.size() < bytes; ++i) s += "line " + std::to_string(i) + " of a long document\r\n";
  s.resize(bytes);
  return s;
}

}  // namespace

TEST_F(StationAbuse, AClientThatNeverReadsItsRepliesLeavesTheInstanceAnswering) {
  const size_t size = 1 << 20;  // its text as a reply is many times what a socket buffers
  std::string doc = TestRoot() + "/big.txt";
  PutFileContents(doc, Lines(size));
  HWND main, edit;
  Started(Launch({"-new", doc}), main, edit);
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0) == LRESULT(size); }));
  pid_t pid = static_cast<pid_t>(PidOf(main));

  wire::Message req;
  req.kind = wire::Kind::SendReq;
  req.hwnd = Handle(edit);
  req.msg = WM_GETTEXT;
  req.wParam = size + 1;
  req.args = wire::Args::GetText;
  const std::vector<uint8_t> ask = wire::Encode(req);
  std::vector<int> silent;
  for (int i = 0; i < 4; ++i) {
    int fd = Dial(pid);
    ASSERT_TRUE(SendAll(fd, ask));
    silent.push_back(fd);
  }
  // Each is answered (its reply starts to arrive), and nobody reads on.
  for (int fd : silent)
    ASSERT_TRUE(WaitFor([&] {
      pollfd p{fd, POLLIN, 0};
      return poll(&p, 1, 0) > 0;
    }));
  EXPECT_TRUE(Answers(edit));
  EXPECT_TRUE(Answers(main));
  EXPECT_EQ(TextOf(edit).size(), size) << "a reader is answered in full meanwhile";
  DWORD_PTR r = 0;
  EXPECT_TRUE(SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerMs, &r));

  // Peers that take nothing of their replies are dropped after a bound, their replies unsent.
  for (int fd : silent) {
    ASSERT_TRUE(WaitFor([&] { return ClosedByPeer(fd); }, 20000));
    long long got = Drain(fd);
    EXPECT_GE(got, 0);
    EXPECT_LT(got, static_cast<long long>(2 * size)) << "the whole reply cannot have been taken";
  }
  EXPECT_TRUE(Answers(edit));
}

TEST_F(StationAbuse, ThreeHundredIdleConnectionsNeitherHideTheInstanceNorStopAHandOff) {
  HWND main, edit;
  pid_t pid = Launch({"-new"});
  Started(pid, main, edit);
  wire::Message list;
  list.kind = wire::Kind::ListReq;
  const std::vector<uint8_t> head = wire::Encode(list);
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    int fd = Dial(pid);
    // Some say nothing at all, some stop inside the header.
    if (i % 2) {
      ASSERT_TRUE(SendAll(fd, std::vector<uint8_t>(head.begin(), head.begin() + 1 + i % 10)));
    }
    idle.push_back(fd);
  }
  EXPECT_TRUE(Answers(main));
  EXPECT_EQ(Instances(), std::vector<HWND>{main}) << "the instance is still listed";

  // A second launch finds it and hands its file over.
  std::string doc = TestRoot() + "/handed.txt";
  PutFileContents(doc, "handed over");
  pid_t second = Launch({doc});
  EXPECT_EQ(Reap(second), 0);
  EXPECT_EQ(TextOf(edit), u"handed over");
  EXPECT_EQ(Instances(), std::vector<HWND>{main});

  // Idle connections are closed after a bound (the oldest already when new ones came).
  for (int fd : idle) ASSERT_TRUE(WaitFor([&] { return ClosedByPeer(fd); }, 20000));
  for (int fd : idle) EXPECT_EQ(Drain(fd), 0) << "an unfinished request is never answered";
  EXPECT_TRUE(Answers(main));
}

TEST_F(StationAbuse, UnfinishedFramesAreHeldOnlyUpToABoundAndTheInstanceKeepsAnswering) {
  HWND main, edit;
  pid_t pid = Launch({"-new"});
  Started(pid, main, edit);
  // A text request that says it is 60 MB long; each client sends 16 MB of it and stops.
  wire::Message req;
  req.kind = wire::Kind::SendReq;
  req.hwnd = Handle(edit);
  req.msg = WM_SETTEXT;
  req.lParam = 1;
  req.args = wire::Args::String;
  req.data = {'a', 0};
  std::vector<uint8_t> head = wire::Encode(req);
  head.resize(head.size() - 2);
  const uint32_t declared = 60u << 20;
  Put32(head, 0, declared - 4);
  Put32(head, head.size() - 4, declared - static_cast<uint32_t>(head.size()));
  const std::vector<uint8_t> chunk(1 << 20, 'x');
  const int clients = 12, chunks = 16;
  std::vector<int> senders;
  for (int i = 0; i < clients; ++i) {
    int fd = Dial(pid);
    timeval tv{20, 0};  // a hang guard: a refused client sees an error, never a stall
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    bool ok = SendAll(fd, head);
    for (int c = 0; ok && c < chunks; ++c) ok = SendAll(fd, chunk);
    senders.push_back(fd);
    ASSERT_TRUE(Answers(edit)) << "after client " << i;
  }
  // Once the instance has taken (or refused) every byte sent, count the clients it still holds.
  int held = 0;
  for (int fd : senders) {
    ASSERT_TRUE(WaitFor([&] {
      int unread = 0;
      return ClosedByPeer(fd) || (ioctl(fd, SIOCOUTQ, &unread) == 0 && unread == 0);
    }));
    if (!ClosedByPeer(fd)) ++held;
  }
  // Of 192 MB offered, at most 128 MB is held at once, and large requests are still taken.
  EXPECT_LE(held * chunks, 128) << held << " of " << clients << " held";
  EXPECT_GE(held, 1);
  EXPECT_TRUE(Answers(edit));
  // Frames that claim more than any frame may have, or a size their kind never has, are
  // refused at once.
  std::vector<uint8_t> huge = head, wrongKind = wire::Encode(wire::Message{});
  Put32(huge, 0, 0x7FFFFFF0u);
  Put32(wrongKind, 0, 1u << 20);
  for (const auto* bytes : {&huge, &wrongKind}) {
    int fd = Dial(pid);
    ASSERT_TRUE(SendAll(fd, *bytes));
    ASSERT_TRUE(WaitFor([&] { return ClosedByPeer(fd); }, 5000));
  }
  // Once those clients go, a large text is taken again.
  for (int fd : fds_) close(fd);
  fds_.clear();
  std::u16string text(size_t{2} << 20, u't');
  DWORD_PTR r = 0;
  ASSERT_TRUE(WaitFor([&] {
    return SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL, 20000, &r) &&
           r;
  }));
  EXPECT_EQ(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(text.size()));
}

TEST_F(StationAbuse, MessagesOnlyTheWindowManagerSendsAreRefusedFromOtherProcesses) {
  std::string doc = TestRoot() + "/kept.txt";
  PutFileContents(doc, Lines(40000));
  HWND main, edit;
  pid_t pid = Launch({"-new", doc});
  Started(pid, main, edit);
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0) == 40000; }));
  const std::u16string text = TextOf(edit);

  const UINT refused[] = {WM_NCDESTROY, WM_DESTROY, WM_NCCREATE, WM_CREATE, WM_INITDIALOG, WM_QUIT};
  for (UINT msg : refused) {
    for (HWND target : {edit, main}) {
      // Sent and posted with the ordinary calls, and sent as raw numbers, as a hostile client would.
      DWORD_PTR r = 7;
      EXPECT_FALSE(SendMessageTimeoutW(target, msg, 0, 0, SMTO_NORMAL, 5000, &r)) << std::hex << msg;
      EXPECT_FALSE(PostMessageW(target, msg, 0, 0)) << std::hex << msg;
      wire::Message req;
      req.kind = wire::Kind::SendReq;
      req.hwnd = Handle(target);
      req.msg = msg;
      req.lParam = 0x1000;
      int fd = Dial(pid);
      ASSERT_TRUE(SendAll(fd, wire::Encode(req)));
      std::vector<uint8_t> in;
      ASSERT_TRUE(WaitFor([&] {
        uint8_t buf[256];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) in.insert(in.end(), buf, buf + n);
        return n == 0;
      }));
      wire::Decoded d = wire::Decode(in);
      ASSERT_EQ(d.status, wire::Status::Ok) << std::hex << msg;
      EXPECT_EQ(d.message.kind, wire::Kind::SendReply);
      EXPECT_FALSE(d.message.flag) << std::hex << msg << ": delivered";
    }
    ASSERT_TRUE(Answers(edit)) << std::hex << msg;
    EXPECT_TRUE(TextOf(edit) == text) << std::hex << msg << ": the text changed";
    EXPECT_TRUE(IsWindow(main) && IsWindow(edit));
  }

  // Scrolling by any number of lines from outside ends at the ends, and the instance lives.
  std::string out;
  EXPECT_EQ(Ctl({"send", Hex(edit), "0xB6", "0", "0x7fffffff"}, out), 0);
  EXPECT_EQ(out, "1\n");
  LRESULT bottom = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
  EXPECT_GT(bottom, 100);
  EXPECT_EQ(Ctl({"send", Hex(edit), "0xB6", "0x7fffffff", "0x80000000"}, out), 0);
  EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  EXPECT_TRUE(Answers(edit));
  EXPECT_TRUE(TextOf(edit) == text);
}

TEST_F(StationAbuse, AStationFolderAnotherUserMadeFirstIsSaidOnceAndTheInstanceRunsAlone) {
  ASSERT_EQ(geteuid(), 0u) << "makes a folder as another uid: run as root, as CI does";
  // A shared sticky folder, as /tmp is, where another user got there first.
  struct Shared : TempFolder {
    Shared() : TempFolder("quillet-shared") {}
    ~Shared() {
      if (!RemoveTree(path())) ADD_FAILURE() << "could not remove " << path();
    }
  } folder;
  ASSERT_TRUE(folder.ok());
  const std::string shared = folder.path();
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  pid_t maker = fork();
  if (maker == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    if (mkdir((shared + "/station").c_str(), 0700) != 0) _exit(4);
    if (mkdir((shared + "/parent").c_str(), 0700) != 0) _exit(5);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(maker, &status, 0), maker);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);

  struct Case {
    const char* what;
    std::string station;
  };
  const Case cases[] = {{"the folder itself", shared + "/station"},
                        {"the folder above it", shared + "/parent/quillet-x"}};
  for (const Case& c : cases) {
    std::vector<pid_t> runs;
    std::vector<std::string> errs;
    for (int n = 0; n < 2; ++n) {  // the second launch cannot hand off: it runs alone too
      std::string err = TestRoot() + "/stderr" + std::to_string(n);
      instances::LaunchSpec launch;
      launch.args = {"-new"};
      launch.env = {{"QUILLET_STATION", c.station}};
      launch.errFile = err;
      pid_t pid = LaunchWith(std::move(launch));
      runs.push_back(pid);
      errs.push_back(err);
      ASSERT_TRUE(WaitFor([&] { return FileContents(err).find('\n') != std::string::npos; })) << c.what;
    }
    // Both keep running, and each said it once, naming the folder.
    WaitFor([] { return false; }, 500);
    for (size_t n = 0; n < runs.size(); ++n) {
      EXPECT_EQ(waitpid(runs[n], nullptr, WNOHANG), 0) << c.what << ": the instance ended";
      std::string said = FileContents(errs[n]);
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_NE(said.find(c.station), std::string::npos) << said;
      EXPECT_NE(said.find("lone instance"), std::string::npos) << said;
      kill(runs[n], SIGKILL);
      waitpid(runs[n], nullptr, 0);
      std::erase(pids_, runs[n]);
    }
    // Nothing of ours was put in the other user's folder.
    struct stat st {};
    EXPECT_NE(lstat((c.station + "/" + std::to_string(runs[0]) + ".sock").c_str(), &st), 0);
  }
}
