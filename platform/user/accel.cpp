// Keyboard accelerators: tables loaded from the module's resources, and their translation of
// key messages into commands.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernel/resources.h"
#include "user/accel.h"

using namespace plat;

namespace {
struct AccelTable {
  uint32_t magic = 0x41434345;  // "ACCE": tells a live table from a stray pointer
  std::vector<ACCEL> rows;
};
// Never destroyed: tables loaded from resources live until the process ends, and stay
// reachable for the leak checker after static destructors have run.
std::vector<AccelTable*>& Tables() {
  static auto* t = new std::vector<AccelTable*>;
  return *t;
}
AccelTable* TableOf(HACCEL h) {
  auto* t = reinterpret_cast<AccelTable*>(h);
  auto& all = Tables();
  return std::find(all.begin(), all.end(), t) != all.end() ? t : nullptr;
}
}  // namespace

namespace plat::user {
HACCEL LastAcceleratorTable() { return Tables().empty() ? nullptr : reinterpret_cast<HACCEL>(Tables().back()); }
}  // namespace plat::user

HACCEL WINAPI LoadAcceleratorsW(HINSTANCE, LPCWSTR name) {
  resources::Id type;
  type.isNumber = true;
  type.number = 9;  // RT_ACCELERATOR
  auto data = resources::Find(type, resources::IdFrom(name));
  if (!data || data->size() < 8) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto* t = new AccelTable;
  for (size_t off = 0; off + 8 <= data->size(); off += 8) {
    const uint8_t* p = data->data() + off;
    uint16_t flags = static_cast<uint16_t>(p[0] | (p[1] << 8));
    ACCEL a{};
    a.fVirt = static_cast<BYTE>(flags & 0x7F);
    a.key = static_cast<WORD>(p[2] | (p[3] << 8));
    a.cmd = static_cast<WORD>(p[4] | (p[5] << 8));
    t->rows.push_back(a);
    if (flags & 0x80) break;  // the last row
  }
  Tables().push_back(t);
  return reinterpret_cast<HACCEL>(t);
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL h) {
  AccelTable* t = TableOf(h);
  if (!t) return FALSE;
  auto& all = Tables();
  all.erase(std::find(all.begin(), all.end(), t));
  delete t;
  return TRUE;
}

int WINAPI TranslateAcceleratorW(HWND hwnd, HACCEL h, LPMSG msg) {
  AccelTable* t = TableOf(h);
  if (!t || !msg || !hwnd) return 0;
  bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  bool chr = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
  if (!keyDown && !chr) return 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0, alt = GetKeyState(VK_MENU) < 0;
  for (const ACCEL& a : t->rows) {
    bool match = false;
    if (a.fVirt & FVIRTKEY) {
      match = keyDown && a.key == static_cast<WORD>(msg->wParam) && ((a.fVirt & FCONTROL) != 0) == ctrl &&
              ((a.fVirt & FSHIFT) != 0) == shift && ((a.fVirt & FALT) != 0) == alt;
    } else {
      match = chr && a.key == static_cast<WORD>(msg->wParam) && ((a.fVirt & FALT) != 0) == alt;
    }
    if (!match) continue;
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}
