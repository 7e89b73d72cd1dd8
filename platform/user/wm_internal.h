// What the window manager offers the rest of the platform (the station, the shell, controls).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plat::user {

struct WindowInfo {
  HWND hwnd = nullptr;
  HWND parent = nullptr;
  HWND owner = nullptr;
  std::u16string className;
  std::u16string text;
  int id = 0;
  bool visible = false;
  uint64_t activationStamp = 0;  // CLOCK_MONOTONIC ns of the last activation (0: never)
};

bool IsLocal(HWND hwnd);
// Top-level windows of this process, most recently activated first.
std::vector<WindowInfo> LocalTopLevels();
bool LocalInfo(HWND hwnd, WindowInfo& info);
std::vector<HWND> LocalChildren(HWND hwnd);  // direct children, in Z order
// The procedure h's class registered (not the window's own, which subclassing changes);
// nullptr when h is no local window.
WNDPROC ClassProcOf(HWND hwnd);

// A message sent from another process: handled now, on this (the UI) thread.
LRESULT DeliverSent(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A message posted from another process: queued like a local post.
void DeliverPosted(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The stylus as the screen reports it (never as sent messages say), for gesture recognition.
struct StylusState {
  bool down = false;          // physically pressed now
  bool rightClick = false;    // the current press came from a right click (tap-and-hold at once)
  POINT downPos{};            // screen pixels where it went down
  POINT pos{};                // screen pixels now
  uint32_t downTimeMs = 0;
  uint64_t pressSerial = 0;   // increases with every physical press
};
StylusState Stylus();

// Screen geometry in pixels: the top bar runs along the top of the screen; the work area is
// the screen below it; the shell's menu bar takes MenuBarHeight() at the bottom of it.
RECT WorkArea();
int TopBarHeight();
int MenuBarHeight();
int Scale(int px96);  // a length at 96 dpi scaled to the screen's dpi

// SetForegroundWindow asked by another process (withOwned: bring owned windows along).
void ActivateFromOutside(HWND hwnd, bool withOwned);

}  // namespace plat::user
