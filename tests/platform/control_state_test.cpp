// Each built-in control keeps its state record in its own window's extra bytes: a query that
// takes any handle finds no record in a window of another class, a subclassed control keeps
// its record, and a radio group leaves siblings of other classes alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "controls/edit/edit_control.h"
#include "controls/menu_internal.h"
#include "shell_test_helpers.h"

using namespace shelltest;
namespace am = plat::automation;

namespace {

struct Kind {
  const char16_t* cls;
  DWORD style;
};
// One of each built-in class a program creates, with styles that need a record to draw.
const Kind kKinds[] = {
    {u"listbox", LBS_NOTIFY | LBS_MULTIPLESEL},
    {u"combobox", CBS_DROPDOWNLIST},
    {u"button", BS_AUTOCHECKBOX},
    {u"static", SS_LEFT},
    {u"edit", ES_MULTILINE},
};

class ControlState : public RecorderParentTest {
 protected:
  HWND Make(const char16_t* cls, DWORD style, int id, DWORD extra = 0) {
    HWND h = CreateWindowExW(0, cls, u"text", WS_CHILD | WS_VISIBLE | style | extra, 10, 10 + 40 * id, 200, 36, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    EXPECT_TRUE(h) << "class " << std::string(cls, cls + std::char_traits<char16_t>::length(cls));
    return h;
  }
};

WNDPROC g_comboBase = nullptr, g_editBase = nullptr;
LRESULT CALLBACK PassThrough(HWND h, UINT m, WPARAM w, LPARAM l) { return CallWindowProcW(g_comboBase, h, m, w, l); }
LRESULT CALLBACK EditPassThrough(HWND h, UINT m, WPARAM w, LPARAM l) { return CallWindowProcW(g_editBase, h, m, w, l); }

TEST_F(ControlState, QueriesOnAnotherClassFindNoRecord) {
  std::vector<HWND> made;
  for (const Kind& k : kKinds) made.push_back(Make(k.cls, k.style, static_cast<int>(made.size())));
  am::PumpUntilIdle();
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(std::string(kKinds[i].cls, kKinds[i].cls + std::char_traits<char16_t>::length(kKinds[i].cls)));
    bool isCombo = std::u16string_view(kKinds[i].cls) == u"combobox";
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    SetLastError(0);
    EXPECT_EQ(GetComboBoxInfo(made[i], &info) != FALSE, isCombo);
    if (!isCombo) EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    else EXPECT_EQ(info.hwndCombo, made[i]);
    RECT r{};
    EXPECT_FALSE(plat::menus::MenuBarButtonRect(made[i], 0, r)) << "not a menu bar";
    bool isEdit = std::u16string_view(kKinds[i].cls) == u"edit";
    EXPECT_EQ(plat::controls::edit::StateOf(made[i]) != nullptr, isEdit);
  }
  // Every control still answers as itself afterwards.
  EXPECT_EQ(SendMessageW(made[0], LB_GETSELCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(made[1], CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(made[2], BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(ControlState, SubclassedControlsKeepTheirRecord) {
  HWND cb = Make(u"combobox", CBS_DROPDOWNLIST, 0);
  HWND lb = Make(u"listbox", LBS_NOTIFY, 1);
  g_comboBase = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(cb, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PassThrough)));
  ASSERT_TRUE(g_comboBase);
  SendMessageW(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
  SendMessageW(cb, CB_SETCURSEL, 0, 0);
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(cb, &info)) << "the class, not the window's procedure, names a combo box";
  EXPECT_EQ(info.hwndCombo, cb);
  EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), 0);
  // The record is the list box's own: a combo box query on it still fails.
  EXPECT_FALSE(GetComboBoxInfo(lb, &info));
  // The editor as the program subclasses it.
  HWND ed = Make(u"edit", ES_MULTILINE, 2);
  g_editBase = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(ed, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditPassThrough)));
  ASSERT_TRUE(g_editBase);
  SetWindowTextW(ed, u"xy");
  SendMessageW(ed, EM_SETSEL, 2, 2);
  SendMessageW(ed, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"abc"));
  auto* st = plat::controls::edit::StateOf(ed);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->text.length(), 5u);
  EXPECT_EQ(st->caret, 5u);
}

// An auto radio button clears the auto radio buttons of its group; a sibling of another class
// whose style bits read as BS_AUTORADIOBUTTON (LBS_NOTIFY | LBS_MULTIPLESEL, ES_CENTER |
// ES_UPPERCASE) is no button, and its record must not be taken for one.
TEST_F(ControlState, RadioGroupLeavesSiblingsOfOtherClassesAlone) {
  static_assert((LBS_NOTIFY | LBS_MULTIPLESEL) == BS_AUTORADIOBUTTON);
  static_assert((ES_CENTER | ES_UPPERCASE) == BS_AUTORADIOBUTTON);
  HWND first = Make(u"button", BS_AUTORADIOBUTTON, 0, WS_GROUP);
  HWND lb = Make(u"listbox", LBS_NOTIFY | LBS_MULTIPLESEL, 1);
  HWND ed = Make(u"edit", ES_CENTER | ES_UPPERCASE, 2);
  HWND second = Make(u"button", BS_AUTORADIOBUTTON, 3);
  for (const char16_t* t : {u"a", u"b", u"c"}) SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  SendMessageW(lb, LB_SETSEL, TRUE, 0);
  SendMessageW(lb, LB_SETSEL, TRUE, 2);
  SetWindowTextW(ed, u"kept");
  SendMessageW(first, BM_CLICK, 0, 0);
  SendMessageW(second, BM_CLICK, 0, 0);
  am::PumpUntilIdle();
  EXPECT_EQ(SendMessageW(first, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(second, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(lb, LB_GETSELCOUNT, 0, 0), 2) << "the list box is still a multiple-selection list";
  EXPECT_EQ(SendMessageW(lb, LB_GETCOUNT, 0, 0), 3);
  WCHAR buf[16] = {};
  ASSERT_EQ(GetWindowTextW(ed, buf, 16), 4);
  EXPECT_EQ(_wcsicmp(buf, u"kept"), 0) << "the edit control's text is intact";
  EXPECT_EQ(SendMessageW(ed, EM_GETLINECOUNT, 0, 0), 1);
}

}  // namespace
