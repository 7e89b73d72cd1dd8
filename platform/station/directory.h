// The station directory and its sockets: where peers meet, and who may be a peer.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace plat::station {

enum class DirState {
  Ok,
  Missing,
  NotDirectory,  // a file or a symbolic link
  WrongOwner,
  WrongMode,     // anything but exactly 0700
  Error,
};

// lstat-based: owned by uid, a real directory, mode exactly 0700.
DirState CheckDir(const std::string& path, uid_t uid);
// Creates the directory (and missing parents, all 0700) when absent, then checks it.
DirState PrepareDir(const std::string& path, uid_t uid);

// <dir>/<pid>.sock; empty when it would not fit a socket address.
std::string SocketPath(const std::string& dir, pid_t pid);
// Pids of the sockets in dir (names "<digits>.sock"), ascending.
std::vector<pid_t> ListSocketPids(const std::string& dir);

// Only the same user is served.
bool CredentialAllowed(uid_t peer, uid_t self);
// SO_PEERCRED of a connected Unix socket checked against our effective uid.
bool PeerAllowed(int fd);

}  // namespace plat::station
