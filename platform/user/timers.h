// Timers: the program's WM_TIMER timers and the platform's own one-shot callbacks, both run
// from the message loop.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace plat::user {

int NextTimerDelayMs();       // -1: none
bool TakeDueTimer(MSG& out);  // a due WM_TIMER message, re-armed
void RunInternalTimers();
using TimerCallback = std::function<void()>;
uint64_t AddInternalTimer(int delayMs, TimerCallback cb);  // one-shot, runs from the loop
void KillInternalTimer(uint64_t id);
void KillTimersOf(HWND hwnd);
bool TimersOk(std::string* why);  // the timers' invariant, for QueueOk

}  // namespace plat::user
