// Windows across processes. The window manager calls these for handles that are not its own.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "user/wm_internal.h"

namespace plat::station {

// Opens (creating when needed) the station directory and this process's socket, and watches
// it in the event loop. Idempotent; false when the station cannot be used (then only local
// windows exist).
bool Start();
void Stop();  // removes this process's socket (at exit)

// Top-level windows of every other live process, each list most recently activated first.
std::vector<user::WindowInfo> RemoteTopLevels();
bool RemoteInfo(HWND hwnd, user::WindowInfo& info);
std::vector<HWND> RemoteChildren(HWND hwnd);
bool RemoteIsWindow(HWND hwnd);

// Sends and waits (serving messages sent to us meanwhile). ok=false on a dead peer, a time-out
// or a message that cannot cross (a pointer not in the marshalled list).
LRESULT RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs, bool* ok);
bool RemotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool RemoteSetForeground(HWND hwnd, bool withOwned);

// Tells the others this process's Z order changed (a window was activated).
void NotifyActivated();

}  // namespace plat::station
