// The shell calls of aygshell: the menu bar from its definition, activation and settings.
#include <windows.h>
#include <aygshell.h>

#include "controls/menu_internal.h"
#include "kernel/resources.h"
#include "shell/menubar_def.h"

namespace {

std::u16string LoadLabel(HINSTANCE inst, UINT id) {
  WCHAR buf[100] = {};
  int n = LoadStringW(inst, id, buf, 100);
  return n > 0 ? std::u16string(buf, static_cast<size_t>(n)) : std::u16string();
}

// The bar of a menu given directly (SHCMBF_HMENU): one drop-down per top-level entry.
bool ButtonsFromMenu(HMENU menu, std::vector<plat::menus::BarButton>& out) {
  plat::menus::Menu* m = plat::menus::Lookup(menu);
  if (!m) return false;
  for (const auto& item : m->items) {
    if (item.flags & MF_SEPARATOR) continue;
    plat::menus::BarButton b;
    b.label = item.text;
    b.command = item.id;
    b.enabled = !(item.flags & (MF_GRAYED | MF_DISABLED));
    b.dropDown = (item.flags & MF_POPUP) != 0;
    b.menu = b.dropDown ? item.sub : nullptr;
    out.push_back(std::move(b));
  }
  return true;
}

}  // namespace

BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* pmbi) {
  // 36 is the record's size on the device; a program may have written that instead of sizeof.
  if (!pmbi || pmbi->cbSize < 36) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pmbi->hwndMB = nullptr;
  if (!pmbi->hwndParent || !IsWindow(pmbi->hwndParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::vector<plat::menus::BarButton> buttons;
  HMENU menu = nullptr;
  if (pmbi->dwFlags & SHCMBF_EMPTYBAR) {
    // no buttons
  } else if (pmbi->dwFlags & SHCMBF_HMENU) {
    menu = LoadMenuW(pmbi->hInstRes, MAKEINTRESOURCEW(pmbi->nToolBarId));
    if (!menu) return FALSE;
    ButtonsFromMenu(menu, buttons);
  } else {
    auto data = plat::resources::Find(plat::resources::IdFrom(RT_RCDATA),
                                      plat::resources::IdFrom(MAKEINTRESOURCEW(pmbi->nToolBarId)));
    if (!data) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return FALSE;
    }
    auto def = plat::shell::ParseMenuBarDef(*data);
    if (!def) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return FALSE;
    }
    menu = LoadMenuW(pmbi->hInstRes, MAKEINTRESOURCEW(def->menuId));
    if (!menu) return FALSE;  // LoadMenuW has set the error
    for (const auto& row : def->buttons) {
      plat::menus::BarButton b;
      b.label = LoadLabel(pmbi->hInstRes, row.labelId);
      b.command = row.command;
      b.enabled = (row.state & plat::shell::kTbStateEnabled) != 0;
      b.dropDown = (row.style & plat::shell::kTbStyleDropDown) != 0;
      b.menu = b.dropDown ? GetSubMenu(menu, row.dropIndex) : nullptr;
      buttons.push_back(std::move(b));
    }
  }
  HWND bar = plat::menus::CreateMenuBarWindow(pmbi->hwndParent, std::move(buttons), menu);
  if (!bar) {
    if (menu) DestroyMenu(menu);
    return FALSE;
  }
  if (pmbi->dwFlags & SHCMBF_HIDDEN) ShowWindow(bar, SW_HIDE);
  pmbi->hwndMB = bar;
  return TRUE;
}

BOOL WINAPI SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* psai, DWORD dwFlags) {
  (void)lParam;
  (void)dwFlags;
  if (!psai) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (LOWORD(wParam) != WA_INACTIVE) {
    psai->fActive = 1;
  } else {
    // Remember where the focus was, so the window can give it back when it is reactivated.
    HWND focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) psai->hwndLastFocus = focus;
    psai->fActive = 0;
  }
  psai->fSipUp = 0;  // there is no input panel here
  return TRUE;
}

BOOL WINAPI SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* psai) {
  (void)hwnd;
  (void)wParam;
  (void)lParam;
  if (!psai) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // No input panel to make room for; a new screen size reaches the window as WM_SIZE.
  psai->fSipUp = 0;
  return TRUE;
}
