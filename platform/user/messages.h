// The message queue: posting, the state a taken input message applies, and the waits of the
// message loop.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace plat::user {

struct QueuedMessage {
  MSG msg{};
  bool input = false;          // came from the screen: applies key/button state when removed
  bool keyEvent = false;
  UINT vk = 0;
  bool down = false;
  bool shift = false, ctrl = false, alt = false;
  bool button = false;         // a stylus message: VK_LBUTTON follows down
  bool endsRightClick = false; // the release of a right click: the stylus is up once it is taken
  std::u16string text;         // key downs: the characters the press produces
};
void Post(const QueuedMessage& q);
void PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const QueuedMessage& state);
void ApplyInputState(const QueuedMessage& q);
bool QueueOk(std::string* why);
bool HasPendingWork(int withinMs);  // a message, a paint or a timer due soon
// One round of the loop without blocking: frees the windows destroyed meanwhile, drains the
// screen, runs the due internal timers.
void DrainScreen();
void PumpWait(int timeoutMs);   // waits once (screen, station, timers), then drains

// The clock of message times (CLOCK_MONOTONIC).
uint64_t NowNs();
uint32_t NowMs();

// Nesting of modal loops (dialogs); accelerators are translated only outside them.
int& ModalDepth();

}  // namespace plat::user
