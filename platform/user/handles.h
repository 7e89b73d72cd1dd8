// Window handles name their process, so they are unique across the station, and are
// never odd (callers pass hwnd | 1 to SetForegroundWindow).
#pragma once
#include <windows.h>

#include <cstdint>

namespace plat::handles {

inline HWND Make(uint32_t pid, uint32_t serial) {
  return reinterpret_cast<HWND>((static_cast<uint64_t>(pid) << 32) | (static_cast<uint64_t>(serial) << 2));
}
inline uint32_t Pid(HWND h) { return static_cast<uint32_t>(reinterpret_cast<uint64_t>(h) >> 32); }
inline uint32_t Serial(HWND h) { return static_cast<uint32_t>((reinterpret_cast<uint64_t>(h) & 0xFFFFFFFFu) >> 2); }
// Strips the low flag bits callers may set.
inline HWND Clean(HWND h) { return reinterpret_cast<HWND>(reinterpret_cast<uint64_t>(h) & ~uint64_t{3}); }

}  // namespace plat::handles
