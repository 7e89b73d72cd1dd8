// Modules and processes: the executable's path, starting detached instances, time, MulDiv.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "kernel/handles.h"
#include "kernel/paths.h"
#include "kernel/resources.h"
#include "kernel/utf.h"

// Answers module, process, clock and scaling calls of the Windows API with Linux system calls. The
// two module calls read the program's own path from /proc and work on its device form. Starting a
// program resolves its host path, builds its environment, then forks twice, with two pipes
// carrying the new pid and any exec error back to the waiting caller. Errors reach callers through
// SetLastError, mostly translated from errno.
extern char** environ;

namespace {

using plat::kernel::KernelObject;

// A started process (or its main thread): only the id is kept; the process is not ours to wait for.
struct ProcessObject : KernelObject {
  explicit ProcessObject(pid_t p) : pid(p) {}
  pid_t pid;
};

// readlink neither terminates its result nor reports a cut one, so a result that fills the buffer
// counts as cut and is read again at twice the size. Empty on failure, with errno telling why.
std::string ExecutablePath() {
  std::string buf(PATH_MAX, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// True only when all n bytes arrived. End of file before that gives false, which CreateProcessW
// relies on: an error pipe closed with nothing in it means the exec succeeded.
bool ReadAll(int fd, void* p, size_t n) {
  auto* b = static_cast<uint8_t*>(p);
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, b + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// Used in the forked children, so it makes no call but write. A failure is dropped silently; the
// reader then sees a short message.
void WriteAll(int fd, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  while (n) {
    ssize_t w = write(fd, b, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    b += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (hModule && hModule != plat::resources::ModuleHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::string exe = ExecutablePath();
  if (exe.empty()) {
    plat::kernel::SetLastErrorFromErrno();
    lpFilename[0] = 0;
    return 0;
  }
  std::u16string dev = plat::paths::ToDevice(exe);
  // The terminator needs a unit too: with nSize 10, a path of 9 units fits and returns 9, while
  // one of 10 is cut to 9 and returns 10.
  if (dev.size() >= nSize) {
    // Truncated and terminated; the caller learns it from the error.
    std::memcpy(lpFilename, dev.data(), (nSize - 1) * sizeof(WCHAR));
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, dev.data(), dev.size() * sizeof(WCHAR));
  lpFilename[dev.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(dev.size());
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  if (!lpModuleName) return plat::resources::ModuleHandle();
  // The program's own name, with or without its folder, names this module.
  std::u16string want(lpModuleName);
  std::u16string self = plat::paths::ToDevice(ExecutablePath());
  auto base = [](const std::u16string& s) {
    auto p = s.find_last_of(u"\\/");
    return p == std::u16string::npos ? s : s.substr(p + 1);
  };
  if (_wcsicmp(want.c_str(), self.c_str()) == 0 || _wcsicmp(want.c_str(), base(self).c_str()) == 0)
    return plat::resources::ModuleHandle();
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

// The program gets its arguments in an environment variable; argv holds just its path. No search
// path is consulted: a relative name is resolved against the current folder. The unnamed
// parameters are ignored.
BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                           LPPROCESS_INFORMATION lpProcessInformation) {
  std::u16string app, args;
  if (lpCommandLine) args = lpCommandLine;
  if (lpApplicationName && *lpApplicationName) {
    app = lpApplicationName;
  } else {
    // No program named: the first token of the command line is the program, the rest its arguments.
    size_t i = 0;
    if (!args.empty() && args[0] == u'"') {
      // `"\a b" x` gives the program `\a b` and the arguments `x`. Without a closing quote the
      // rest of the line is the program.
      size_t end = args.find(u'"', 1);
      app = args.substr(1, end == std::u16string::npos ? std::u16string::npos : end - 1);
      i = end == std::u16string::npos ? args.size() : end + 1;
    } else {
      size_t end = args.find_first_of(u" \t");
      app = args.substr(0, end);
      i = end == std::u16string::npos ? args.size() : end;
    }
    while (i < args.size() && (args[i] == u' ' || args[i] == u'\t')) ++i;
    args = args.substr(i);
  }
  if (app.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::string program = plat::paths::ToHost(app);
  // A path ToHost refused is empty and fails here too, before anything is forked.
  if (access(program.c_str(), X_OK) != 0) {
    plat::kernel::SetLastErrorFromErrno();
    return FALSE;
  }

  // Everything the children need is made before fork: after it only async-signal-safe calls.
  std::string cmdVar = "QUILLET_CMDLINE=" + plat::utf::ToUtf8(args);
  std::vector<char*> envp;
  // An inherited command line is left out, so the program finds only the one added below. The
  // pointers refer to environ and cmdVar, which must stay unchanged until the exec.
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "QUILLET_CMDLINE=", 16) != 0) envp.push_back(*e);
  envp.push_back(cmdVar.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = {program.data(), nullptr};

  // Two pipes: the middle process reports the program's pid, the program itself an exec failure
  // (its end closes on a successful exec).
  int pidPipe[2], errPipe[2];
  if (pipe2(pidPipe, O_CLOEXEC) != 0) {
    plat::kernel::SetLastErrorFromErrno();
    return FALSE;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    plat::kernel::SetLastErrorFromErrno();
    close(pidPipe[0]);
    close(pidPipe[1]);
    return FALSE;
  }
  pid_t middle = fork();
  if (middle < 0) {
    plat::kernel::SetLastErrorFromErrno();
    for (int fd : {pidPipe[0], pidPipe[1], errPipe[0], errPipe[1]}) close(fd);
    return FALSE;
  }
  if (middle == 0) {
    // The middle process: a new session, one more fork so the program is nobody's child here.
    close(pidPipe[0]);
    close(errPipe[0]);
    setsid();
    pid_t grandchild = fork();
    if (grandchild == 0) {
      // Blocked and ignored signals survive an exec, so both are reset for the new program.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
      // Our files, locks and sockets stay behind: only stdio goes to the new program.
      close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
      // Returns only on failure. The descriptors were marked close-on-exec, not closed, so errPipe
      // can still carry the error.
      execve(argv[0], argv.data(), envp.data());
      int32_t err = errno;
      WriteAll(errPipe[1], &err, sizeof err);
      _exit(127);
    }
    int32_t msg[2] = {grandchild, grandchild < 0 ? errno : 0};
    WriteAll(pidPipe[1], msg, sizeof msg);
    _exit(0);
  }
  // The parent's write ends must go before it reads, or the read of errPipe would never meet end
  // of file after a successful exec.
  close(pidPipe[1]);
  close(errPipe[1]);
  int status = 0;
  // Reaps the middle process, which exits right after its report, so no zombie is left.
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int32_t msg[2] = {-1, 0};
  bool gotPid = ReadAll(pidPipe[0], msg, sizeof msg);
  close(pidPipe[0]);
  int32_t execError = 0;
  bool execFailed = ReadAll(errPipe[0], &execError, sizeof execError);
  close(errPipe[0]);
  pid_t pid = msg[0];
  if (!gotPid || pid <= 0 || execFailed) {
    // An exec error comes first, then the errno of a failed second fork.
    int err = execFailed ? execError : msg[1];
    SetLastError(err ? plat::kernel::ErrorFromErrno(err) : ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (lpProcessInformation) {
    lpProcessInformation->hProcess = plat::kernel::InsertHandle(std::make_shared<ProcessObject>(pid));
    lpProcessInformation->hThread = plat::kernel::InsertHandle(std::make_shared<ProcessObject>(pid));
    lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
    lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
  }
  return TRUE;
}

DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

// Wraps to 0 after 2^32 ms, about 49.7 days; unsigned differences stay right across one wrap.
DWORD WINAPI GetTickCount(void) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

void WINAPI Sleep(DWORD dwMilliseconds) {
  timespec ts{static_cast<time_t>(dwMilliseconds / 1000), static_cast<long>(dwMilliseconds % 1000) * 1000000L};
  // nanosleep stores the time left in ts, so a signal does not lengthen or cut the sleep. 1500 ms
  // starts as 1 s and 500000000 ns.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// The product is taken in 64 bits, so it cannot overflow. -1 reports a zero divisor or a result
// outside int, but can also be a true result.
int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  int64_t p = static_cast<int64_t>(nNumber) * nNumerator;
  int64_t d = nDenominator;
  // Rounded half away from zero.
  bool neg = (p < 0) != (d < 0);
  uint64_t ap = p < 0 ? 0 - static_cast<uint64_t>(p) : static_cast<uint64_t>(p);
  uint64_t ad = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  // Adding half the divisor rounds the magnitude: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 gives
  // -4.
  uint64_t q = (ap + ad / 2) / ad;
  // The negative side reaches one further, to a magnitude of 2^31.
  if (q > static_cast<uint64_t>(INT32_MAX) + (neg ? 1 : 0)) return -1;
  return neg ? static_cast<int>(-static_cast<int64_t>(q)) : static_cast<int>(q);
}
