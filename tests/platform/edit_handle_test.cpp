// EM_GETHANDLE: a multi-line edit lends its text as one terminated block that LocalLock grants,
// until the text next changes; the block stays the control's (LocalFree refuses it).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "automation/automation.h"
#include "controls/edit/edit_control.h"

namespace {

class EditHandle : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = CreateWindowExW(0, u"static", u"parent", WS_VISIBLE, 0, 0, 400, 400, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override { DestroyWindow(parent_); }
  HWND Make(DWORD style) {
    return CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 300, 200, parent_, nullptr,
                           nullptr, nullptr);
  }
  std::u16string Locked(HWND e) {
    HLOCAL h = HLOCAL(SendMessageW(e, EM_GETHANDLE, 0, 0));
    auto* p = static_cast<const char16_t*>(LocalLock(h));
    if (!p) return u"<refused>";
    std::u16string s(p);  // up to the terminator
    LocalUnlock(h);
    return s;
  }
  HWND parent_ = nullptr;
};

TEST_F(EditHandle, LendsTheWholeTextTerminatedAfterEveryKindOfEdit) {
  HWND e = Make(ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL);
  std::u16string model = u"first line\r\nsecond \u3042 line\r\n";
  SetWindowTextW(e, model.c_str());
  EXPECT_EQ(Locked(e), model);
  // An edit in the middle leaves the gap there: the lent text must still be the whole, in order.
  struct Step {
    int at, len;
    std::u16string with;
  } steps[] = {{5, 0, u"ZZ"}, {0, 3, u""}, {int(model.size()) - 9, 4, u"tail\r\n\r\n"}, {2, 1, u"\U0001F600"}};
  for (const Step& s : steps) {
    SendMessageW(e, EM_SETSEL, s.at, s.at + s.len);
    SendMessageW(e, EM_REPLACESEL, 0, LPARAM(s.with.c_str()));
    model.replace(size_t(s.at), size_t(s.len), s.with);
    EXPECT_EQ(Locked(e), model) << "after replacing at " << s.at;
    EXPECT_EQ(SendMessageW(e, WM_GETTEXTLENGTH, 0, 0), LRESULT(model.size()));
  }
  // A large text, with the gap pushed to its front.
  std::u16string big(3000000, u'x');
  big[1234567] = u'!';
  SendMessageW(e, EM_LIMITTEXT, 0, 0);
  SetWindowTextW(e, big.c_str());
  SendMessageW(e, EM_SETSEL, 0, 0);
  SendMessageW(e, EM_REPLACESEL, 0, LPARAM(u"<"));
  EXPECT_TRUE(Locked(e) == u"<" + big);
  SetWindowTextW(e, u"");
  EXPECT_EQ(Locked(e), u"");
}

TEST_F(EditHandle, TheLentBlockIsRecalledOnChangeAndNeverFreedByTheCaller) {
  HWND e = Make(ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL);
  SetWindowTextW(e, u"abc");
  HLOCAL h = HLOCAL(SendMessageW(e, EM_GETHANDLE, 0, 0));
  ASSERT_NE(LocalLock(h), nullptr);
  EXPECT_EQ(LocalFree(h), h) << "the block is the control's";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(LocalReAlloc(h, 100, LMEM_MOVEABLE), nullptr);
  EXPECT_EQ(Locked(e), u"abc");
  // Typing changes the text: the old handle no longer grants anything, a new one does.
  SendMessageW(e, EM_SETSEL, 3, 3);
  SendMessageW(e, WM_CHAR, 'd', 0);
  EXPECT_EQ(LocalLock(h), nullptr);
  EXPECT_EQ(Locked(e), u"abcd");
  // So does the control's end.
  h = HLOCAL(SendMessageW(e, EM_GETHANDLE, 0, 0));
  ASSERT_NE(LocalLock(h), nullptr);
  DestroyWindow(e);
  EXPECT_EQ(LocalLock(h), nullptr);
  // Handles that were never lent, and single-line fields, which lend nothing.
  int local = 0;
  EXPECT_EQ(LocalLock(HLOCAL(&local)), nullptr);
  EXPECT_EQ(LocalLock(nullptr), nullptr);
  HWND field = Make(ES_AUTOHSCROLL);
  SetWindowTextW(field, u"one line");
  EXPECT_EQ(SendMessageW(field, EM_GETHANDLE, 0, 0), 0);
  HLOCAL own = LocalAlloc(LMEM_FIXED, 8);
  EXPECT_EQ(LocalLock(own), own);
  LocalFree(own);
}

}  // namespace
