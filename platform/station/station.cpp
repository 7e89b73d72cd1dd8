// Windows across processes: this process's socket in the station directory, the requests it
// serves, and the requests it makes of the others. One connection per request: the
// requester writes one frame and waits (through the process's one loop, so it keeps serving)
// for one reply frame.
#include "station/station.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "kernel/loop.h"
#include "kernel/settings.h"
#include "station/directory.h"
#include "station/frame.h"
#include "station/marshal.h"
#include "user/handles.h"

namespace plat::station {
namespace {

using wire::Kind;
using wire::Message;

constexpr int kLivenessMs = 200;       // how often a waiting sender checks that its peer lives
constexpr uint32_t kQueryMs = 3000;    // lists and look-ups: a peer that does not answer is left out
constexpr uint32_t kControlMs = 5000;  // posts and activation: acknowledged at once by a live peer
// Serving peers. A peer gets kIdleMs to send the next byte of its request and kDrainMs to take
// the next byte of its reply; the rest are bounds on what peers can make us hold.
constexpr uint64_t kIdleMs = 5000;
constexpr uint64_t kDrainMs = 5000;
constexpr long kSweepMs = 500;
constexpr size_t kMaxConnections = 256;                    // reading or writing at once
constexpr size_t kSmallFrame = 64 << 10;                   // requests this size are always taken
constexpr size_t kUnfinishedBudget = 2 * wire::kMaxFrame;  // larger unfinished requests, in all
constexpr size_t kQueuedBudget = 2 * wire::kMaxFrame;      // replies not yet taken, in all
constexpr size_t kReadPerWake = 1 << 20;

struct Conn;

// Invariant: started == (listenFd >= 0); while started, sockPath is <dir>/<owner>.sock and
// exists (unless someone removed it behind our back).
struct State {
  bool started = false;
  pid_t owner = 0;  // the process that started; a forked child starts afresh
  std::string dir;
  std::string sockPath;
  int listenFd = -1;
  uint32_t nextId = 1;  // never 0
  int sweepFd = -1;     // timerfd, ticking while sweeping
  bool sweeping = false;
  // Connections reading or writing, by descriptor (at most kMaxConnections); those being
  // handled are not here. unfinished and queued are what their charged and unsent bytes add to.
  std::map<int, std::shared_ptr<Conn>> conns;
  size_t unfinished = 0;
  size_t queued = 0;
};
State& S() {
  static State s;
  return s;
}

uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

bool ProcessGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

HWND ToHwnd(uint64_t v) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(v)); }
uint64_t FromHwnd(HWND h) { return reinterpret_cast<uint64_t>(h); }

wire::Window ToWire(const user::WindowInfo& w) {
  wire::Window r;
  r.hwnd = FromHwnd(w.hwnd);
  r.parent = FromHwnd(w.parent);
  r.owner = FromHwnd(w.owner);
  r.id = w.id;
  r.visible = w.visible;
  r.stamp = w.activationStamp;
  r.className = w.className;
  r.text = w.text;
  return r;
}

user::WindowInfo FromWire(const wire::Window& w) {
  user::WindowInfo r;
  r.hwnd = ToHwnd(w.hwnd);
  r.parent = ToHwnd(w.parent);
  r.owner = ToHwnd(w.owner);
  r.id = w.id;
  r.visible = w.visible;
  r.activationStamp = w.stamp;
  r.className = w.className;
  r.text = w.text;
  return r;
}

// ---------------------------------------------------------------------------------------
// Serving: requests from the other processes, answered on the connection they came on.

bool Mine(uint64_t hwnd) { return handles::Pid(ToHwnd(hwnd)) == static_cast<uint32_t>(getpid()); }

bool LocalExists(uint64_t hwnd, user::WindowInfo* info = nullptr) {
  if (!Mine(hwnd)) return false;
  user::WindowInfo tmp;
  return user::LocalInfo(ToHwnd(hwnd), info ? *info : tmp);
}

// Returns false when req is not a request (no reply is given then).
bool Handle(const Message& req, Message& reply) {
  reply = Message{};
  reply.id = req.id;
  switch (req.kind) {
    case Kind::ListReq: {
      reply.kind = Kind::ListReply;
      std::vector<user::WindowInfo> tops = user::LocalTopLevels();
      // Owned windows stay above their owner, so activating one (a dialog, the menu bar)
      // raises the owner too: its place among other processes' windows is the latest
      // activation of itself or of anything it owns.
      for (size_t pass = 0; pass < tops.size(); ++pass) {
        bool changed = false;
        for (const user::WindowInfo& owned : tops) {
          if (!owned.owner) continue;
          for (user::WindowInfo& owner : tops)
            if (owner.hwnd == owned.owner && owner.activationStamp < owned.activationStamp) {
              owner.activationStamp = owned.activationStamp;
              changed = true;
            }
        }
        if (!changed) break;
      }
      for (const user::WindowInfo& w : tops) reply.windows.push_back(ToWire(w));
      return true;
    }
    case Kind::InfoReq: {
      reply.kind = Kind::InfoReply;
      user::WindowInfo info;
      if (LocalExists(req.hwnd, &info)) {
        reply.flag = true;
        reply.windows.push_back(ToWire(info));
      }
      return true;
    }
    case Kind::ChildrenReq:
      reply.kind = Kind::ChildrenReply;
      if (LocalExists(req.hwnd))
        for (HWND h : user::LocalChildren(ToHwnd(req.hwnd))) reply.handles.push_back(FromHwnd(h));
      return true;
    case Kind::IsWindowReq:
      reply.kind = Kind::BoolReply;
      reply.flag = LocalExists(req.hwnd);
      return true;
    case Kind::SendReq:
      if (!LocalExists(req.hwnd)) {
        reply.kind = Kind::SendReply;
        return true;
      }
      reply = ServeSend(req, [](HWND h, UINT m, WPARAM w, LPARAM l) { return user::DeliverSent(h, m, w, l); });
      return true;
    case Kind::PostReq:
      reply.kind = Kind::BoolReply;
      if (LocalExists(req.hwnd) && Postable(req.msg, static_cast<LPARAM>(req.lParam)) &&
          !WindowManagerOnly(req.msg)) {
        user::DeliverPosted(ToHwnd(req.hwnd), req.msg, static_cast<WPARAM>(req.wParam),
                            static_cast<LPARAM>(req.lParam));
        reply.flag = true;
      }
      return true;
    case Kind::ForegroundReq:
      reply.kind = Kind::BoolReply;
      if (LocalExists(req.hwnd)) {
        user::ActivateFromOutside(ToHwnd(req.hwnd), req.flag);
        reply.flag = true;
      }
      return true;
    default:
      return false;
  }
}

// A connection from a peer: its one request is read, handled, and its reply written as the
// peer takes it. While reading or writing it waits on the peer, so it is bounded in time and
// memory and may be dropped; while handling it waits only on us.
enum class Phase { Reading, Handling, Writing };
struct Conn {
  int fd = -1;
  Phase phase = Phase::Reading;
  std::vector<uint8_t> in;   // the request, until it is whole
  size_t charged = 0;        // bytes of S().unfinished held for it
  std::vector<uint8_t> out;  // the reply
  size_t sent = 0;           // of out
  uint64_t lastProgress = 0;
};

void ArmSweep();

void Drop(const std::shared_ptr<Conn>& c) {
  State& s = S();
  if (c->fd < 0) return;
  loop::Unwatch(c->fd);
  close(c->fd);
  s.conns.erase(c->fd);
  c->fd = -1;
  s.unfinished -= c->charged;
  c->charged = 0;
  if (c->phase == Phase::Writing) s.queued -= c->out.size() - c->sent;
  c->in = {};
  c->out = {};
}

// The connection waiting on its peer longest (reading or writing), other than keep.
std::shared_ptr<Conn> Stalest(const Conn* keep, bool writersOnly) {
  std::shared_ptr<Conn> worst;
  for (auto& [fd, c] : S().conns) {
    if (c.get() == keep || c->phase == Phase::Handling) continue;
    if (writersOnly && c->phase != Phase::Writing) continue;
    if (!worst || c->lastProgress < worst->lastProgress) worst = c;
  }
  return worst;
}

void OnWritable(const std::shared_ptr<Conn>& c) {
  State& s = S();
  while (c->sent < c->out.size()) {
    ssize_t n = send(c->fd, c->out.data() + c->sent, c->out.size() - c->sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c->sent += static_cast<size_t>(n);
      s.queued -= static_cast<size_t>(n);
      c->lastProgress = NowMs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the peer has not read yet
    break;  // gone
  }
  Drop(c);  // all written (the peer reads it to the end after we close), or the peer is gone
}

// Queues the reply and writes what the socket takes now; the rest goes as the peer reads.
void Reply(const std::shared_ptr<Conn>& c, std::vector<uint8_t> bytes) {
  State& s = S();
  if (!s.started || c->fd < 0) {  // stopped while it was handled
    Drop(c);
    return;
  }
  c->phase = Phase::Writing;
  c->out = std::move(bytes);
  c->sent = 0;
  c->lastProgress = NowMs();
  s.queued += c->out.size();
  s.conns[c->fd] = c;
  // Replies peers do not take are held up to a bound: the longest-waiting make room.
  while (s.queued > kQueuedBudget) {
    std::shared_ptr<Conn> victim = Stalest(c.get(), true);
    if (!victim) break;
    Drop(victim);
  }
  loop::Watch(c->fd, POLLOUT, [c](short) { OnWritable(c); });
  OnWritable(c);
  ArmSweep();
}

void Serve(const std::shared_ptr<Conn>& c, const Message& req) {
  // Handling may wait in the loop (a modal box, a send of our own): the connection is left
  // alone meanwhile, neither read nor timed.
  State& s = S();
  c->phase = Phase::Handling;
  loop::Unwatch(c->fd);
  s.conns.erase(c->fd);
  s.unfinished -= c->charged;
  c->charged = 0;
  c->in = {};
  Message reply;
  if (!Handle(req, reply)) {
    Drop(c);
    return;
  }
  std::vector<uint8_t> bytes = wire::Encode(reply);
  if (bytes.empty()) {  // too large to answer: answer that it failed
    Message fail;
    fail.kind = reply.kind;
    fail.id = reply.id;
    bytes = wire::Encode(fail);
  }
  Reply(c, std::move(bytes));
}

// Garbage, or a frame no peer may send us unasked: refused as soon as its header shows it.
bool Refused(const std::vector<uint8_t>& in, wire::Status status) {
  if (status == wire::Status::Malformed) return true;
  return in.size() >= wire::kHeaderSize && !wire::IsRequest(static_cast<wire::Kind>(in[5]));
}

void OnIncoming(const std::shared_ptr<Conn>& c) {
  State& s = S();
  uint8_t buf[65536];
  bool eof = false;
  // A bounded share per wake, so one busy peer never keeps the others (or accept) waiting.
  for (size_t got = 0; got < kReadPerWake;) {
    size_t declared = wire::DeclaredSize(c->in);  // 0 until the length is in
    if (declared > wire::kMaxFrame) break;
    size_t want = std::min(sizeof buf, (declared ? declared : 4) - c->in.size());
    if (want == 0) break;  // whole: nothing after it is read
    ssize_t n = recv(c->fd, buf, want, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      eof = true;
      break;
    }
    if (declared > kSmallFrame) {
      // Large requests (only texts and copied bytes are) share one budget of bytes held; the
      // one that would pass it is refused rather than held.
      if (s.unfinished + static_cast<size_t>(n) > kUnfinishedBudget) {
        Drop(c);
        return;
      }
      s.unfinished += static_cast<size_t>(n);
      c->charged += static_cast<size_t>(n);
    }
    size_t size = c->in.size() + static_cast<size_t>(n);
    if (declared && size > c->in.capacity())  // doubling, never past the frame's own size
      c->in.reserve(std::min(declared, std::max(size, 2 * c->in.capacity())));
    c->in.insert(c->in.end(), buf, buf + n);
    got += static_cast<size_t>(n);
    c->lastProgress = NowMs();
    // Decoded whole only once, below; until then only its header is looked at.
    if (c->in.size() < wire::DeclaredSize(c->in) && Refused(c->in, wire::Decode(c->in).status)) break;
  }
  wire::Decoded d = wire::Decode(c->in);
  if (d.status == wire::Status::Ok && wire::IsRequest(d.message.kind)) {
    Serve(c, d.message);
    return;
  }
  // Damaged, not a request, or cut short: nothing was acted on.
  if (eof || d.status == wire::Status::Ok || Refused(c->in, d.status)) Drop(c);
}

void Sweep() {
  State& s = S();
  uint64_t expired = 0;
  if (read(s.sweepFd, &expired, sizeof expired) < 0) {
  }
  uint64_t now = NowMs();
  std::vector<std::shared_ptr<Conn>> late;
  for (auto& [fd, c] : s.conns) {
    uint64_t bound = c->phase == Phase::Reading ? kIdleMs : kDrainMs;
    if (now - c->lastProgress >= bound) late.push_back(c);
  }
  for (const auto& c : late) Drop(c);
  ArmSweep();
}

// The sweep runs while some connection waits on its peer, and stops with the last one.
void ArmSweep() {
  State& s = S();
  if (s.sweepFd < 0) return;
  bool want = !s.conns.empty();
  if (want == s.sweeping) return;
  itimerspec t{};
  if (want) {
    t.it_interval.tv_nsec = kSweepMs * 1000000L;
    t.it_value = t.it_interval;
  }
  timerfd_settime(s.sweepFd, 0, &t, nullptr);
  s.sweeping = want;
}

void OnListen(short) {
  State& s = S();
  for (;;) {
    int fd = accept4(s.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Only our own user is served; anyone else gets nothing at all.
    if (!PeerAllowed(fd)) {
      close(fd);
      continue;
    }
    // A new peer is never turned away: the one that has kept us waiting longest makes room.
    if (s.conns.size() >= kMaxConnections)
      if (std::shared_ptr<Conn> victim = Stalest(nullptr, false)) Drop(victim);
    auto c = std::make_shared<Conn>();
    c->fd = fd;
    c->lastProgress = NowMs();
    s.conns[fd] = c;
    loop::Watch(fd, POLLIN, [c](short) { OnIncoming(c); });
  }
  ArmSweep();
}

// ---------------------------------------------------------------------------------------
// Requesting.

enum class CallResult { Ok, Dead, Timeout, Refused };

// One request's wait for its reply. Invariant: at most one of done and failed is set.
struct Pending {
  std::vector<uint8_t> in;
  bool done = false;
  bool failed = false;
  Message reply;
};

void OnReply(int fd, uint32_t id, const std::shared_ptr<Pending>& p) {
  if (p->done || p->failed) return;
  bool eof = false;
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      p->in.insert(p->in.end(), buf, buf + n);
      if (p->in.size() > wire::kMaxFrame) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    eof = true;
    break;
  }
  wire::Decoded d = wire::Decode(p->in);
  if (d.status == wire::Status::Ok && d.message.id == id) {
    p->reply = std::move(d.message);
    p->done = true;
  } else if (d.status != wire::Status::Incomplete || eof || p->in.size() > wire::kMaxFrame) {
    p->failed = true;
  }
}

// Connects to pid's socket; -1 when the peer is gone (its stale socket is removed).
int Connect(pid_t pid, uint64_t deadline) {
  State& s = S();
  std::string path = SocketPath(s.dir, pid);
  if (path.empty()) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  for (;;) {
    struct stat before {};
    bool known = lstat(path.c_str(), &before) == 0;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    int err = errno;
    close(fd);
    if (err == ECONNREFUSED) {
      // Nobody listens: the process ended without removing its socket (sockets are only
      // published once listening, so this is never a peer that is still starting). A new
      // process that reused the pid may have just put its own socket there: keep that one.
      struct stat after {};
      if (known && lstat(path.c_str(), &after) == 0 && after.st_ino == before.st_ino && after.st_dev == before.st_dev)
        unlink(path.c_str());
      return -1;
    }
    if ((err == EAGAIN || err == EINTR) && NowMs() < deadline && !ProcessGone(pid)) {
      loop::WaitOnce(5);  // its backlog is full: serve ours meanwhile and retry
      continue;
    }
    return -1;
  }
}

// timeoutMs 0: no time-out, but the wait ends as soon as the peer is gone.
CallResult Call(pid_t pid, Message& req, Message& reply, uint32_t timeoutMs, bool* written = nullptr) {
  if (written) *written = false;
  if (!Start()) return CallResult::Refused;
  State& s = S();
  if (pid <= 0 || pid == getpid()) return CallResult::Dead;
  if (CheckDir(s.dir, geteuid()) != DirState::Ok) return CallResult::Refused;
  uint64_t start = NowMs();
  uint64_t deadline = timeoutMs ? start + timeoutMs : UINT64_MAX;
  int fd = Connect(pid, timeoutMs ? deadline : start + kControlMs);
  if (fd < 0) return CallResult::Dead;
  if (!PeerAllowed(fd)) {
    close(fd);
    return CallResult::Refused;
  }
  req.id = s.nextId++;
  if (s.nextId == 0) s.nextId = 1;
  std::vector<uint8_t> bytes = wire::Encode(req);
  if (bytes.empty()) {
    close(fd);
    return CallResult::Refused;
  }
  // A live peer reads while it waits anywhere, so the write completes; a peer that stops
  // reading is given the time-out (or, without one, as long as it lives). While the socket
  // is full we serve our own loop: the peer may be writing a large request to us just now.
  size_t off = 0;
  bool watchingOut = false;
  while (off < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n > 0) {
      off += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      uint64_t now = NowMs();
      if (now >= deadline || ProcessGone(pid)) {
        if (watchingOut) loop::Unwatch(fd);
        close(fd);
        return now >= deadline ? CallResult::Timeout : CallResult::Dead;
      }
      if (!watchingOut) {
        loop::Watch(fd, POLLOUT, [](short) {});  // only to wake the wait when there is room
        watchingOut = true;
      }
      loop::WaitOnce(static_cast<int>(std::min<uint64_t>(deadline - now, kLivenessMs)));
      continue;
    }
    if (watchingOut) loop::Unwatch(fd);
    close(fd);
    return CallResult::Dead;
  }
  if (written) *written = true;

  auto p = std::make_shared<Pending>();
  uint32_t id = req.id;
  loop::Watch(fd, POLLIN, [fd, id, p](short) { OnReply(fd, id, p); });
  CallResult result = CallResult::Ok;
  uint64_t lastCheck = NowMs();
  while (!p->done && !p->failed) {
    uint64_t now = NowMs();
    if (now >= deadline) {
      result = CallResult::Timeout;
      break;
    }
    if (now - lastCheck >= kLivenessMs) {
      lastCheck = now;
      if (ProcessGone(pid)) {
        result = CallResult::Dead;
        break;
      }
    }
    loop::WaitOnce(static_cast<int>(std::min<uint64_t>(deadline - now, kLivenessMs)));
  }
  loop::Unwatch(fd);
  close(fd);
  if (result != CallResult::Ok) return result;
  if (p->failed) return CallResult::Dead;
  reply = std::move(p->reply);
  return CallResult::Ok;
}

void NoteFailure(CallResult r) {
  if (r == CallResult::Timeout) SetLastError(ERROR_TIMEOUT);
  else if (r != CallResult::Ok) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
}

pid_t PidOf(HWND hwnd) { return static_cast<pid_t>(handles::Pid(handles::Clean(hwnd))); }

void StopImpl(bool atExit) {
  State& s = S();
  if (!s.started) return;
  if (s.owner == getpid()) {
    unlink(s.sockPath.c_str());  // first, so nobody sees a socket that refuses
    if (!atExit) {
      loop::Unwatch(s.listenFd);
      loop::Unwatch(s.sweepFd);
      while (!s.conns.empty()) Drop(std::shared_ptr<Conn>(s.conns.begin()->second));
    }
  }
  close(s.listenFd);
  close(s.sweepFd);
  s.listenFd = -1;
  s.sweepFd = -1;
  s.sweeping = false;
  s.started = false;
}

void AtExit() { StopImpl(true); }

// Without a station the process still runs, alone: other instances neither see it nor hand it
// anything. Said once, since every look at the other processes tries again.
void SayRefused(const std::string& dir, DirState state) {
  static bool said = false;
  if (said) return;
  said = true;
  const char* why = "cannot be made private to this user";
  switch (state) {
    case DirState::WrongOwner: why = "belongs to another user"; break;
    case DirState::WrongMode: why = "is open to other users"; break;
    case DirState::NotDirectory: why = "is not a folder"; break;
    default: break;
  }
  std::fprintf(stderr, "%s: the station folder %s %s; running as a lone instance\n",
               program_invocation_short_name, dir.c_str(), why);
}

}  // namespace

bool Start() {
  State& s = S();
  if (s.started && s.owner == getpid()) return true;
  if (s.started) {
    // A forked child: the socket and the connections are the parent's; forget them without
    // removing anything.
    loop::Unwatch(s.listenFd);
    loop::Unwatch(s.sweepFd);
    close(s.listenFd);
    close(s.sweepFd);
    for (auto& [fd, c] : s.conns) {
      loop::Unwatch(fd);
      close(fd);
      c->fd = -1;
    }
    s = State{};
  }
  std::string dir = settings::StationDir();
  DirState state = PrepareDir(dir, geteuid());
  if (state != DirState::Ok) {
    SayRefused(dir, state);
    return false;
  }
  std::string path = SocketPath(dir, getpid());
  std::string tmp = dir + "/." + std::to_string(getpid()) + ".new";
  if (path.empty() || tmp.size() >= sizeof(sockaddr_un{}.sun_path)) return false;

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, tmp.c_str(), tmp.size() + 1);
  unlink(tmp.c_str());
  // Bound under a private name and published by rename once listening, so a peer that
  // finds the socket can always connect.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(tmp.c_str(), 0600) != 0 ||
      listen(fd, SOMAXCONN) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    close(fd);
    return false;
  }
  int sweep = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (sweep < 0) {
    unlink(path.c_str());
    close(fd);
    return false;
  }
  s.dir = dir;
  s.sockPath = path;
  s.listenFd = fd;
  s.sweepFd = sweep;
  loop::Watch(sweep, POLLIN, [](short) { Sweep(); });
  s.owner = getpid();
  s.started = true;
  loop::Watch(fd, POLLIN, [](short ev) { OnListen(ev); });
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(AtExit);
  }
  return true;
}

void Stop() { StopImpl(false); }

std::vector<user::WindowInfo> RemoteTopLevels() {
  std::vector<user::WindowInfo> all;
  if (!Start()) return all;
  State& s = S();
  if (CheckDir(s.dir, geteuid()) != DirState::Ok) return all;
  for (pid_t pid : ListSocketPids(s.dir)) {
    if (pid == getpid()) continue;
    if (ProcessGone(pid)) {
      unlink(SocketPath(s.dir, pid).c_str());
      continue;
    }
    Message req, reply;
    req.kind = Kind::ListReq;
    if (Call(pid, req, reply, kQueryMs) != CallResult::Ok || reply.kind != Kind::ListReply) continue;
    for (const wire::Window& w : reply.windows) {
      // A process speaks only for its own windows.
      if (handles::Pid(ToHwnd(w.hwnd)) != static_cast<uint32_t>(pid)) continue;
      all.push_back(FromWire(w));
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const user::WindowInfo& a, const user::WindowInfo& b) {
    return a.activationStamp > b.activationStamp;
  });
  return all;
}

bool RemoteInfo(HWND hwnd, user::WindowInfo& info) {
  hwnd = handles::Clean(hwnd);
  Message req, reply;
  req.kind = Kind::InfoReq;
  req.hwnd = FromHwnd(hwnd);
  CallResult r = Call(PidOf(hwnd), req, reply, kQueryMs);
  if (r != CallResult::Ok || reply.kind != Kind::InfoReply || !reply.flag || reply.windows.size() != 1 ||
      reply.windows[0].hwnd != FromHwnd(hwnd))
    return false;
  info = FromWire(reply.windows[0]);
  return true;
}

std::vector<HWND> RemoteChildren(HWND hwnd) {
  hwnd = handles::Clean(hwnd);
  std::vector<HWND> out;
  Message req, reply;
  req.kind = Kind::ChildrenReq;
  req.hwnd = FromHwnd(hwnd);
  if (Call(PidOf(hwnd), req, reply, kQueryMs) != CallResult::Ok || reply.kind != Kind::ChildrenReply) return out;
  for (uint64_t h : reply.handles)
    if (handles::Pid(ToHwnd(h)) == handles::Pid(hwnd)) out.push_back(ToHwnd(h));
  return out;
}

bool RemoteIsWindow(HWND hwnd) {
  hwnd = handles::Clean(hwnd);
  Message req, reply;
  req.kind = Kind::IsWindowReq;
  req.hwnd = FromHwnd(hwnd);
  return Call(PidOf(hwnd), req, reply, kQueryMs) == CallResult::Ok && reply.kind == Kind::BoolReply && reply.flag;
}

LRESULT RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs, bool* ok) {
  if (ok) *ok = false;
  hwnd = handles::Clean(hwnd);
  Message req, reply;
  if (!PackSend(hwnd, msg, wParam, lParam, req)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  CallResult r = Call(PidOf(hwnd), req, reply, timeoutMs);
  if (r != CallResult::Ok || reply.kind != Kind::SendReply || !reply.flag) {
    NoteFailure(r == CallResult::Ok ? CallResult::Dead : r);
    return 0;
  }
  if (ok) *ok = true;
  return UnpackReply(msg, wParam, lParam, reply);
}

bool RemotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  hwnd = handles::Clean(hwnd);
  if (!Postable(msg, lParam)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  Message req, reply;
  req.kind = Kind::PostReq;
  req.hwnd = FromHwnd(hwnd);
  req.msg = msg;
  req.wParam = wParam;
  req.lParam = static_cast<uint64_t>(lParam);
  bool written = false;
  CallResult r = Call(PidOf(hwnd), req, reply, kControlMs, &written);
  // A busy peer that has not acknowledged yet still has the message in its socket.
  if (r == CallResult::Timeout && written) return true;
  if (r != CallResult::Ok || reply.kind != Kind::BoolReply || !reply.flag) {
    NoteFailure(r == CallResult::Ok ? CallResult::Dead : r);
    return false;
  }
  return true;
}

bool RemoteSetForeground(HWND hwnd, bool withOwned) {
  hwnd = handles::Clean(hwnd);
  Message req, reply;
  req.kind = Kind::ForegroundReq;
  req.hwnd = FromHwnd(hwnd);
  req.flag = withOwned;
  CallResult r = Call(PidOf(hwnd), req, reply, kControlMs);
  return r == CallResult::Ok && reply.kind == Kind::BoolReply && reply.flag;
}

void NotifyActivated() {
  // A process with an active window must be reachable, even one that never asked the
  // others anything. Nothing is cached across processes: every list asks the peers, whose
  // entries carry their activation stamps, so the new order is seen by the next list.
  Start();
}

}  // namespace plat::station
