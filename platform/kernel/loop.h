// The one wait of the process: every message loop, every blocking send and every modal
// loop comes here, so descriptors (screen, station) are served wherever the program waits.
#pragma once
#include <functional>

namespace plat::loop {

using FdHandler = std::function<void(short revents)>;

// Serve fd whenever poll reports events on it (POLLIN etc.). Re-watching replaces the handler.
void Watch(int fd, short events, FdHandler handler);
void Unwatch(int fd);

// Waits at most timeoutMs (-1: until something happens) for a watched descriptor, a timer
// or a posted message, and runs the handlers of the descriptors that are ready.
void WaitOnce(int timeoutMs);

// Wakes a WaitOnce in progress (posting from a handler, for instance).
void Wake();

}  // namespace plat::loop
