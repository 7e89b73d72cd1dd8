// Modules and processes: the executable's path, and CreateProcessW starting a detached program
// that receives the command line exactly. The child is this test program itself, which answers
// before main() when QUILLET_KERNEL_CHILD names a report file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../support/test_support.h"
#include "kernel/paths.h"
#include "kernel/utf.h"

namespace fs = std::filesystem;

namespace {

// The child's side: reports its command line, parent, session and one inherited setting.
const bool g_isChild = [] {
  // Runs during static initialisation, before gtest starts. An ordinary test run has no such
  // variable, gets false here and goes on to main().
  const char* report = std::getenv("QUILLET_KERNEL_CHILD");
  if (!report) return false;
  // The report is built under a second name and renamed when complete, because WaitForReport polls
  // for the final name and reads the file as soon as it exists.
  std::string tmp = std::string(report) + ".part";
  {
    // The enclosing block closes the stream, and so flushes it, before the rename; _exit below
    // would not do it.
    std::ofstream f(tmp, std::ios::binary);
    const char* cmd = std::getenv("QUILLET_CMDLINE");
    const char* reg = std::getenv("QUILLET_REGISTRY");
    // Four lines, in the order WaitForReport reads them. "<unset>" keeps a missing command line
    // apart from an empty one, which the u"" case depends on.
    f << (cmd ? cmd : "<unset>") << '\n' << getppid() << '\n' << getsid(0) << '\n' << (reg ? reg : "") << '\n';
  }
  rename(tmp.c_str(), report);
  // Ends the process without running destructors or exit handlers; returning instead would start
  // the whole test program again inside the child.
  _exit(0);
  return true;
}();

struct Report {
  std::string cmdline;
  long parent = 0, session = 0;
  std::string registry;
};

// Polls for the file because a detached child cannot be waited for with waitpid. The limit is 1000
// sleeps of 20 ms, about 20 seconds, after which it returns false. std::stol throws on a line that
// holds no number.
bool WaitForReport(const std::string& path, Report& r) {
  for (int i = 0; i < 1000; ++i) {  // a hang guard, not a timing check
    if (fs::exists(path)) {
      std::ifstream f(path, std::ios::binary);
      std::string parent, session;
      std::getline(f, r.cmdline);
      std::getline(f, parent);
      std::getline(f, session);
      std::getline(f, r.registry);
      r.parent = std::stol(parent);
      r.session = std::stol(session);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::u16string SelfPath() {
  WCHAR buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return std::u16string(buf, n);
}

}  // namespace

TEST(KernelProcess, ModuleFileNameIsTheExecutableInDeviceForm) {
  char host[4096];
  // readlink adds no terminator, so one byte is held back for the zero stored at host[n].
  ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
  ASSERT_GT(n, 0);
  host[n] = 0;
  std::u16string want = plat::paths::ToDevice(host);
  EXPECT_EQ(SelfPath(), want);
  EXPECT_EQ(plat::paths::ToHost(SelfPath()), std::string(host));
  // Too small: cut, terminated, and the full size is not claimed.
  WCHAR small[5];
  // The result is the buffer size, 5, although only four characters and the terminator fit; the
  // last error tells this apart from a path that fits.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(small), want.substr(0, 4));
  EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleW(nullptr));
  EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandleW(u"no-such-module.dll"), nullptr);
}

TEST(KernelProcess, CommandLineArrivesExactlyAndTheChildIsDetached) {
  // Backslashes, quotes, doubled and trailing spaces, non-ASCII text and an empty line would not
  // survive being split into arguments and joined again.
  const std::u16string lines[] = {
      u"-new",
      u"-new \\home\\ann\\My Notes\\\u5909\u66f4.txt",
      u"\"C:\\quoted path\\a.txt\"  trailing  ",
      u"",
  };
  int i = 0;
  for (const std::u16string& line : lines) {
    SCOPED_TRACE(plat::utf::ToUtf8(line));
    // A separate report for each line, so that an earlier child's file cannot end the wait.
    std::string report = TestRoot() + "/child-report-" + std::to_string(i++);
    // CreateProcessW gets no environment block, so the child inherits ours. The variable is
    // removed again before the first assertion that could leave the test.
    setenv("QUILLET_KERNEL_CHILD", report.c_str(), 1);
    // The command line parameter is a writable buffer, hence the copy.
    std::u16string cmd = line;
    PROCESS_INFORMATION pi{};
    BOOL ok = CreateProcessW(SelfPath().c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi);
    unsetenv("QUILLET_KERNEL_CHILD");
    ASSERT_TRUE(ok) << GetLastError();
    EXPECT_NE(pi.dwProcessId, 0u);
    EXPECT_NE(pi.dwProcessId, GetCurrentProcessId());
    EXPECT_TRUE(CloseHandle(pi.hProcess));
    EXPECT_TRUE(CloseHandle(pi.hThread));
    Report r;
    ASSERT_TRUE(WaitForReport(report, r));
    EXPECT_EQ(r.cmdline, plat::utf::ToUtf8(line));
    EXPECT_NE(r.parent, static_cast<long>(getpid()));  // not our child
    EXPECT_NE(r.session, static_cast<long>(getsid(0)));  // its own session
    EXPECT_EQ(r.registry, std::getenv("QUILLET_REGISTRY") ? std::getenv("QUILLET_REGISTRY") : "");
  }
  // Nothing is left for us to reap.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(KernelProcess, ProgramsThatCannotRunFail) {
  WCHAR cmd[] = u"-new";
  PROCESS_INFORMATION pi{};
  std::string dir = TestRoot() + "/progs";
  fs::create_directories(dir);
  EXPECT_FALSE(CreateProcessW(plat::paths::ToDevice(dir + "/missing").c_str(), cmd, nullptr, nullptr, FALSE, 0,
                              nullptr, nullptr, nullptr, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Executable bits on something that is no program: the exec failure comes back.
  std::string junk = dir + "/junk";
  {
    std::ofstream f(junk, std::ios::binary);
    // The literal is split because the E of ELF is a hex digit and would otherwise become part of
    // the \x7f escape.
    f << "\x7f" "ELF not really";
  }
  chmod(junk.c_str(), 0755);
  EXPECT_FALSE(CreateProcessW(plat::paths::ToDevice(junk).c_str(), cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              nullptr, &pi));
  EXPECT_NE(GetLastError(), 0u);
  std::string plain = dir + "/plain.txt";
  std::ofstream(plain) << "text";
  // Mode 0644 gives nobody the right to execute, so access is refused before the contents matter.
  chmod(plain.c_str(), 0644);
  if (geteuid() != 0) {
    EXPECT_FALSE(CreateProcessW(plat::paths::ToDevice(plain).c_str(), cmd, nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, nullptr, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  // Failed starts must not leave a zombie behind either.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(KernelProcess, TimeAndIds) {
  DWORD a = GetTickCount();
  Sleep(20);
  DWORD b = GetTickCount();
  // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF8 to 0x0000000C is 20.
  // The bound of 15 leaves room for a coarse tick.
  EXPECT_GE(b - a, 15u);
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}
