// Timers: the program's (SetTimer, WM_TIMER) and the platform's own one-shot callbacks.
#include <algorithm>
#include <map>
#include <vector>

#include "kernel/loop.h"
#include "user/handles.h"
#include "user/messages.h"
#include "user/timers.h"
#include "user/window.h"

namespace plat::user {
namespace {

// Keeps two sets of timers: the program's, which repeat and become WM_TIMER messages, and internal
// callbacks, which run once. The waiting side asks NextTimerDelayMs how long it may sleep, then
// TakeDueTimer and RunInternalTimers deliver what is due. Nothing fires by itself, so a timer is
// as late as the next of these calls.
struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  uint64_t dueNs = 0;
};
struct InternalTimer {
  uint64_t dueNs = 0;
  TimerCallback cb;
};

struct State {
  std::vector<Timer> timers;  // invariant: (hwnd, id) unique
  UINT_PTR nextTimerId = 1;
  std::map<uint64_t, InternalTimer> internal;
  uint64_t nextInternal = 1;
};
State& S() {
  static State s;
  return s;
}

}  // namespace

bool TimersOk(std::string* why) {
  auto& s = S();
  for (auto& t : s.timers) {
    int same = 0;
    for (auto& u : s.timers) same += (u.hwnd == t.hwnd && u.id == t.id);
    if (same != 1) {
      if (why) *why = "two timers share a window and id";
      return false;
    }
  }
  return true;
}

int NextTimerDelayMs() {
  auto& s = S();
  uint64_t now = NowNs();
  int64_t best = -1;
  auto consider = [&](uint64_t due) {
    // Rounded up to whole milliseconds, so 1.2 ms left gives 2 and the wait does not end just
    // before the timer is due.
    int64_t d = due <= now ? 0 : static_cast<int64_t>((due - now + 999999) / 1000000);
    if (best < 0 || d < best) best = d;
  };
  for (auto& t : s.timers) consider(t.dueNs);
  for (auto& [id, t] : s.internal) consider(t.dueNs);
  return static_cast<int>(std::min<int64_t>(best, 1 << 30));
}

bool TakeDueTimer(MSG& out) {
  auto& s = S();
  uint64_t now = NowNs();
  Timer* best = nullptr;
  for (auto& t : s.timers)
    if (t.dueNs <= now && (!best || t.dueNs < best->dueNs)) best = &t;
  if (!best) return false;
  // Re-armed from now, not from the old due time: a 10 ms timer found 35 ms late yields one
  // message, not a burst.
  best->dueNs = now + static_cast<uint64_t>(std::max<UINT>(best->elapse, 1)) * 1000000ull;
  out = MSG{};
  out.hwnd = best->hwnd;
  out.message = WM_TIMER;
  out.wParam = best->id;
  out.lParam = reinterpret_cast<LPARAM>(best->proc);
  out.time = NowMs();
  return true;
}

void RunInternalTimers() {
  auto& s = S();
  uint64_t now = NowNs();
  // The ids are collected first because callbacks may add or kill timers; one added by a callback
  // waits for the next call.
  std::vector<uint64_t> due;
  for (auto& [id, t] : s.internal)
    if (t.dueNs <= now) due.push_back(id);
  for (uint64_t id : due) {
    auto it = s.internal.find(id);
    if (it == s.internal.end()) continue;
    // Moved out and erased before the call, so the callback can arm a successor while its own
    // entry is already gone.
    TimerCallback cb = std::move(it->second.cb);
    s.internal.erase(it);
    cb();
  }
}

uint64_t AddInternalTimer(int delayMs, TimerCallback cb) {
  auto& s = S();
  uint64_t id = s.nextInternal++;
  s.internal[id] = InternalTimer{NowNs() + static_cast<uint64_t>(std::max(delayMs, 0)) * 1000000ull, std::move(cb)};
  loop::Wake();
  return id;
}

void KillInternalTimer(uint64_t id) { S().internal.erase(id); }

void KillTimersOf(HWND hwnd) {
  auto& v = S().timers;
  v.erase(std::remove_if(v.begin(), v.end(), [hwnd](const Timer& t) { return t.hwnd == hwnd; }), v.end());
}

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (hwnd && !Find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto& s = S();
  if (elapse < 1) elapse = 1;
  if (!hwnd) {
    // Without a window the caller's id is ignored and a fresh one is returned, the first being
    // 0x10001. KillTimer needs that returned value.
    id = s.nextTimerId++ + 0x10000;
  }
  hwnd = hwnd ? handles::Clean(hwnd) : nullptr;
  uint64_t due = NowNs() + static_cast<uint64_t>(elapse) * 1000000ull;
  // Setting an existing pair again restarts that timer in place, which keeps (hwnd, id) unique.
  for (auto& t : s.timers)
    if (t.hwnd == hwnd && t.id == id) {
      t.elapse = elapse;
      t.proc = proc;
      t.dueNs = due;
      return hwnd ? (id ? id : 1) : id;
    }
  s.timers.push_back(Timer{hwnd, id, elapse, proc, due});
  loop::Wake();
  return hwnd ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
  auto& v = S().timers;
  hwnd = hwnd ? handles::Clean(hwnd) : nullptr;
  auto it = std::find_if(v.begin(), v.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == v.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  v.erase(it);
  return TRUE;
}
