// Menu objects: creation, items, loading from a menu resource, destruction with submenus.
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>

#include "controls/menu_internal.h"
#include "kernel/resources.h"

namespace plat::menus {
namespace {

// Invariant: every HMENU handed out maps to exactly one Menu until DestroyMenu; handle values
// are never reused, so a stale handle fails instead of naming another menu.
struct Registry {
  // Each Menu has its own heap allocation, so a pointer from Lookup stays good while other menus
  // are created or destroyed, until its own entry is erased.
  std::map<uintptr_t, std::unique_ptr<Menu>> menus;
  // Create adds 4 before using this, so the first handle is 0x4D0004.
  uintptr_t next = 0x4D0000;
};
// The registry is built on first use and shared by all menu functions; there is no locking here,
// so callers must not use it from several threads at once.
Registry& Reg() {
  static Registry r;
  return r;
}

HMENU Create(bool popup) {
  auto& r = Reg();
  r.next += 4;
  auto m = std::make_unique<Menu>();
  m->popup = popup;
  r.menus[r.next] = std::move(m);
  return reinterpret_cast<HMENU>(r.next);
}

// Destroys a menu and, depth first, every submenu its items refer to. An unknown or already
// destroyed handle is ignored.
void DestroyTree(HMENU h) {
  auto& r = Reg();
  auto it = r.menus.find(reinterpret_cast<uintptr_t>(h));
  if (it == r.menus.end()) return;
  // The menu leaves the registry before its submenus are visited, so its handle is already dead
  // during the recursion and a reference back to it ends there. The local pointer keeps the items
  // alive for the loop.
  std::unique_ptr<Menu> m = std::move(it->second);
  r.menus.erase(it);
  for (auto& item : m->items)
    if (item.flags & MF_POPUP) DestroyTree(item.sub);
}

// Finds an item by command (searching submenus) or by position.
Item* Find(HMENU h, UINT which, UINT flags, Menu** owner = nullptr, size_t* index = nullptr) {
  Menu* m = Lookup(h);
  if (!m) return nullptr;
  // A position counts only in this menu; submenus are not searched.
  if (flags & MF_BYPOSITION) {
    if (which >= m->items.size()) return nullptr;
    if (owner) *owner = m;
    if (index) *index = which;
    return &m->items[which];
  }
  // This level is checked in full before any submenu, so a command here wins over the same one
  // deeper down. Popup items and separators never match by command.
  for (size_t i = 0; i < m->items.size(); ++i) {
    Item& item = m->items[i];
    if (!(item.flags & MF_POPUP) && !(item.flags & MF_SEPARATOR) && item.id == which) {
      if (owner) *owner = m;
      if (index) *index = i;
      return &item;
    }
  }
  // The submenus are then searched in item order. The owner and index reported are those of the
  // menu that really holds the item, which callers need in order to edit its list.
  for (auto& item : m->items)
    if (item.flags & MF_POPUP)
      if (Item* found = Find(item.sub, which, flags, owner, index)) return found;
  return nullptr;
}

bool MakeItem(UINT flags, UINT_PTR id, LPCWSTR text, Item& out) {
  out.flags = flags & (MF_SEPARATOR | MF_POPUP | MF_GRAYED | MF_DISABLED | MF_CHECKED);
  if (flags & MF_SEPARATOR) {
    // A separator drops the other flags, the id and the text.
    out.flags = MF_SEPARATOR;
    return true;
  }
  if (flags & MF_POPUP) {
    // For a popup the id argument carries the submenu's handle, which must be live. From then on
    // the submenu is destroyed along with the item's menu.
    HMENU sub = reinterpret_cast<HMENU>(id);
    if (!Lookup(sub)) return false;
    out.sub = sub;
  } else {
    out.id = static_cast<UINT>(id);
  }
  // With MF_BITMAP or MF_OWNERDRAW the text argument is not a string, so it must not be read as
  // one.
  if (text && !(flags & (MF_BITMAP | MF_OWNERDRAW))) out.text = text;
  return true;
}

// Turns parsed resource items into menu items, creating a new popup menu for each nested level and
// filling it before its item is appended.
void Build(HMENU into, const std::vector<plat::resources::MenuItem>& items) {
  Menu* m = Lookup(into);
  for (const auto& src : items) {
    Item item;
    item.flags = src.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    item.text = src.text;
    if (src.flags & MF_POPUP) {
      item.flags |= MF_POPUP;
      item.sub = Create(true);
      Build(item.sub, src.children);
      m = Lookup(into);
    } else if ((src.flags & MF_SEPARATOR) || (src.id == 0 && src.text.empty())) {
      // Besides flagged separators, an entry with id 0 and no text becomes one; id 0 with a text
      // stays an ordinary item.
      item.flags = MF_SEPARATOR;
      item.text.clear();
    } else {
      item.id = src.id;
    }
    m->items.push_back(std::move(item));
  }
}

}  // namespace

Menu* Lookup(HMENU h) {
  auto& r = Reg();
  auto it = r.menus.find(reinterpret_cast<uintptr_t>(h));
  return it == r.menus.end() ? nullptr : it->second.get();
}

}  // namespace plat::menus

using namespace plat::menus;

namespace {
// Sets the last error and returns FALSE, so that callers can fail in one statement.
BOOL BadMenu() {
  SetLastError(ERROR_INVALID_MENU_HANDLE);
  return FALSE;
}
}  // namespace

HMENU WINAPI CreateMenu(void) { return plat::menus::Create(false); }
HMENU WINAPI CreatePopupMenu(void) { return plat::menus::Create(true); }

BOOL WINAPI AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  // The largest UINT lies past any real position, so InsertMenuW falls back to the end of the
  // list.
  return InsertMenuW(hMenu, static_cast<UINT>(-1), uFlags | MF_BYPOSITION, uIDNewItem, lpNewItem);
}

BOOL WINAPI InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  Menu* m = Lookup(hMenu);
  if (!m) return BadMenu();
  Item item;
  if (!MakeItem(uFlags, uIDNewItem, lpNewItem, item)) return BadMenu();
  // A menu cannot be an item of itself: a search by command would enter the same menu again
  // without end.
  if ((uFlags & MF_POPUP) && item.sub == hMenu) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Menu* target = m;
  // The end is the default place, kept when the position is at or beyond the item count.
  size_t at = m->items.size();
  if (uFlags & MF_BYPOSITION) {
    if (uPosition < m->items.size()) at = uPosition;
  } else {
    size_t index = 0;
    // By command, the new item goes in front of the match, in whichever submenu holds it; target
    // then no longer points to hMenu's own menu.
    if (!Find(hMenu, uPosition, MF_BYCOMMAND, &target, &index)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    at = index;
  }
  target->items.insert(target->items.begin() + static_cast<ptrdiff_t>(at), std::move(item));
  return TRUE;
}

BOOL WINAPI DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
  if (!Lookup(hMenu)) return BadMenu();
  Menu* owner = nullptr;
  size_t index = 0;
  if (!Find(hMenu, uPosition, uFlags, &owner, &index)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The submenu handle must be read before the erase destroys the item. Only a lookup by position
  // can reach a popup item here.
  HMENU sub = (owner->items[index].flags & MF_POPUP) ? owner->items[index].sub : nullptr;
  owner->items.erase(owner->items.begin() + static_cast<ptrdiff_t>(index));
  if (sub) DestroyTree(sub);
  return TRUE;
}

BOOL WINAPI DestroyMenu(HMENU hMenu) {
  if (!Lookup(hMenu)) return BadMenu();
  DestroyTree(hMenu);
  return TRUE;
}

HMENU WINAPI LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName) {
  (void)hInstance;  // one module: the program's own resources
  if (!lpMenuName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The name may be a string or an integer id packed into the pointer; IdFrom is used for both the
  // type and the name.
  auto data = plat::resources::Find(plat::resources::IdFrom(RT_MENU), plat::resources::IdFrom(lpMenuName));
  if (!data) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::vector<plat::resources::MenuItem> items;
  if (!plat::resources::ParseMenu(*data, items)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // The menu is created only once the resource has been found and parsed, so a failed load leaves
  // nothing in the registry.
  HMENU menu = plat::menus::Create(false);
  Build(menu, items);
  return menu;
}

HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos) {
  Menu* m = Lookup(hMenu);
  if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return nullptr;
  const Item& item = m->items[static_cast<size_t>(nPos)];
  // An ordinary item gives null, just as a bad handle or position does, and no last error is set.
  return (item.flags & MF_POPUP) ? item.sub : nullptr;
}

int WINAPI GetMenuItemCount(HMENU hMenu) {
  Menu* m = Lookup(hMenu);
  if (!m) {
    // Called for the last error alone; the failure value here is -1, since 0 is a valid count.
    BadMenu();
    return -1;
  }
  return static_cast<int>(m->items.size());
}

UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos) {
  Menu* m = Lookup(hMenu);
  if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return static_cast<UINT>(-1);
  const Item& item = m->items[static_cast<size_t>(nPos)];
  // A popup item has a submenu instead of a command, so it reports -1 like a position out of
  // range.
  if (item.flags & MF_POPUP) return static_cast<UINT>(-1);
  return item.id;
}

// The label as stored, key name included; the length alone when there is no buffer.
int WINAPI GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags) {
  Item* item = Find(hMenu, uIDItem, flags);
  if (!item) return 0;
  int n = static_cast<int>(item->text.size());
  if (!lpString || cchMax <= 0) return n;
  // Leaves room for the terminator: a 5-unit text with cchMax 4 copies 3 units, writes the zero at
  // index 3 and returns 3.
  n = std::min(n, cchMax - 1);
  std::copy_n(item->text.data(), n, lpString);
  lpString[n] = 0;
  return n;
}

DWORD WINAPI CheckMenuItem(HMENU hmenu, UINT uIDCheckItem, UINT uCheck) {
  // uCheck carries both the lookup mode and the new state, so one argument serves Find and the
  // update below.
  Item* item = Find(hmenu, uIDCheckItem, uCheck);
  if (!item) return static_cast<DWORD>(-1);
  DWORD before = item->flags & MF_CHECKED;
  // The old mark is cleared first, so passing MF_UNCHECKED, which is 0, removes it.
  item->flags = (item->flags & ~MF_CHECKED) | (uCheck & MF_CHECKED);
  return before;
}

BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
  Item* item = Find(hMenu, uIDEnableItem, uEnable);
  // Callers must compare with -1, because 0 means that the item was found and had been enabled.
  if (!item) return -1;
  BOOL before = static_cast<BOOL>(item->flags & (MF_GRAYED | MF_DISABLED));
  // Both bits are replaced together: MF_GRAYED on an item that was MF_DISABLED leaves only
  // MF_GRAYED, and MF_ENABLED, being 0, clears both.
  item->flags = (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
  return before;
}
