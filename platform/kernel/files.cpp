// Files with the device's conventions: device paths, share mode 0 honoured between processes
// with open-file-description locks, failures reported with the Win32 error codes.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/parallel.h"
#include "kernel/paths.h"
#include "kernel/strings.h"
#include "kernel/utf.h"

namespace {

using plat::kernel::KernelObject;
using plat::kernel::SetLastErrorFromErrno;

// An open file. fd is the file; lockFd (when not -1) is a second description of the same file
// opened for writing, which carries an exclusive lock for a read-only open with share mode 0.
struct FileObject : KernelObject {
  int fd = -1;
  int lockFd = -1;
  bool canRead = false, canWrite = false;
  ~FileObject() override {
    if (lockFd >= 0) close(lockFd);
    if (fd >= 0) close(fd);
  }
};

// A search: the matches of FindFirstFileW, handed out one by one.
struct FindObject : KernelObject {
  std::vector<WIN32_FIND_DATAW> matches;
  size_t next = 0;
};

bool LockFile(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file, however long it grows
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Empty for no name, and for a name that no host path can stand for (the error then says so).
std::string HostPath(LPCWSTR name) {
  if (!name || !*name) return {};
  std::string host = plat::paths::ToHost(name);
  if (host.empty()) SetLastError(ERROR_INVALID_NAME);
  return host;
}

// A second open file description of the file behind fd, never of whatever its name now holds.
int Reopen(int fd, int flags) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  int again = open(self.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (again < 0) return -1;
  struct stat a {}, b {};
  if (fstat(fd, &a) != 0 || fstat(again, &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
    close(again);
    errno = EACCES;
    return -1;
  }
  return again;
}

// ENOENT means the file when its folder exists, the path otherwise.
DWORD MissingError(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string parent = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

void SetOpenError(int err, const std::string& path) {
  SetLastError(err == ENOENT ? MissingError(path) : plat::kernel::ErrorFromErrno(err));
}

FILETIME ToFileTime(const timespec& ts) {
  // 100 ns units since 1601.
  uint64_t t = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

DWORD AttributesOf(const struct stat& st, const std::string& name, const std::string& path) {
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR) || (!path.empty() && access(path.c_str(), W_OK) != 0 && errno == EACCES))
    a |= FILE_ATTRIBUTE_READONLY;
  if (!name.empty() && name[0] == '.') a |= FILE_ATTRIBUTE_HIDDEN;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// '*' and '?' over UTF-16, without case, as the device matches names.
bool Matches(const char16_t* p, const char16_t* s) {
  const char16_t* star = nullptr;
  const char16_t* resume = nullptr;
  while (*s) {
    if (*p == u'*') {
      star = ++p;
      resume = s;
    } else if (*p == u'?' || (*p && plat::kernel::FoldCase(*p) == plat::kernel::FoldCase(*s))) {
      ++p;
      ++s;
    } else if (star) {
      p = star;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*p == u'*') ++p;
  return *p == 0;
}

bool WildMatch(const std::u16string& pattern, const std::u16string& name) {
  if (pattern == u"*.*") return true;  // every name, with or without a dot
  return Matches(pattern.c_str(), name.c_str());
}

bool CopyContents(const std::string& from, const std::string& to, mode_t mode) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
  if (out < 0) {
    close(in);
    return false;
  }
  std::vector<char> buf(1 << 16);
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  int saved = errno;
  if (ok && fsync(out) != 0) ok = false;
  close(in);
  if (close(out) != 0) ok = false;
  if (!ok) {
    unlink(to.c_str());
    errno = saved ? saved : EIO;
  }
  return ok;
}

void SyncFolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  std::string path = HostPath(lpFileName);
  if (path.empty()) {
    if (!lpFileName || !*lpFileName) SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING ||
      (dwCreationDisposition == TRUNCATE_EXISTING && !(dwDesiredAccess & GENERIC_WRITE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  bool wantRead = dwDesiredAccess & GENERIC_READ, wantWrite = dwDesiredAccess & GENERIC_WRITE;
  // Never blocks: a FIFO or a device opens at once and is then refused below.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY);
  mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  int fd = -1;
  bool existed = false;
  switch (dwCreationDisposition) {
    case CREATE_NEW:
      fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      // Tell an existing file from a new one; retry if it vanishes in between.
      for (int tries = 0; tries < 8 && fd < 0; ++tries) {
        fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0 || errno != EEXIST) break;
        fd = open(path.c_str(), flags);
        if (fd >= 0) existed = true;
        else if (errno != ENOENT) break;
      }
      break;
    default:
      fd = open(path.c_str(), flags);
      existed = true;
      break;
  }
  if (fd < 0) {
    // A FIFO nobody reads, or a socket: not a file.
    SetOpenError(errno == ENXIO || errno == EOPNOTSUPP ? EACCES : errno, path);
    return INVALID_HANDLE_VALUE;
  }
  auto file = std::make_shared<FileObject>();
  file->fd = fd;
  file->canRead = wantRead;
  file->canWrite = wantWrite;
  struct stat st {};
  // Only regular files are files here: folders, FIFOs, sockets and devices are refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  {
    // Share mode 0: nobody else may have the file open, in this process or another.
    bool locked;
    if (dwShareMode == 0) {
      int lockOn = fd;
      if (!wantWrite) {
        file->lockFd = Reopen(fd, O_RDWR);
        lockOn = file->lockFd;
      }
      // A file nobody may write here: a shared lock still keeps writers out.
      locked = lockOn >= 0 ? LockFile(lockOn, F_WRLCK) : LockFile(fd, F_RDLCK);
    } else {
      int lockOn = fd;
      if (!wantRead) {
        file->lockFd = Reopen(fd, O_RDONLY);
        lockOn = file->lockFd;
      }
      locked = lockOn < 0 || LockFile(lockOn, F_RDLCK);
    }
    if (!locked) {
      SetLastError(errno == EAGAIN || errno == EACCES ? ERROR_SHARING_VIOLATION : plat::kernel::ErrorFromErrno(errno));
      return INVALID_HANDLE_VALUE;
    }
    // Emptying comes only after the lock: a file held elsewhere is never cut.
    bool truncate = (dwCreationDisposition == CREATE_ALWAYS && existed) || dwCreationDisposition == TRUNCATE_EXISTING;
    if (truncate && st.st_size != 0) {
      int cut = wantWrite ? fd : file->lockFd;
      if (cut < 0 || ftruncate(cut, 0) != 0) {
        if (cut < 0) errno = EACCES;
        SetLastErrorFromErrno();
        return INVALID_HANDLE_VALUE;
      }
    }
  }
  if ((dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS) && existed)
    SetLastError(ERROR_ALREADY_EXISTS);
  else
    SetLastError(ERROR_SUCCESS);
  return plat::kernel::InsertHandle(std::move(file));
}

namespace {

enum class Access { Any, Read, Write };

// The open file behind h if it grants this access; null with the error set otherwise.
std::shared_ptr<FileObject> FileFor(HANDLE h, Access need) {
  auto file = plat::kernel::Lookup<FileObject>(h);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((need == Access::Read && !file->canRead) || (need == Access::Write && !file->canWrite)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return file;
}

// A large read of a regular file, cut into parts read side by side with pread (copying out of
// the page cache is bound by one core's memory bandwidth). Returns the bytes read and leaves
// the file position after them; returns 0 with the position unchanged when any part came up
// short, so the caller reads the plain way.
size_t ReadInParts(int fd, uint8_t* p, size_t want) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  off_t pos = lseek(fd, 0, SEEK_CUR);
  if (pos < 0 || st.st_size <= pos) return 0;
  size_t avail = std::min<size_t>(want, static_cast<size_t>(st.st_size - pos));
  size_t parts = plat::kernel::ParallelParts(avail);
  if (parts < 2) return 0;
  size_t step = (avail / parts + 4095) / 4096 * 4096;
  std::atomic<bool> whole{true};
  plat::kernel::ParallelFor(parts, [&](size_t i) {
    size_t from = i * step;
    size_t to = std::min(avail, from + step);
    while (from < to) {
      ssize_t n = pread(fd, p + from, to - from, pos + static_cast<off_t>(from));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        whole = false;
        return;
      }
      from += static_cast<size_t>(n);
    }
  });
  if (!whole || lseek(fd, pos + static_cast<off_t>(avail), SEEK_SET) < 0) return 0;
  return avail;
}

}  // namespace

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto file = FileFor(hFile, Access::Read);
  if (!file) return FALSE;
  if (!lpBuffer && nNumberOfBytesToRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* p = static_cast<uint8_t*>(lpBuffer);
  DWORD got = 0;
  if (nNumberOfBytesToRead >= (16u << 20)) got = static_cast<DWORD>(ReadInParts(file->fd, p, nNumberOfBytesToRead));
  while (got < nNumberOfBytesToRead) {
    size_t chunk = std::min<size_t>(nNumberOfBytesToRead - got, 1u << 30);
    ssize_t n = read(file->fd, p + got, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = got;
      DWORD e = plat::kernel::ErrorFromErrno(errno);
      SetLastError(e == ERROR_WRITE_FAULT ? ERROR_READ_FAULT : e);
      return FALSE;
    }
    if (n == 0) break;
    got += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = got;
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED) {
  // A file-size limit must fail the write, not end the program (checked on every write: the
  // disposition may have been reset since).
  struct sigaction old {};
  if (sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGXFSZ, SIG_IGN);
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto file = FileFor(hFile, Access::Write);
  if (!file) return FALSE;
  if (!lpBuffer && nNumberOfBytesToWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* p = static_cast<const uint8_t*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToWrite) {
    size_t chunk = std::min<size_t>(nNumberOfBytesToWrite - done, 1u << 30);
    ssize_t n = write(file->fd, p + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      if (n == 0) errno = ENOSPC;  // nothing taken: the medium is full
      SetLastErrorFromErrno();
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  auto file = FileFor(hFile, Access::Any);
  if (!file) return INVALID_FILE_SIZE;
  struct stat st {};
  if (fstat(file->fd, &st) != 0) {
    SetLastErrorFromErrno();
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);  // tells a size of 0xFFFFFFFF from a failure
  return static_cast<DWORD>(size);
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  auto file = FileFor(hFile, Access::Any);
  if (!file) return INVALID_SET_FILE_POINTER;
  int64_t dist = lpDistanceToMoveHigh
                     ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                            static_cast<uint32_t>(lDistanceToMove))
                     : static_cast<int64_t>(lDistanceToMove);
  int whence = dwMoveMethod == FILE_BEGIN ? SEEK_SET : dwMoveMethod == FILE_CURRENT ? SEEK_CUR : dwMoveMethod == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  off_t base = whence == SEEK_SET ? 0 : lseek(file->fd, 0, whence);
  if (base < 0 || (dist < 0 && base + dist < 0)) {
    SetLastError(base < 0 ? plat::kernel::ErrorFromErrno(errno) : ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  off_t pos = lseek(file->fd, base + dist, SEEK_SET);
  if (pos < 0) {
    SetLastErrorFromErrno();
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(pos);
}

BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  auto file = FileFor(hFile, Access::Write);
  if (!file) return FALSE;
  off_t pos = lseek(file->fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(file->fd, pos) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  auto file = FileFor(hFile, Access::Any);
  if (!file) return FALSE;
  if (fsync(file->fd) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  std::string path = HostPath(lpFileName);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(path.c_str()) != 0) {
    SetOpenError(errno, path);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  std::string from = HostPath(lpExistingFileName), to = HostPath(lpNewFileName);
  if (from.empty() || to.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0) {
    SetOpenError(errno, from);
    return FALSE;
  }
  // Never over an existing name.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
  int err = errno;
  if (err == EEXIST) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the no-replace form.
    struct stat other {};
    if (lstat(to.c_str(), &other) == 0) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    if (rename(from.c_str(), to.c_str()) == 0) return TRUE;
    err = errno;
  }
  if (err == EXDEV && S_ISREG(st.st_mode)) {
    // Another volume: copy, then remove the original.
    if (CopyContents(from, to, st.st_mode) && unlink(from.c_str()) == 0) return TRUE;
    err = errno;
  }
  SetOpenError(err, to);
  return FALSE;
}

BOOL WINAPI DeleteAndRenameFile(LPCWSTR lpszDestFile, LPCWSTR lpszSourceFile) {
  std::string dest = HostPath(lpszDestFile), source = HostPath(lpszSourceFile);
  if (dest.empty() || source.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct stat sst {};
  if (stat(source.c_str(), &sst) != 0) {
    SetOpenError(errno, source);
    return FALSE;
  }
  // A link is kept: its target is what gets replaced.
  char resolved[PATH_MAX];
  if (!realpath(dest.c_str(), resolved)) {
    SetOpenError(errno, dest);
    return FALSE;
  }
  std::string target = resolved;
  struct stat dst {};
  if (stat(target.c_str(), &dst) != 0) {
    SetOpenError(errno, target);
    return FALSE;
  }
  if (!S_ISREG(dst.st_mode) || !S_ISREG(sst.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The replacement takes the old file's permissions (and owner, where allowed), set through
  // its descriptor: a name swapped for a link meanwhile must not pass them on to another file.
  int src = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat opened {};
  if (src < 0 || fstat(src, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != sst.st_ino ||
      opened.st_dev != sst.st_dev) {
    if (src >= 0) close(src);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if ((sst.st_uid != dst.st_uid || sst.st_gid != dst.st_gid) && fchown(src, dst.st_uid, dst.st_gid) != 0) {
  }
  if (fchmod(src, dst.st_mode & 07777) != 0) {
    SetLastErrorFromErrno();
    close(src);
    return FALSE;
  }
  // A file somebody holds with share mode 0 is not replaced under them; the lock is held over
  // the rename.
  int held = open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  bool lockedOut = held >= 0 ? !LockFile(held, F_WRLCK) : false;
  if (held < 0) {
    held = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    lockedOut = held >= 0 && !LockFile(held, F_RDLCK);
  }
  if (lockedOut) {
    close(held);
    close(src);
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  // The new content reaches the disk before its name does.
  fsync(src);
  close(src);
  bool ok = rename(source.c_str(), target.c_str()) == 0;
  int err = errno;
  if (held >= 0) close(held);
  if (!ok) {
    SetLastError(err == EXDEV ? ERROR_NOT_SAME_DEVICE : plat::kernel::ErrorFromErrno(err));
    return FALSE;
  }
  SyncFolderOf(target);
  return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  std::string path = HostPath(lpFileName);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    SetOpenError(errno, path);
    return INVALID_FILE_ATTRIBUTES;
  }
  auto slash = path.find_last_of('/');
  return AttributesOf(st, slash == std::string::npos ? path : path.substr(slash + 1), path);
}

HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!lpFileName || !*lpFileName || !lpFindFileData) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string query = lpFileName;
  for (auto& c : query)
    if (c == u'/') c = u'\\';
  auto sep = query.find_last_of(u'\\');
  std::u16string folder = sep == std::u16string::npos ? u"" : query.substr(0, sep + 1);
  std::u16string pattern = sep == std::u16string::npos ? query : query.substr(sep + 1);
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string dirPath = folder.empty() ? plat::paths::MakeAbsolute(".") : plat::paths::ToHost(folder);
  DIR* dir = opendir(dirPath.c_str());
  if (!dir) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : plat::kernel::ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_shared<FindObject>();
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::u16string wname = plat::utf::PathToUtf16(name);
    if (name.find('\\') != std::string::npos) continue;  // no device name stands for it
    if (wname.size() >= MAX_PATH || !WildMatch(pattern, wname)) continue;
    std::string full = dirPath + (dirPath.back() == '/' ? "" : "/") + name;
    struct stat st {};
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
    WIN32_FIND_DATAW fd {};
    fd.dwFileAttributes = AttributesOf(st, name, full);
    fd.ftCreationTime = ToFileTime(st.st_ctim);
    fd.ftLastAccessTime = ToFileTime(st.st_atim);
    fd.ftLastWriteTime = ToFileTime(st.st_mtim);
    fd.nFileSizeHigh = S_ISDIR(st.st_mode) ? 0 : static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    fd.nFileSizeLow = S_ISDIR(st.st_mode) ? 0 : static_cast<DWORD>(st.st_size);
    std::memcpy(fd.cFileName, wname.data(), wname.size() * sizeof(WCHAR));
    search->matches.push_back(fd);
  }
  closedir(dir);
  if (search->matches.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::sort(search->matches.begin(), search->matches.end(), [](const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
    return _wcsicmp(a.cFileName, b.cFileName) < 0;
  });
  *lpFindFileData = search->matches[0];
  search->next = 1;
  return plat::kernel::InsertHandle(std::move(search));
}

BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  auto search = plat::kernel::Lookup<FindObject>(hFindFile);
  if (!search || !lpFindFileData) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (search->next >= search->matches.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lpFindFileData = search->matches[search->next++];
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
  if (!plat::kernel::Lookup<FindObject>(hFindFile) || !plat::kernel::CloseKernelHandle(hFindFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION info) {
  auto file = FileFor(hFile, Access::Any);
  if (!file) return FALSE;
  struct stat st {};
  if (!info || fstat(file->fd, &st) != 0) {
    if (info) SetLastErrorFromErrno();
    else SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *info = BY_HANDLE_FILE_INFORMATION{};
  info->dwFileAttributes = AttributesOf(st, "", "");
  info->ftCreationTime = ToFileTime(st.st_ctim);
  info->ftLastAccessTime = ToFileTime(st.st_atim);
  info->ftLastWriteTime = ToFileTime(st.st_mtim);
  info->dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev ^ (static_cast<uint64_t>(st.st_dev) >> 32));
  info->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
  info->nFileSizeLow = static_cast<DWORD>(st.st_size);
  info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  info->nFileIndexHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_ino) >> 32);
  info->nFileIndexLow = static_cast<DWORD>(st.st_ino);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// --- replacing a file's content ---

namespace {

constexpr const char* kTempPrefix = ".quillet-save-";

// A replacement in progress. Written in a new file beside the target (fd) that takes the
// target's name at the commit, or in the target itself (inPlace). dirFd is the target's real
// folder; lockFd, when set, is the target, locked for the whole save.
struct ReplacementObject : FileObject {
  int dirFd = -1;
  std::string name;      // the target's name in dirFd
  std::string tempName;  // the new file's name in dirFd; empty once it is gone or in place
  bool inPlace = false;
  bool exists = false;   // the target existed when the save began
  bool committed = false;
  uint64_t reserved = 0;
  ~ReplacementObject() override {
    if (!committed && !tempName.empty()) RemoveTemp();
    if (dirFd >= 0) close(dirFd);
  }
  // Removes the new file by name only while the name still holds it.
  void RemoveTemp() {
    struct stat mine {}, named {};
    if (fstat(fd, &mine) == 0 && fstatat(dirFd, tempName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
      unlinkat(dirFd, tempName.c_str(), 0);
    tempName.clear();
  }
};

std::string FolderPart(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// The real folder and name of the file that path finally names, links followed; for a name
// with nothing behind it yet, the name itself.
bool ResolveTarget(const std::string& path, std::string& folder, std::string& name) {
  std::string cur = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (lstat(cur.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      break;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (hops >= 40) {
      errno = ELOOP;
      return false;
    }
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = readlink(cur.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return false;
    std::string link(buf.data(), static_cast<size_t>(n));
    cur = link.empty() || link[0] == '/' ? link : FolderPart(cur) + "/" + link;
  }
  auto slash = cur.find_last_of('/');
  name = slash == std::string::npos ? cur : cur.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    errno = EISDIR;
    return false;
  }
  char real[PATH_MAX];
  if (!realpath(FolderPart(cur).c_str(), real)) return false;
  folder = real;
  return true;
}

// New files of saves that no process holds any more: ours by name, owner and a lock nobody has.
void RemoveStaleTemps(int dirFd) {
  int scan = dup(dirFd);
  if (scan < 0) return;
  DIR* dir = fdopendir(scan);
  if (!dir) {
    close(scan);
    return;
  }
  rewinddir(dir);
  size_t prefix = strlen(kTempPrefix);
  while (dirent* e = readdir(dir)) {
    if (strncmp(e->d_name, kTempPrefix, prefix) != 0) continue;
    struct stat st {};
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
      continue;
    int fd = openat(dirFd, e->d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat opened {};
    // Its saver's lock went with its process.
    if (fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && LockFile(fd, F_WRLCK))
      unlinkat(dirFd, e->d_name, 0);
    close(fd);
  }
  closedir(dir);
}

// A new, empty file in dirFd, only ever ours: exclusive, no link followed, 0600, locked while
// we hold it. Its name carries our process.
int CreateTemp(int dirFd, std::string& tempName) {
  static unsigned counter = 0;
  for (int tries = 0; tries < 64; ++tries) {
    tempName = kTempPrefix + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".tmp";
    int fd = openat(dirFd, tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    struct stat mine {}, named {};
    // Another saver's clean-up may have taken it before the lock: take another name.
    if (LockFile(fd, F_WRLCK) && fstat(fd, &mine) == 0 &&
        fstatat(dirFd, tempName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && mine.st_ino == named.st_ino &&
        mine.st_dev == named.st_dev)
      return fd;
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

mode_t CurrentUmask() {
  mode_t m = umask(022);
  umask(m);
  return m;
}

std::atomic<uint64_t> g_lastReserved{0}, g_lastWritten{0};
std::atomic<bool> g_reservationUnsupported{false};

// Space for the whole new content, before the first byte of it is written.
bool Reserve(int fd, uint64_t bytes) {
  if (bytes == 0) return true;
  struct rlimit lim {};
  if ((getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && bytes > lim.rlim_cur) ||
      bytes > static_cast<uint64_t>(INT64_MAX)) {
    errno = EFBIG;
    return false;
  }
  if (g_reservationUnsupported) return true;
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return true;
  // A file system that cannot reserve: the writes will tell.
  return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
}

}  // namespace

HANDLE WINAPI CreateReplacementFileW(LPCWSTR lpFileName, ULONGLONG cbReserve) {
  struct sigaction old {};
  if (sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGXFSZ, SIG_IGN);
  std::string path = HostPath(lpFileName);
  if (path.empty()) {
    if (!lpFileName || !*lpFileName) SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto fail = [&](int err) {
    SetOpenError(err, path);
    return INVALID_HANDLE_VALUE;
  };
  std::string folder, name;
  if (!ResolveTarget(path, folder, name)) return fail(errno);
  auto r = std::make_shared<ReplacementObject>();
  r->canWrite = true;
  r->name = name;
  r->dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (r->dirFd < 0) return fail(errno);

  // The target: a regular file, looked at before it is opened and again once it is.
  struct stat st {};
  int target = -1;
  if (fstatat(r->dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) return fail(EACCES);
    target = openat(r->dirFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (target < 0) return fail(errno == ENXIO || errno == ELOOP ? EACCES : errno);
    r->lockFd = target;
    struct stat opened {};
    if (fstat(target, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino ||
        opened.st_dev != st.st_dev)
      return fail(EACCES);
    st = opened;
    fcntl(target, F_SETFL, fcntl(target, F_GETFL) & ~O_NONBLOCK);
    // Share mode 0: a file somebody holds is not written under them.
    if (!LockFile(target, F_WRLCK)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    r->exists = true;
  } else if (errno != ENOENT) {
    return fail(errno);
  }

  RemoveStaleTemps(r->dirFd);
  int temp = CreateTemp(r->dirFd, r->tempName);
  if (temp < 0) {
    r->tempName.clear();
    if (!r->exists) return fail(errno);
    r->inPlace = true;  // a folder we cannot write: the file itself can still be
  } else {
    r->fd = temp;
    bool keep = true;
    if (r->exists) {
      // A new file would change what the user has: split hard links, lose an owner we
      // cannot give it, sit on another file system than a file mounted over the name.
      struct stat t {};
      keep = st.st_nlink == 1 && fstat(temp, &t) == 0 && t.st_dev == st.st_dev;
      if (keep && (t.st_uid != st.st_uid || t.st_gid != st.st_gid)) keep = fchown(temp, st.st_uid, st.st_gid) == 0;
      if (keep) keep = fchmod(temp, st.st_mode & 07777) == 0;
      if (keep) keep = fstat(temp, &t) == 0 && t.st_uid == st.st_uid && t.st_gid == st.st_gid &&
                       (t.st_mode & 07777) == (st.st_mode & 07777);
    } else if (fchmod(temp, 0666 & ~CurrentUmask()) != 0) {
      return fail(errno);
    }
    if (!keep) {
      r->RemoveTemp();
      close(temp);
      r->fd = -1;
      r->inPlace = true;
    }
  }
  if (r->inPlace) {
    r->fd = r->lockFd;
    r->lockFd = -1;
  }
  if (!Reserve(r->fd, cbReserve)) {
    SetLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  r->reserved = cbReserve;
  SetLastError(ERROR_SUCCESS);
  return plat::kernel::InsertHandle(std::move(r));
}

BOOL WINAPI CommitReplacementFile(HANDLE hFile) {
  auto r = plat::kernel::Lookup<ReplacementObject>(hFile);
  if (!r || r->committed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  off_t length = lseek(r->fd, 0, SEEK_CUR);
  if (length < 0 || ftruncate(r->fd, length) != 0 || fsync(r->fd) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  if (!r->inPlace) {
    // Only our own file takes the name: one swapped in for it meanwhile is left where it is.
    struct stat ours {}, named {};
    if (fstat(r->fd, &ours) != 0 || fstatat(r->dirFd, r->tempName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        ours.st_ino != named.st_ino || ours.st_dev != named.st_dev) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    int moved = r->exists ? renameat(r->dirFd, r->tempName.c_str(), r->dirFd, r->name.c_str())
                          : renameat2(r->dirFd, r->tempName.c_str(), r->dirFd, r->name.c_str(), RENAME_NOREPLACE);
    if (moved != 0) {
      SetLastErrorFromErrno();
      return FALSE;
    }
    r->tempName.clear();
    // Whatever the name holds now must be what we wrote.
    struct stat mine {};
    if (fstat(r->fd, &mine) != 0 || fstatat(r->dirFd, r->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        mine.st_ino != named.st_ino || mine.st_dev != named.st_dev) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (fsync(r->dirFd) != 0 && errno != EINVAL) {
      SetLastErrorFromErrno();
      return FALSE;
    }
  }
  r->committed = true;
  g_lastReserved = r->reserved;
  g_lastWritten = static_cast<uint64_t>(length);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

bool plat::kernel::SetReservationUnsupported(bool unsupported) { return g_reservationUnsupported.exchange(unsupported); }

plat::kernel::ReplacementRecord plat::kernel::LastCommittedReplacement() {
  return {g_lastReserved.load(), g_lastWritten.load()};
}
