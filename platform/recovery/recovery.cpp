// Recovery copies: taking the editor's text in idle pieces, writing it on a worker, the signals
// that end a process, and claiming the copies of processes that ended.
//
// The copy is taken on the user-interface thread, which owns the text, in pieces of kSliceUnits
// units run only while no input waits; an edit between two pieces keeps what was taken before
// its position, so typing near the end of a big text costs the copy nothing. The worker gets a
// finished snapshot and does the slow part (checksum, write, fsync, rename); the UI thread never
// touches the snapshot while the worker has it.
#include <windows.h>
#include <recovery.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <string>
#include <vector>
#include <dirent.h>

#include "controls/edit/edit_control.h"
#include "display/display.h"
#include "kernel/loop.h"
#include "recovery/copy_file.h"
#include "recovery/keeper.h"
#include "user/messages.h"
#include "user/timers.h"

namespace plat::recovery {
namespace {

constexpr int kFirstDelayMs = 1000;          // a change waits at most this long for a copy to start
constexpr uint64_t kGapNs = 1000000000ull;   // and copies start at most once a second
constexpr size_t kSliceUnits = size_t(1) << 18;  // 512 KB per idle moment: well under a millisecond
constexpr const char* kHandedVar = "QUILLET_RECOVERY_COPY";

uint64_t NowNs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

uint64_t FileTimeNow() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  return uint64_t(ns.count()) / 100 + 116444736000000000ull;
}

// The snapshot's memory: mapped, so a big one costs no heap and goes back at once.
struct Snapshot {
  char16_t* data = nullptr;
  size_t capacity = 0;  // units
  bool reserve(size_t units) {
    if (units <= capacity) return true;
    release();
    size_t want = units + units / 8 + 4096;
    void* p = mmap(nullptr, want * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
    madvise(p, want * 2, MADV_HUGEPAGE);
#endif
    data = static_cast<char16_t*>(p);
    capacity = want;
    return true;
  }
  void release() {
    if (data) munmap(data, capacity * 2);
    data = nullptr;
    capacity = 0;
  }
};

struct Job {
  std::string header;
  const char16_t* text = nullptr;
  size_t units = 0;
  uint64_t generation = 0;
};

struct State {
  // --- UI thread only ---
  std::string folder;          // empty until a usable folder was found
  HWND edit = nullptr;
  bool keeping = false;
  std::u16string path;
  uint32_t tag = 0;
  std::optional<DiskIdentity> disk;
  bool pending = false;        // changes that no copy taken so far holds
  uint64_t timer = 0;          // internal timer of Tick, 0 when none
  bool copying = false;        // a snapshot is being taken; [0, copied) of it is the text
  size_t copied = 0;
  uint64_t lastStart = 0;
  Snapshot snap;
  bool ownMayExist = false;    // a copy of ours was written or taken since the last drop
  bool signalsReady = false;
  int signalPipe[2] = {-1, -1};
  std::deque<std::string> held;  // names of the claimed copies, oldest first
  bool handedRead = false;
  std::string handed;

  // --- shared with the worker, under lock ---
  std::mutex lock;
  std::condition_variable changed;
  std::optional<Job> job;      // set while the worker owns the snapshot
  bool failed = false;         // the last write did not reach the disk
  uint64_t generation = 0;     // bumped by every drop: an older job is not put in place
  bool workerStarted = false;
};

State& S() {
  static State* s = new State;  // never destroyed: the worker may outlive static destruction
  return *s;
}

std::string OwnPath() { return S().folder + "/" + CopyName(Self(), 0); }

void WorkerMain() {
  State& s = S();
  std::unique_lock<std::mutex> lk(s.lock);
  for (;;) {
    s.changed.wait(lk, [&] { return s.job.has_value(); });
    Job job = *s.job;
    std::string folder = s.folder, own = OwnPath();
    lk.unlock();
    std::optional<std::string> temp = WriteTempCopy(folder, job.header, job.text, job.units);
    lk.lock();
    bool placed = false;
    if (temp) {
      if (job.generation == s.generation) placed = rename(temp->c_str(), own.c_str()) == 0;
      if (!placed) unlink(temp->c_str());
    }
    s.failed = !placed && job.generation == s.generation;
    s.job.reset();
    lk.unlock();
    if (placed) SyncFolder(folder);
    s.changed.notify_all();
    loop::Wake();
    lk.lock();
  }
}

bool WorkerBusy() {
  std::lock_guard<std::mutex> g(S().lock);
  return S().job.has_value();
}

void Arm(int ms);

CopyHeader HeaderNow() {
  CopyHeader h;
  h.tag = S().tag;
  h.writer = Self();
  h.written = FileTimeNow();
  h.path = S().path;
  h.disk = S().disk;
  return h;
}

// One step: start a snapshot, take one more piece of it, or hand a finished one to the worker.
void Tick() {
  State& s = S();
  s.timer = 0;
  if (!s.keeping) return;
  controls::edit::EditState* st = controls::edit::StateOf(s.edit);
  if (!st) return;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (s.job) {
      Arm(50);
      return;
    }
    if (s.failed) {
      s.failed = false;
      s.pending = true;
    }
  }
  if (!s.copying) {
    if (!s.pending) return;
    uint64_t now = NowNs();
    if (s.lastStart != 0 && now - s.lastStart < kGapNs) {
      Arm(int((kGapNs - (now - s.lastStart)) / 1000000) + 1);
      return;
    }
    s.lastStart = now;
    s.pending = false;
    s.copying = true;
    s.copied = 0;
    st->text.takeLowestChange();
  }
  // Input first: a piece waits while anything is queued.
  if (user::HasPendingWork(0)) {
    Arm(2);
    return;
  }
  size_t low = st->text.takeLowestChange();
  if (low < s.copied) s.copied = low;
  size_t length = st->text.length();
  if (length > s.snap.capacity) {
    if (!s.snap.reserve(length)) {
      s.copying = false;
      s.pending = true;
      Arm(2000);
      return;
    }
    s.copied = 0;
  }
  size_t n = std::min(kSliceUnits, length - s.copied);
  st->text.copy(s.copied, n, s.snap.data + s.copied);
  s.copied += n;
  if (s.copied < length) {
    Arm(0);
    return;
  }
  s.copying = false;
  Job job;
  job.header = EncodeHeader(HeaderNow(), length);
  job.text = s.snap.data;
  job.units = length;
  {
    std::lock_guard<std::mutex> g(s.lock);
    job.generation = s.generation;
    s.job = std::move(job);
  }
  s.changed.notify_all();
  Arm(50);  // to notice a failed write, and changes made meanwhile
}

void Arm(int ms) {
  State& s = S();
  if (s.timer) user::KillInternalTimer(s.timer);
  s.timer = user::AddInternalTimer(ms, Tick);
}

volatile sig_atomic_t g_signalled = 0;
constexpr unsigned kFlushGuardSeconds = 60;

// The copy is written from the loop. A program whose loop does not come round must still end:
// a second signal ends it at once, and so does the alarm if the first is never served.
void OnSignal(int sig) {
  if (g_signalled) {
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  g_signalled = 1;
  alarm(kFlushGuardSeconds);
  unsigned char b = static_cast<unsigned char>(sig);
  int saved = errno;
  if (write(S().signalPipe[1], &b, 1) < 0) {
  }
  errno = saved;
}

// Served from the loop: the copy first, then the end the signal asked for.
void ServeSignal(short) {
  unsigned char b = 0;
  if (read(S().signalPipe[0], &b, 1) != 1) return;
  FlushBeforeExit();
  signal(b, SIG_DFL);
  raise(b);
}

void PrepareSignals() {
  State& s = S();
  if (s.signalsReady) return;
  if (pipe2(s.signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  s.signalsReady = true;
  loop::Watch(s.signalPipe[0], POLLIN, ServeSignal);
  display::SetLastWords(FlushBeforeExit);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

bool EnsureFolder() {
  State& s = S();
  if (s.folder.empty()) s.folder = Folder();
  return !s.folder.empty();
}

std::string RandomHex() {
  static std::mt19937_64 rng{std::random_device{}()};
  char b[24];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(rng()));
  return b;
}

// Renames without replacing: a claim either takes the file or finds it gone.
bool Claim(const std::string& from, const std::string& to) {
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

std::string NextHeldName() {
  static unsigned k = 0;
  for (;;) {
    std::string name = CopyName(Self(), ++k);
    if (access((S().folder + "/" + name).c_str(), F_OK) != 0) return name;
  }
}

void ReleaseToFree(const std::string& name) {
  State& s = S();
  for (int i = 0; i < 8; ++i)
    if (Claim(s.folder + "/" + name, s.folder + "/free-" + RandomHex() + ".qrc")) return;
}

}  // namespace

void FlushBeforeExit() {
  State& s = S();
  if (!s.keeping) return;
  controls::edit::EditState* st = controls::edit::StateOf(s.edit);
  if (!st) return;
  {
    // The worker's copy first: the snapshot is its until it is done.
    std::unique_lock<std::mutex> lk(s.lock);
    if (!s.changed.wait_for(lk, std::chrono::seconds(30), [&] { return !s.job.has_value(); })) return;
  }
  size_t length = st->text.length();
  if (!s.snap.reserve(length)) return;
  st->text.copy(0, length, s.snap.data);
  std::string header = EncodeHeader(HeaderNow(), length);
  std::optional<std::string> temp = WriteTempCopy(s.folder, header, s.snap.data, length);
  if (!temp) return;
  if (rename(temp->c_str(), OwnPath().c_str()) != 0) {
    unlink(temp->c_str());
    return;
  }
  SyncFolder(s.folder);
  s.pending = s.copying = false;
}

std::string OwnCopyPath() {
  EnsureFolder();
  return OwnPath();
}

bool Busy() { return S().copying || S().pending || WorkerBusy(); }

bool Copying() { return S().copying; }

size_t CopiedSoFar() { return S().copied; }

}  // namespace plat::recovery

using namespace plat;
using namespace plat::recovery;

BOOL WINAPI RecoveryKeepCopy(HWND hwndEdit, LPCWSTR lpszDocument, DWORD dwTag,
                             const BY_HANDLE_FILE_INFORMATION* lpDiskFile) {
  State& s = S();
  if (!controls::edit::StateOf(hwndEdit)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!EnsureFolder()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  PrepareSignals();
  if (!s.workerStarted) {
    std::thread(WorkerMain).detach();
    s.workerStarted = true;
  }
  std::u16string path = lpszDocument ? std::u16string(lpszDocument) : std::u16string();
  if (path.size() > kMaxPathUnits) path.resize(kMaxPathUnits);
  if (s.edit != hwndEdit) s.copying = false;
  s.edit = hwndEdit;
  s.path = std::move(path);
  s.tag = dwTag;
  s.disk.reset();
  if (lpDiskFile) {
    const BY_HANDLE_FILE_INFORMATION& f = *lpDiskFile;
    DiskIdentity d;
    d.volume = f.dwVolumeSerialNumber;
    d.indexHigh = f.nFileIndexHigh;
    d.indexLow = f.nFileIndexLow;
    d.sizeHigh = f.nFileSizeHigh;
    d.sizeLow = f.nFileSizeLow;
    d.writeTime = uint64_t(f.ftLastWriteTime.dwHighDateTime) << 32 | f.ftLastWriteTime.dwLowDateTime;
    d.changeTime = uint64_t(f.ftCreationTime.dwHighDateTime) << 32 | f.ftCreationTime.dwLowDateTime;
    s.disk = d;
  }
  s.keeping = true;
  s.ownMayExist = true;
  s.pending = true;
  if (!s.timer) Arm(kFirstDelayMs);
  return TRUE;
}

BOOL WINAPI RecoveryDropCopy(HWND hwndEdit) {
  State& s = S();
  if (s.edit != nullptr && hwndEdit != nullptr && s.edit != hwndEdit) return FALSE;
  s.keeping = s.pending = s.copying = false;
  if (s.timer) user::KillInternalTimer(s.timer);
  s.timer = 0;
  if (!s.ownMayExist) return TRUE;  // loading and saving touch no folder when nothing was kept
  s.ownMayExist = false;
  if (!EnsureFolder()) return FALSE;
  bool busy;
  {
    std::lock_guard<std::mutex> g(s.lock);
    ++s.generation;  // a copy the worker is writing now is not put in place
    s.failed = false;
    unlink(OwnPath().c_str());
    busy = s.job.has_value();
  }
  if (!busy) s.snap.release();
  return TRUE;
}

int WINAPI RecoveryClaimCopies(LPDWORD lpdwFlags) {
  State& s = S();
  if (lpdwFlags) *lpdwFlags = 0;
  if (!s.handedRead) {
    s.handedRead = true;
    if (const char* h = getenv(kHandedVar)) s.handed = h;
    unsetenv(kHandedVar);  // not for the programs this one starts
  }
  if (!EnsureFolder()) return int(s.held.size());
  if (!s.handed.empty()) {
    std::string name = s.handed;
    s.handed.clear();
    if (name.find('/') == std::string::npos && ParseName(name)) {
      std::string mine = NextHeldName();
      if (Claim(s.folder + "/" + name, s.folder + "/" + mine)) {
        s.held.push_back(mine);
        if (lpdwFlags) *lpdwFlags = RCF_HANDED;
        return int(s.held.size());
      }
    }
  }
  DIR* d = opendir(s.folder.c_str());
  if (!d) return int(s.held.size());
  std::vector<std::string> names, stale;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind(".tmp-", 0) == 0) {
      // .tmp-<holder>-<hex>: a copy its writer never finished.
      size_t dash = name.find_last_of('-');
      if (dash > 5) {
        auto holder = ParseName(name.substr(5, dash - 5) + "-0.qrc");
        if (holder && IsOrphan(*holder)) stale.push_back(name);
      }
      continue;
    }
    auto parsed = ParseName(name);
    if (parsed && IsOrphan(*parsed)) names.push_back(name);
  }
  closedir(d);
  for (const std::string& t : stale) unlink((s.folder + "/" + t).c_str());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // Only a copy that reads back whole is offered; anything else stays where it is.
    if (!ReadCopyFile(s.folder + "/" + name)) continue;
    std::string mine = NextHeldName();
    if (Claim(s.folder + "/" + name, s.folder + "/" + mine)) s.held.push_back(mine);
  }
  return int(s.held.size());
}

LPWSTR WINAPI RecoveryTakeCopy(LPRECOVERYINFO lpInfo) {
  State& s = S();
  if (!lpInfo || lpInfo->cbSize < sizeof(RECOVERYINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  while (!s.held.empty() && EnsureFolder()) {
    std::string name = s.held.front();
    s.held.pop_front();
    std::string path = s.folder + "/" + name;
    std::optional<Copy> copy = ReadCopyFile(path);
    if (!copy) {
      ReleaseToFree(name);
      continue;
    }
    LPWSTR text = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (copy->text.size() + 1) * sizeof(WCHAR)));
    if (!text) {
      s.held.push_front(name);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // From now on it is this process's own copy: kept and dropped with the editor's.
    {
      std::lock_guard<std::mutex> g(s.lock);
      ++s.generation;
      if (rename(path.c_str(), OwnPath().c_str()) != 0) {
        LocalFree(text);
        continue;
      }
      s.ownMayExist = true;
    }
    std::memcpy(text, copy->text.data(), copy->text.size() * sizeof(WCHAR));
    text[copy->text.size()] = 0;
    DWORD cb = lpInfo->cbSize;
    std::memset(lpInfo, 0, sizeof(RECOVERYINFO));
    lpInfo->cbSize = cb;
    lpInfo->dwTag = copy->header.tag;
    lpInfo->dwProcessId = DWORD(copy->header.writer.pid);
    lpInfo->ftWritten.dwLowDateTime = DWORD(copy->header.written & 0xFFFFFFFFu);
    lpInfo->ftWritten.dwHighDateTime = DWORD(copy->header.written >> 32);
    std::memcpy(lpInfo->szDocument, copy->header.path.data(), copy->header.path.size() * sizeof(WCHAR));
    lpInfo->szDocument[copy->header.path.size()] = 0;
    if (copy->header.disk) {
      const DiskIdentity& d = *copy->header.disk;
      BY_HANDLE_FILE_INFORMATION& f = lpInfo->diskFile;
      lpInfo->fDiskFile = TRUE;
      f.dwVolumeSerialNumber = d.volume;
      f.nFileIndexHigh = d.indexHigh;
      f.nFileIndexLow = d.indexLow;
      f.nFileSizeHigh = d.sizeHigh;
      f.nFileSizeLow = d.sizeLow;
      f.ftLastWriteTime.dwLowDateTime = DWORD(d.writeTime & 0xFFFFFFFFu);
      f.ftLastWriteTime.dwHighDateTime = DWORD(d.writeTime >> 32);
      f.ftCreationTime.dwLowDateTime = DWORD(d.changeTime & 0xFFFFFFFFu);
      f.ftCreationTime.dwHighDateTime = DWORD(d.changeTime >> 32);
    }
    return text;
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return nullptr;
}

BOOL WINAPI RecoveryStartInstance(LPCWSTR lpApplicationName, LPWSTR lpCommandLine) {
  State& s = S();
  if (s.held.empty()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  PROCESS_INFORMATION pi{};
  setenv(kHandedVar, s.held.front().c_str(), 1);
  BOOL ok = CreateProcessW(lpApplicationName, lpCommandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                           &pi);
  unsetenv(kHandedVar);
  if (!ok) return FALSE;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  s.held.pop_front();
  return TRUE;
}

void WINAPI RecoveryReleaseCopies(void) {
  State& s = S();
  if (EnsureFolder())
    for (const std::string& name : s.held) ReleaseToFree(name);
  s.held.clear();
}

void WINAPI RecoveryDeleteCopies(void) {
  State& s = S();
  if (EnsureFolder())
    for (const std::string& name : s.held) unlink((s.folder + "/" + name).c_str());
  s.held.clear();
}
