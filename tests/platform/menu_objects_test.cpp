// Menu objects: building, querying, changing and destroying menus, and loading the program's
// menu resource with its submenus and separators.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "kernel/resources.h"

// Exercises the Win32 menu calls and checks the return values, last-error codes, counts, ids and
// labels that come back. Handmade menus cover building, changing and destroying, while the
// program's own menu, resource 102, covers loading and label lookup. The tests share no menus, but
// inside a test the order counts: positions and previous states asserted later result from the
// calls before them.
TEST(MenuObjects, AppendInsertDeleteAndQuery) {
  HMENU m = CreatePopupMenu();
  ASSERT_TRUE(m);
  HMENU sub = CreatePopupMenu();
  EXPECT_TRUE(AppendMenuW(m, MF_STRING, 10, u"One"));
  EXPECT_TRUE(AppendMenuW(m, MF_SEPARATOR, 0, nullptr));
  EXPECT_TRUE(AppendMenuW(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More"));
  EXPECT_TRUE(AppendMenuW(sub, MF_STRING | MF_GRAYED, 20, u"Twenty"));
  EXPECT_TRUE(InsertMenuW(m, 0, MF_BYPOSITION | MF_STRING, 5, u"Zero"));
  // By command, the new item goes in front of the one with that id. With 5 already at position 0,
  // the menu now reads 5, 7, 10, separator, submenu, which the position checks below rely on.
  EXPECT_TRUE(InsertMenuW(m, 10, MF_BYCOMMAND | MF_STRING, 7, u"Before one"));
  // Id 20 exists only in sub, so the item lands there, before Twenty: m keeps its five items and
  // sub grows to two.
  EXPECT_TRUE(InsertMenuW(m, 20, MF_BYCOMMAND | MF_STRING, 19, u"In the submenu"));
  EXPECT_FALSE(InsertMenuW(m, 999, MF_BYCOMMAND | MF_STRING, 1, u"x"));

  EXPECT_EQ(GetMenuItemCount(m), 5);
  EXPECT_EQ(GetMenuItemID(m, 0), 5u);
  EXPECT_EQ(GetMenuItemID(m, 1), 7u);
  EXPECT_EQ(GetMenuItemID(m, 2), 10u);
  EXPECT_EQ(GetMenuItemID(m, 3), 0u);                     // separator
  EXPECT_EQ(GetMenuItemID(m, 4), static_cast<UINT>(-1));  // submenu
  // One past the end gives the same -1 as a submenu, so the id alone cannot tell the two apart.
  EXPECT_EQ(GetMenuItemID(m, 5), static_cast<UINT>(-1));
  EXPECT_EQ(GetSubMenu(m, 4), sub);
  EXPECT_EQ(GetSubMenu(m, 0), nullptr);
  EXPECT_EQ(GetMenuItemCount(sub), 2);
  EXPECT_EQ(GetMenuItemID(sub, 0), 19u);

  // Previous states come back; commands are found in submenus too.
  EXPECT_EQ(CheckMenuItem(m, 10, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  EXPECT_EQ(CheckMenuItem(m, 10, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  EXPECT_EQ(CheckMenuItem(m, 12345, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(-1));
  // Twenty was appended grayed, so this call reports MF_GRAYED and the next one, finding it
  // enabled, reports MF_ENABLED.
  EXPECT_EQ(EnableMenuItem(m, 20, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(m, 20, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(EnableMenuItem(m, 0, MF_BYPOSITION | MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(EnableMenuItem(m, 77, MF_BYPOSITION | MF_GRAYED), -1);

  // The rest move up to 7, 10, separator, submenu. Once 7 is gone too, the submenu stands at
  // position 2, where the later delete expects it.
  EXPECT_TRUE(DeleteMenu(m, 0, MF_BYPOSITION));
  EXPECT_TRUE(DeleteMenu(m, 7, MF_BYCOMMAND));
  EXPECT_FALSE(DeleteMenu(m, 7, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(m), 3);
  // Deleting a submenu's item destroys the submenu.
  EXPECT_TRUE(DeleteMenu(m, 2, MF_BYPOSITION));
  // The handle is stale now; -1 is failure, where an empty menu would count 0.
  EXPECT_EQ(GetMenuItemCount(sub), -1);
  EXPECT_TRUE(DestroyMenu(m));
}

TEST(MenuObjects, DestroyTakesSubmenusAndStaleHandlesFail) {
  HMENU m = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  HMENU subsub = CreatePopupMenu();
  AppendMenuW(subsub, MF_STRING, 1, u"Deep");
  AppendMenuW(sub, MF_POPUP, reinterpret_cast<UINT_PTR>(subsub), u"Sub sub");
  AppendMenuW(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Sub");
  EXPECT_TRUE(DestroyMenu(m));
  EXPECT_EQ(GetMenuItemCount(sub), -1);
  EXPECT_EQ(GetMenuItemCount(subsub), -1);
  // Cleared so that the code read below can only come from the second DestroyMenu.
  SetLastError(0);
  EXPECT_FALSE(DestroyMenu(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  EXPECT_FALSE(AppendMenuW(m, MF_STRING, 1, u"x"));
  EXPECT_EQ(GetMenuItemCount(nullptr), -1);
  // A submenu handle that is not a menu is refused.
  HMENU fresh = CreatePopupMenu();
  EXPECT_FALSE(AppendMenuW(fresh, MF_POPUP, 0x1234, u"Bad"));
  // A menu inside itself would send a recursive destroy or a search by command round in circles.
  EXPECT_FALSE(AppendMenuW(fresh, MF_POPUP, reinterpret_cast<UINT_PTR>(fresh), u"Itself"));
  EXPECT_EQ(GetMenuItemCount(fresh), 0);
  DestroyMenu(fresh);
}

// The ids, counts and positions mirror the menu resource, so a change there has to be repeated
// here.
TEST(MenuObjects, LoadsTheProgramMenuWithSubmenusAndSeparators) {
  HMENU bar = LoadMenuW(plat::resources::ModuleHandle(), MAKEINTRESOURCEW(102));
  ASSERT_TRUE(bar);
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  HMENU edit = GetSubMenu(bar, 0), menu = GetSubMenu(bar, 1);
  ASSERT_TRUE(edit);
  ASSERT_TRUE(menu);
  // Zero stands for a separator and -1 for a submenu, so positions 6 and 8 are the submenus
  // fetched below.
  const UINT editIds[] = {40009, 40010, 40011, 40012, 40013, 0, static_cast<UINT>(-1), 0, static_cast<UINT>(-1)};
  ASSERT_EQ(GetMenuItemCount(edit), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(GetMenuItemID(edit, i), editIds[i]) << i;
  HMENU move = GetSubMenu(edit, 6), find = GetSubMenu(edit, 8);
  ASSERT_EQ(GetMenuItemCount(move), 4);
  EXPECT_EQ(GetMenuItemID(move, 0), 40026u);
  EXPECT_EQ(GetMenuItemID(move, 3), 40029u);
  ASSERT_EQ(GetMenuItemCount(find), 6);
  EXPECT_EQ(GetMenuItemID(find, 3), 0u);
  EXPECT_EQ(GetMenuItemID(find, 5), 40035u);

  const UINT menuIds[] = {static_cast<UINT>(-1), 0, static_cast<UINT>(-1), 0, 40022, 40007, 40021, 40008, 0, 40030};
  ASSERT_EQ(GetMenuItemCount(menu), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(GetMenuItemID(menu, i), menuIds[i]) << i;
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu, 0)), 5);
  EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 2), 2), 40039u);
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_EQ(GetMenuItemCount(edit), -1);
}

TEST(MenuObjects, MissingMenuResourceFails) {
  SetLastError(0);
  EXPECT_EQ(LoadMenuW(plat::resources::ModuleHandle(), MAKEINTRESOURCEW(4242)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(LoadMenuW(plat::resources::ModuleHandle(), nullptr), nullptr);
}

TEST(MenuObjects, LabelsReadByCommandOrPosition) {
  HMENU bar = LoadMenuW(plat::resources::ModuleHandle(), MAKEINTRESOURCEW(102));
  ASSERT_TRUE(bar);
  HMENU menu = GetSubMenu(bar, 1);
  // One lookup and its expected label; flags decide whether which is a command id or a position.
  struct Case {
    HMENU in;
    UINT which, flags;
    const char16_t* label;  // null: no such item
  };
  const Case cases[] = {
      {bar, 40036, MF_BYCOMMAND, u"Find Prev\tCtrl+3"},  // two submenus down
      {bar, 40008, MF_BYCOMMAND, u"Save as..."},
      {bar, 1, MF_BYPOSITION, u"Menu"},                  // a submenu's own label
      {menu, 1, MF_BYPOSITION, u""},                     // a separator
      {bar, 2, MF_BYPOSITION, nullptr},
      {bar, 49999, MF_BYCOMMAND, nullptr},
      {reinterpret_cast<HMENU>(uintptr_t(0x7777)), 40036, MF_BYCOMMAND, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    WCHAR buf[64];
    // Filled with marks so that leftover memory cannot pass for a label the call never wrote.
    std::fill(std::begin(buf), std::end(buf), u'#');
    int n = GetMenuStringW(c.in, c.which, buf, 64, c.flags);
    std::u16string want = c.label ? c.label : u"";
    EXPECT_EQ(n, int(want.size()));
    if (c.label) {
      EXPECT_EQ(std::u16string(buf), want);
    }
    // Without a buffer the call gives the label's full length, terminator not counted: 10 for
    // "Save as...".
    EXPECT_EQ(GetMenuStringW(c.in, c.which, nullptr, 0, c.flags), int(want.size()));
  }
  // A short buffer gets what fits, terminated.
  WCHAR small[5];
  // Five units hold four characters and the terminator, so the label is cut to "Find" and the
  // result is the number copied, not the full length.
  EXPECT_EQ(GetMenuStringW(bar, 40036, small, 5, MF_BYCOMMAND), 4);
  EXPECT_EQ(std::u16string(small), u"Find");
  EXPECT_TRUE(DestroyMenu(bar));
}
