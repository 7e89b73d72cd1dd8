// The station directory is refused unless it is ours, a real directory and private; peers of
// another user are refused by their credentials.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "../support/files.h"
#include "station/directory.h"

namespace st = plat::station;

namespace {

// Exercises the station's directory checks, socket naming and credential checks against real files
// and sockets. Each fixture test works in its own TempFolder, whose path SetUp copies to root_, so
// modes and owners can be changed freely. Tables pair a setup with the expected state, and a
// forked client supplies a second uid where one is needed. The steps that need chown or setuid run
// only as root; the others run as any user.
class StationDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    root_ = folder_.path();
  }
  TempFolder folder_{"station-dir"};
  std::string root_;
};

// A user other than root. No account has to exist for it, because chown and setuid take bare
// numbers.
constexpr uid_t kNobody = 65534;

}  // namespace

TEST_F(StationDirectory, OnlyAPrivateRealDirectoryOfOursIsAccepted) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    st::DirState expect;
  };
  // The modes are set with chmod after mkdir because mkdir's mode is reduced by the umask. The
  // good case must stay first: its directory, case0, is used again after the loop.
  std::vector<Case> cases = {
      {"good", [](const std::string& p) { mkdir(p.c_str(), 0700); chmod(p.c_str(), 0700); }, st::DirState::Ok},
      {"missing", [](const std::string&) {}, st::DirState::Missing},
      {"group readable", [](const std::string& p) { mkdir(p.c_str(), 0700); chmod(p.c_str(), 0750); }, st::DirState::WrongMode},
      {"world searchable", [](const std::string& p) { mkdir(p.c_str(), 0700); chmod(p.c_str(), 0701); }, st::DirState::WrongMode},
      {"no search for us", [](const std::string& p) { mkdir(p.c_str(), 0700); chmod(p.c_str(), 0600); }, st::DirState::WrongMode},
      {"sticky", [](const std::string& p) { mkdir(p.c_str(), 0700); chmod(p.c_str(), 01700); }, st::DirState::WrongMode},
      {"a file", [](const std::string& p) { close(open(p.c_str(), O_CREAT | O_WRONLY, 0700)); }, st::DirState::NotDirectory},
      {"a symlink to a good directory",
       [this](const std::string& p) {
         // The target would itself pass as Ok, so the refusal can only come from the link.
         std::string real = root_ + "/real";
         mkdir(real.c_str(), 0700);
         chmod(real.c_str(), 0700);
         if (symlink(real.c_str(), p.c_str()) != 0) ADD_FAILURE() << "symlink";
       },
       st::DirState::NotDirectory},
  };
  int i = 0;
  for (const Case& c : cases) {
    // A new path for each case, since what earlier cases made is still on disk.
    std::string p = root_ + "/case" + std::to_string(i++);
    c.make(p);
    EXPECT_EQ(st::CheckDir(p, geteuid()), c.expect) << c.name;
    // Preparing never repairs or replaces what it refuses.
    EXPECT_EQ(st::PrepareDir(p, geteuid()), c.expect == st::DirState::Missing ? st::DirState::Ok : c.expect) << c.name;
  }
  // Another user's directory, mode 0700 included.
  std::string good = root_ + "/case0";
  // Asking on behalf of a different uid gives an owner mismatch without needing chown, so this
  // also runs without root.
  EXPECT_EQ(st::CheckDir(good, geteuid() + 1), st::DirState::WrongOwner);
  if (geteuid() == 0) {
    std::string theirs = root_ + "/theirs";
    mkdir(theirs.c_str(), 0700);
    ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(st::CheckDir(theirs, 0), st::DirState::WrongOwner);
    EXPECT_EQ(st::PrepareDir(theirs, 0), st::DirState::WrongOwner);
  }
}

TEST_F(StationDirectory, PreparedDirectoriesAreExactly0700WhateverTheUmask) {
  // This umask turns mkdir's 0700 into 0500, so the result is 0700 only if the mode is set
  // explicitly afterwards.
  mode_t old = umask(0277);
  std::string p = root_ + "/a/b/station";
  EXPECT_EQ(st::PrepareDir(p, geteuid()), st::DirState::Ok);
  // The umask belongs to the whole process, so it is put back before anything else creates files.
  umask(old);
  struct stat sb {};
  ASSERT_EQ(lstat(p.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 0700u);
  // Parents created on the way get the same private mode, not just the last component.
  ASSERT_EQ(lstat((root_ + "/a").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 0700u);
  EXPECT_EQ(st::PrepareDir("relative/station", geteuid()), st::DirState::Error);
}

TEST_F(StationDirectory, APathUnderAParentOthersMayWriteIsNotCreated) {
  std::string open = root_ + "/open";
  mkdir(open.c_str(), 0777);
  // A usual umask would have left 0755, which others cannot write.
  chmod(open.c_str(), 0777);
  EXPECT_EQ(st::PrepareDir(open + "/station", geteuid()), st::DirState::Error);
  // Sticky, as /tmp is: fine.
  chmod(open.c_str(), 01777);
  // With the sticky bit, other users cannot rename or remove an entry they do not own.
  EXPECT_EQ(st::PrepareDir(open + "/station", geteuid()), st::DirState::Ok);
}

TEST_F(StationDirectory, SocketsAreListedByPidAndOtherNamesIgnored) {
  // Only a plain positive decimal pid followed by .sock counts: zero, leading zeros and a number
  // too big for pid_t are skipped. The result is in numeric order, so 7 comes before 12 although
  // 12 was created first.
  for (const char* name : {"12.sock", "7.sock", "0.sock", "007.sock", "x7.sock", "9.sock.tmp", ".5.new", "99999999999.sock", "8.sockx"})
    close(open((root_ + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_EQ(st::ListSocketPids(root_), (std::vector<pid_t>{7, 12}));
  EXPECT_EQ(st::SocketPath("/run/user/0/quillet-0", 42), "/run/user/0/quillet-0/42.sock");
  // 120 characters plus "/42.sock" make 128, more than the 108 bytes of sun_path on Linux, so the
  // answer is an empty string and not a cut path.
  EXPECT_EQ(st::SocketPath(std::string(120, 'd'), 42), "");
}

TEST(StationCredentials, OnlyTheSameUserIsAllowed) {
  struct Case { uid_t peer, self; bool allowed; };
  // Root gets no exception in either direction: 0 against 1000 is refused, and so is 1000 against
  // 0.
  for (Case c : {Case{1000, 1000, true}, Case{0, 0, true}, Case{1001, 1000, false}, Case{0, 1000, false},
                 Case{1000, 0, false}, Case{kNobody, 0, false}}) {
    EXPECT_EQ(st::CredentialAllowed(c.peer, c.self), c.allowed) << c.peer << " vs " << c.self;
  }
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_TRUE(st::PeerAllowed(sv[0]));
  close(sv[0]);
  close(sv[1]);
  // A valid descriptor without peer credentials must count as refused.
  int notSocket = open("/dev/null", O_RDONLY);
  EXPECT_FALSE(st::PeerAllowed(notSocket));
  close(notSocket);
}

// A process of another user connecting to our socket is told apart by its credentials.
TEST_F(StationDirectory, AClientOfAnotherUidIsRefusedByItsCredentials) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another uid";
  // Lets the other uid search the folder; connecting also needs write permission on the socket,
  // given below.
  chmod(root_.c_str(), 0755);
  std::string path = root_ + "/listen.sock";
  int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(lfd, 4), 0);
  chmod(path.c_str(), 0777);
  for (uid_t uid : {kNobody, uid_t{0}}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first, since after setuid the process may no longer change it.
      if (uid != 0 && (setgid(kNobody) != 0 || setuid(uid) != 0)) _exit(3);
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(4);
      // Keeps the connection open while the parent checks it. The parent must therefore close its
      // end before waitpid, or both would wait forever.
      char c;
      (void)!read(fd, &c, 1);  // until the other side closes
      _exit(0);
    }
    int fd = accept(lfd, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(st::PeerAllowed(fd), uid == 0) << uid;
    close(fd);
    int status = 0;
    waitpid(child, &status, 0);
    // Exit status 0 proves the client did connect, so the refusal came from its credentials and
    // not from file permissions.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << uid;
  }
  close(lfd);
}
