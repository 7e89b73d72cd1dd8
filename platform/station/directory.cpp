// Station directory checks, socket names and the peer credential check.
#include "station/directory.h"

#include <dirent.h>
#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace plat::station {

// Guards the directory where a user's processes meet through sockets named after their pids.
// PrepareDir runs CheckDir first, builds only what is missing, then runs CheckDir again, so its
// answer describes what is really on disk. SocketPath and ListSocketPids share one naming scheme
// and must change together. PeerAllowed applies the same-user rule to a connected socket.
DirState CheckDir(const std::string& path, uid_t uid) {
  if (path.empty()) return DirState::Error;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? DirState::Missing : DirState::Error;
  if (!S_ISDIR(st.st_mode)) return DirState::NotDirectory;
  if (st.st_uid != uid) return DirState::WrongOwner;
  if ((st.st_mode & 07777) != 0700) return DirState::WrongMode;
  return DirState::Ok;
}

namespace {

// A parent we did not make must not let others replace what lies in it: owned by us or
// root, and not writable by others unless sticky (as /tmp).
bool SafeParent(const std::string& path, uid_t uid) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != uid && st.st_uid != 0) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) return false;
  return true;
}

// Works from the leaf up: a missing parent is made first by recursion, while one that exists must
// pass SafeParent. For /tmp/a/b with only /tmp present, /tmp is judged, then a and b are made.
bool MakeDirs(const std::string& path, uid_t uid) {
  size_t slash = path.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat st {};
  if (lstat(parent.c_str(), &st) != 0) {
    if (errno != ENOENT || !MakeDirs(parent, uid)) return false;
  } else if (!SafeParent(parent, uid)) {
    return false;
  }
  // Another process may create the directory first, so EEXIST counts as success; PrepareDir's
  // closing CheckDir judges the final directory.
  if (mkdir(path.c_str(), 0700) != 0) return errno == EEXIST;
  // The umask may have taken bits away; the mode must be exactly 0700.
  return chmod(path.c_str(), 0700) == 0;
}

}  // namespace

DirState PrepareDir(const std::string& path, uid_t uid) {
  DirState s = CheckDir(path, uid);
  if (s != DirState::Missing) return s;
  if (path.empty() || path[0] != '/') return DirState::Error;
  if (!MakeDirs(path, uid)) return DirState::Error;
  return CheckDir(path, uid);
}

std::string SocketPath(const std::string& dir, pid_t pid) {
  std::string p = dir + "/" + std::to_string(pid) + ".sock";
  // Equality is refused too, because the terminating zero needs a place in sun_path.
  if (p.size() >= sizeof(sockaddr_un{}.sun_path)) return {};
  return p;
}

std::vector<pid_t> ListSocketPids(const std::string& dir) {
  std::vector<pid_t> pids;
  DIR* d = opendir(dir.c_str());
  if (!d) return pids;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // Five characters are the suffix, which leaves one to ten digits.
    if (name.size() <= 5 || name.size() > 15 || name.compare(name.size() - 5, 5, ".sock") != 0) continue;
    std::string digits = name.substr(0, name.size() - 5);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    // SocketPath never writes a leading zero, so such a name is not one of its own.
    if (digits[0] == '0') continue;
    long v = std::strtol(digits.c_str(), nullptr, 10);
    // Ten digits can reach 9999999999, more than a 32-bit pid holds.
    if (v <= 0 || v > 0x7FFFFFFF) continue;
    pids.push_back(static_cast<pid_t>(v));
  }
  closedir(d);
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool CredentialAllowed(uid_t peer, uid_t self) { return peer == self; }

bool PeerAllowed(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) return false;
  return CredentialAllowed(cred.uid, geteuid());
}

}  // namespace plat::station
