// The process's one poll wait: screen, station and wake-ups.
#include "kernel/loop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <vector>

namespace plat::loop {
namespace {

struct Watcher {
  short events = 0;
  std::shared_ptr<FdHandler> handler;  // shared: a handler may unwatch itself while it runs
};
struct State {
  std::map<int, Watcher> watched;
  int wakeFd = -1;  // eventfd; invariant: readable only while a Wake is pending
};
State& S() {
  static State s;
  if (s.wakeFd < 0) s.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return s;
}

}  // namespace

void Watch(int fd, short events, FdHandler handler) {
  if (fd < 0) return;
  S().watched[fd] = Watcher{events, std::make_shared<FdHandler>(std::move(handler))};
}

void Unwatch(int fd) { S().watched.erase(fd); }

void Wake() {
  uint64_t one = 1;
  if (write(S().wakeFd, &one, sizeof one) < 0) {
  }
}

void WaitOnce(int timeoutMs) {
  auto& s = S();
  std::vector<pollfd> fds;
  fds.push_back(pollfd{s.wakeFd, POLLIN, 0});
  for (auto& [fd, w] : s.watched) fds.push_back(pollfd{fd, w.events, 0});
  int n = poll(fds.data(), fds.size(), timeoutMs);
  if (n <= 0) return;
  if (fds[0].revents & POLLIN) {
    uint64_t v;
    if (read(s.wakeFd, &v, sizeof v) < 0) {
    }
  }
  for (size_t i = 1; i < fds.size(); ++i) {
    if (!fds[i].revents) continue;
    auto it = s.watched.find(fds[i].fd);
    if (it == s.watched.end()) continue;  // unwatched by an earlier handler
    std::shared_ptr<FdHandler> h = it->second.handler;
    (*h)(fds[i].revents);
  }
}

}  // namespace plat::loop
