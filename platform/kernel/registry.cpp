// The registry calls over one store file: every read takes the file as it is now; every write
// re-reads it, applies its change and replaces the file atomically, one writer at a time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "kernel/errors.h"
#include "kernel/handles.h"
#include "kernel/registry_store.h"
#include "kernel/settings.h"

namespace {

using plat::registry::Key;
using plat::registry::Store;
using plat::registry::Value;

constexpr DWORD kMaxValueBytes = 16u << 20;

// An open key: its full path and the access it was opened with.
struct KeyObject : plat::kernel::KernelObject {
  std::u16string path;
  REGSAM access = 0;
};

const char16_t* RootName(HKEY h) {
  if (h == HKEY_CLASSES_ROOT) return u"HKEY_CLASSES_ROOT";
  if (h == HKEY_CURRENT_USER) return u"HKEY_CURRENT_USER";
  if (h == HKEY_LOCAL_MACHINE) return u"HKEY_LOCAL_MACHINE";
  if (h == HKEY_USERS) return u"HKEY_USERS";
  return nullptr;
}

// The path of an open or predefined key; false for a handle that is neither.
bool KeyPath(HKEY h, std::u16string& path, REGSAM& access) {
  if (const char16_t* root = RootName(h)) {
    path = root;
    access = KEY_ALL_ACCESS;
    return true;
  }
  auto k = plat::kernel::Lookup<KeyObject>(reinterpret_cast<HANDLE>(h));
  if (!k) return false;
  path = k->path;
  access = k->access;
  return true;
}

bool IsRootPath(const std::u16string& p) { return p.find(u'\\') == std::u16string::npos; }

// Joins a sub-key to its parent: separators trimmed and collapsed. False when the name is unusable.
bool Join(const std::u16string& parent, LPCWSTR sub, std::u16string& out) {
  out = parent;
  if (!sub) return true;
  std::u16string seg;
  auto flush = [&] {
    if (!seg.empty()) {
      out += u'\\';
      out += seg;
      seg.clear();
    }
  };
  size_t n = 0;
  for (const WCHAR* p = sub; *p; ++p) {
    if (++n > 4096) return false;
    if (*p == u'\\') flush();
    else seg += *p;
  }
  flush();
  return true;
}

std::u16string ValueName(LPCWSTR name) { return name ? std::u16string(name) : std::u16string(); }

std::string StorePath() { return plat::settings::RegistryPath(); }

enum class ReadResult { kStore, kMissing, kDamaged, kUnreadable };

// Reads the store file. A missing, damaged or unreadable file gives an empty store.
ReadResult ReadStore(Store& store) {
  store.keys.clear();
  // Never blocks: a FIFO or a device in the store's place opens at once and is refused below.
  int fd = open(StorePath().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::kMissing : ReadResult::kUnreadable;
  std::vector<uint8_t> bytes;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (64 << 20);
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // A file that changed under us is read again by the next call; this one sees what it got.
    bytes.resize(got);
  }
  close(fd);
  if (!ok) return ReadResult::kUnreadable;
  if (bytes.empty()) return ReadResult::kMissing;
  return plat::registry::ParseStore(bytes, store) ? ReadResult::kStore : ReadResult::kDamaged;
}

bool MakeFolders(const std::string& file) {
  for (size_t pos = 1; (pos = file.find('/', pos)) != std::string::npos; ++pos) {
    std::string dir = file.substr(0, pos);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool WriteAll(int fd, const std::vector<uint8_t>& b) {
  size_t done = 0;
  while (done < b.size()) {
    ssize_t n = write(fd, b.data() + done, b.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writers take turns on a lock file beside the store, so no change is lost between a writer's
// read and its rename. A holder that hangs is waited for two seconds at most.
class WriterTurn {
 public:
  WriterTurn() {
    std::string path = StorePath() + ".lock";
    MakeFolders(path);
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd_ < 0) return;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    for (int i = 0; i < 400; ++i) {
      if (fcntl(fd_, F_OFD_SETLK, &fl) == 0) return;
      if (errno != EAGAIN && errno != EACCES) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~WriterTurn() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_ = -1;
};

// Writes the store: a temporary file in the same folder, synced, renamed over the store.
LONG ReplaceStore(const Store& store) {
  std::string path = StorePath();
  if (!MakeFolders(path)) return static_cast<LONG>(plat::kernel::ErrorFromErrno(errno));
  std::vector<uint8_t> bytes = plat::registry::SerializeStore(store);
  std::mt19937_64 rng(std::random_device{}() ^ static_cast<uint64_t>(getpid()));
  std::string tmp;
  int fd = -1;
  for (int i = 0; i < 16 && fd < 0; ++i) {
    tmp = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(rng() & 0xFFFFFF);
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return static_cast<LONG>(plat::kernel::ErrorFromErrno(errno));
  bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    DWORD e = plat::kernel::ErrorFromErrno(err);
    return static_cast<LONG>(e ? e : ERROR_WRITE_FAULT);
  }
  std::string dir = path.substr(0, path.find_last_of('/') == 0 ? 1 : path.find_last_of('/'));
  int dfd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return ERROR_SUCCESS;
}

// Read, change, replace. change returns an error code; ERROR_SUCCESS with changed=false skips
// the write. A store that exists but cannot be read is never replaced.
template <class F>
LONG Modify(F change) {
  WriterTurn turn;
  Store store;
  ReadResult r = ReadStore(store);
  if (r == ReadResult::kUnreadable) return ERROR_ACCESS_DENIED;
  bool changed = false;
  LONG rc = change(store, changed);
  if (rc != ERROR_SUCCESS || !changed) return rc;
  if (r == ReadResult::kDamaged) {
    // Keep the damaged file for inspection (a second name for it) before a new store takes its place.
    std::string path = StorePath(), keep = path + ".damaged";
    unlink(keep.c_str());
    if (link(path.c_str(), keep.c_str()) != 0) {
    }
  }
  return ReplaceStore(store);
}

HKEY OpenHandle(const std::u16string& path, REGSAM access) {
  auto k = std::make_shared<KeyObject>();
  k->path = path;
  k->access = access;
  return reinterpret_cast<HKEY>(plat::kernel::InsertHandle(std::move(k)));
}

}  // namespace

LONG WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::u16string parent, path;
  REGSAM parentAccess;
  if (!KeyPath(hKey, parent, parentAccess)) return ERROR_INVALID_HANDLE;
  if (!Join(parent, lpSubKey, path)) return ERROR_INVALID_PARAMETER;
  if (!IsRootPath(path)) {
    Store store;
    ReadStore(store);
    if (!store.FindKey(path)) return ERROR_FILE_NOT_FOUND;
  }
  *phkResult = OpenHandle(path, samDesired);
  return ERROR_SUCCESS;
}

LONG WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                            LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::u16string parent, path;
  REGSAM parentAccess;
  if (!KeyPath(hKey, parent, parentAccess)) return ERROR_INVALID_HANDLE;
  if (!Join(parent, lpSubKey, path)) return ERROR_INVALID_PARAMETER;
  bool created = false;
  if (!IsRootPath(path)) {
    LONG rc = Modify([&](Store& s, bool& changed) {
      created = s.CreateKey(path);
      changed = created || !s.FindKey(path);
      return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
  }
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *phkResult = OpenHandle(path, samDesired);
  return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
  std::u16string path;
  REGSAM access;
  if (!KeyPath(hKey, path, access)) return ERROR_INVALID_HANDLE;
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  Store store;
  ReadStore(store);
  Key* key = store.FindKey(path);
  Value* v = key ? Store::FindValue(*key, ValueName(lpValueName)) : nullptr;
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (lpType) *lpType = v->type;
  DWORD size = static_cast<DWORD>(v->data.size());
  if (!lpData) {
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
  }
  if (*lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  if (size) std::memcpy(lpData, v->data.data(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

LONG WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  std::u16string path;
  REGSAM access;
  if (!KeyPath(hKey, path, access)) return ERROR_INVALID_HANDLE;
  if (IsRootPath(path)) return ERROR_ACCESS_DENIED;
  if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  if (cbData > kMaxValueBytes) return ERROR_NOT_ENOUGH_MEMORY;
  Value nv;
  nv.name = ValueName(lpValueName);
  nv.type = dwType;
  if (cbData) nv.data.assign(lpData, lpData + cbData);
  return Modify([&](Store& s, bool& changed) {
    // A key removed by another instance meanwhile comes back with the value: the last write wins.
    s.CreateKey(path);
    Key* k = s.FindKey(path);
    if (Value* v = Store::FindValue(*k, nv.name)) {
      v->type = nv.type;
      v->data = nv.data;
    } else {
      k->values.push_back(nv);
    }
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  std::u16string path;
  REGSAM access;
  if (!KeyPath(hKey, path, access)) return ERROR_INVALID_HANDLE;
  if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::u16string name = ValueName(lpValueName);
  return Modify([&](Store& s, bool& changed) -> LONG {
    Key* k = s.FindKey(path);
    if (!k) return ERROR_FILE_NOT_FOUND;
    for (auto it = k->values.begin(); it != k->values.end(); ++it) {
      if (plat::registry::SameName(it->name, name)) {
        k->values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

LONG WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  std::u16string parent, path;
  REGSAM access;
  if (!KeyPath(hKey, parent, access)) return ERROR_INVALID_HANDLE;
  if (!lpSubKey || !*lpSubKey) return ERROR_INVALID_PARAMETER;
  if (!Join(parent, lpSubKey, path)) return ERROR_INVALID_PARAMETER;
  if (IsRootPath(path)) return ERROR_ACCESS_DENIED;
  // As on the device, the key goes with everything below it.
  return Modify([&](Store& s, bool& changed) -> LONG {
    if (!s.DeleteKey(path)) return ERROR_FILE_NOT_FOUND;
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG WINAPI RegCloseKey(HKEY hKey) {
  if (RootName(hKey)) return ERROR_SUCCESS;
  if (!plat::kernel::Lookup<KeyObject>(reinterpret_cast<HANDLE>(hKey))) return ERROR_INVALID_HANDLE;
  plat::kernel::CloseKernelHandle(reinterpret_cast<HANDLE>(hKey));
  return ERROR_SUCCESS;
}
