// The clipboard calls: who may open it, who owns which handle, what reaches the screen's
// clipboard and when, and the edit control's copy, cut and paste through them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "automation/automation.h"
#include "display/display.h"

namespace {

// Two windows take turns with the Win32 clipboard calls, and the results are compared with the
// text the display backend holds, read through ScreenText(). A test typically builds a block with
// Block(), hands it over between OpenClipboard and CloseClipboard, then uses Freed() or LocalFree
// to tell whether the clipboard or the caller ended up owning it. The backend's text outlives a
// single test, so SetUp clears it, and a test must close what it opens before another window can
// open the clipboard.
plat::display::Backend* Screen() { return plat::display::Current(); }

std::u16string ScreenText() {
  std::u16string t;
  return Screen()->GetClipboardText(t) ? t : u"<none>";
}

// A local block holding exactly these units (no terminator unless the units have one).
HLOCAL Block(const std::u16string& units, UINT flags = LMEM_MOVEABLE, size_t extraUnits = 0) {
  // Sizes are in bytes, so "terminated" with one extra unit asks for 11 * 2 = 22. The extra units
  // become a terminator only if the flags include LMEM_ZEROINIT; otherwise their contents are
  // undefined.
  HLOCAL h = LocalAlloc(flags, (units.size() + extraUnits) * sizeof(WCHAR));
  if (!h) return nullptr;
  auto* p = static_cast<WCHAR*>(LocalLock(h));
  if (!units.empty()) memcpy(p, units.data(), units.size() * sizeof(WCHAR));
  LocalUnlock(h);
  return h;
}

// A size of 0 alone would not prove the block is gone, so the error code must also say that the
// handle is invalid.
bool Freed(HLOCAL h) { return LocalSize(h) == 0 && GetLastError() == ERROR_INVALID_HANDLE; }

// Reads up to the first null, so use it just for blocks known to be terminated.
std::u16string TextIn(HANDLE h) {
  auto* p = static_cast<const WCHAR*>(LocalLock(h));
  if (!p) return u"<unlockable>";
  std::u16string t(p);
  LocalUnlock(h);
  return t;
}

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// Gives each test two top-level windows, so that one can hold the clipboard while the other is
// refused.
class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs once per test, but a window class name can be registered only once in the
    // process, hence the static flag.
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = PlainProc;
      wc.lpszClassName = u"ClipTestWindow";
      RegisterClassW(&wc);
      registered = true;
    }
    a_ = Make(), b_ = Make();
    Screen()->ClearClipboard();
  }
  static HWND Make() {
    return CreateWindowExW(0, u"ClipTestWindow", u"w", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                           nullptr);
  }
  HWND a_ = nullptr, b_ = nullptr;
};

TEST_F(Clipboard, EveryCallButOpenNeedsItOpenAndOneOpenerHoldsIt) {
  HLOCAL h = Block(u"x", LMEM_MOVEABLE, 1);
  // The last error is reset before each refused call, so a code left by an earlier call cannot
  // satisfy the check that follows.
  SetLastError(0);
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLIPBOARD_NOT_OPEN));
  SetLastError(0);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, h), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLIPBOARD_NOT_OPEN));
  SetLastError(0);
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLIPBOARD_NOT_OPEN));
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(LocalFree(h), nullptr) << "a refused handle stays the caller's";

  ASSERT_TRUE(OpenClipboard(a_));
  EXPECT_TRUE(OpenClipboard(a_)) << "the opener may open it again";
  SetLastError(0);
  EXPECT_FALSE(OpenClipboard(b_));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // A null window counts as another opener while a_ holds the clipboard.
  EXPECT_FALSE(OpenClipboard(nullptr));
  // One close is enough although a_ opened twice: opens are not counted, and b_ can open straight
  // afterwards.
  EXPECT_TRUE(CloseClipboard());
  EXPECT_TRUE(OpenClipboard(b_)) << "free again once closed";
  EXPECT_TRUE(CloseClipboard());

  // Creating and then destroying a window yields a handle that was once valid, the case a stale
  // owner would present.
  HWND gone = Make();
  DestroyWindow(gone);
  SetLastError(0);
  EXPECT_FALSE(OpenClipboard(gone));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_TRUE(OpenClipboard(nullptr)) << "the failed open left it closed";
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(Clipboard, SetTextBelongsToTheClipboardAndReachesTheScreenWhenItCloses) {
  Screen()->SetClipboardText(u"before");
  ASSERT_TRUE(OpenClipboard(a_));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT)) << "emptied";
  // The opener sees the emptied state at once, although the screen still holds "before" until the
  // close.
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  HLOCAL first = Block(u"first", LMEM_MOVEABLE | LMEM_ZEROINIT, 1);
  HLOCAL h = Block(u"line\r\n\u65E5\u672C", LMEM_MOVEABLE | LMEM_ZEROINIT, 1);
  ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, first), first);
  ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, h), h);
  EXPECT_TRUE(Freed(first)) << "replaced text is freed by the clipboard";
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), h) << "the opener reads back what it set";
  EXPECT_EQ(ScreenText(), u"before") << "nobody else sees it before the clipboard closes";
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(ScreenText(), u"line\r\n\u65E5\u672C");
  EXPECT_TRUE(Freed(h)) << "read and freed when the clipboard closed";
}

// Each row gives a block's units, the zeroed units after them and the text expected on the screen.
// "ab\0cd" is built with its length of 5, because a plain literal would already stop at the null
// and never put "cd" in the block.
TEST_F(Clipboard, TextEndsAtItsFirstNullAndNeverPastItsBlock) {
  struct Case {
    std::u16string units;
    size_t extraUnits;
    std::u16string want;
  } cases[] = {
      {u"terminated", 1, u"terminated"},
      {std::u16string(u"ab\0cd", 5), 1, u"ab"},
      {u"no terminator", 0, u"no terminator"},  // the block's end ends it
      {std::u16string(1, u'\0'), 0, u""},
      {u"roomy", 40, u"roomy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.units.begin(), c.units.end()));
    HLOCAL h = Block(c.units, LMEM_MOVEABLE | LMEM_ZEROINIT, c.extraUnits);
    ASSERT_TRUE(OpenClipboard(a_));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, h), h);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(ScreenText(), c.want);
  }
}

TEST_F(Clipboard, RefusedDataStaysTheCallers) {
  // An address outside the heap, to be refused as a handle; it must never reach LocalFree.
  WCHAR onStack[4] = u"abc";
  struct Case {
    const char* what;
    bool openWithoutWindow;
    UINT format;
    HLOCAL h;
    DWORD error;
  } cases[] = {
      {"another format", false, 1, Block(u"abc", LMEM_MOVEABLE, 1), ERROR_INVALID_PARAMETER},
      {"rendering on request", false, CF_UNICODETEXT, nullptr, ERROR_INVALID_PARAMETER},
      {"memory not of the heap", false, CF_UNICODETEXT, reinterpret_cast<HLOCAL>(onStack), ERROR_INVALID_HANDLE},
      {"emptied with no owner", true, CF_UNICODETEXT, Block(u"abc", LMEM_MOVEABLE, 1), ERROR_CLIPBOARD_NOT_OPEN},
  };
  Screen()->SetClipboardText(u"kept");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptying makes the opening window the owner. Opened with null there is none, so the set that
    // follows fails even though the clipboard is open.
    ASSERT_TRUE(OpenClipboard(c.openWithoutWindow ? nullptr : a_));
    if (c.openWithoutWindow) {
      ASSERT_TRUE(EmptyClipboard());
    }
    SetLastError(0);
    EXPECT_EQ(SetClipboardData(c.format, c.h), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    ASSERT_TRUE(CloseClipboard());
    // Freeing succeeds only if the refused call left the block alone. The null handle and the
    // stack address have nothing to free.
    if (c.h && c.h != reinterpret_cast<HLOCAL>(onStack)) {
      EXPECT_EQ(LocalFree(c.h), nullptr) << "still the caller's";
    }
  }
  EXPECT_EQ(ScreenText(), u"<none>") << "only the last case emptied it";
}

TEST_F(Clipboard, ReadTextIsTheClipboardsUntilItCloses) {
  ASSERT_TRUE(OpenClipboard(b_));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr) << "nothing on the screen's clipboard";
  ASSERT_TRUE(CloseClipboard());

  // Text put straight into the backend plays the part of a copy made by another program.
  Screen()->SetClipboardText(u"from another program\r\n");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT)) << "asked without opening";
  EXPECT_FALSE(IsClipboardFormatAvailable(1));
  ASSERT_TRUE(OpenClipboard(b_));
  EXPECT_EQ(GetClipboardData(1), nullptr);
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(TextIn(h), u"from another program\r\n");
  // A repeated read returns the same handle, so a reader must not free it and must copy the text
  // before closing.
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), h) << "one handle per opening";
  ASSERT_TRUE(CloseClipboard());
  EXPECT_TRUE(Freed(h)) << "the clipboard frees what it handed out";
  EXPECT_EQ(ScreenText(), u"from another program\r\n") << "reading changes nothing";

  // Emptying alone clears the screen's clipboard.
  ASSERT_TRUE(OpenClipboard(a_));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(CloseClipboard());
  EXPECT_FALSE(Screen()->HasClipboardText());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

TEST_F(Clipboard, EditControlCopiesCutsAndPastesThroughTheCalls) {
  HWND e = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 200, 100, a_, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(e, nullptr);
  SetWindowTextW(e, u"one two\r\nthree");
  auto text = [&] {
    WCHAR buf[64] = {};
    GetWindowTextW(e, buf, 64);
    return std::u16string(buf);
  };
  // Positions count both \r and \n: "two" starts at 4, the line break fills 7 and 8, and "three"
  // ends at 14.
  SendMessageW(e, EM_SETSEL, 4, 14);
  SendMessageW(e, WM_COPY, 0, 0);
  EXPECT_EQ(ScreenText(), u"two\r\nthree");

  // While another window holds the clipboard open a cut cannot copy, so it takes nothing away.
  ASSERT_TRUE(OpenClipboard(b_));
  SendMessageW(e, EM_SETSEL, 0, 3);
  SendMessageW(e, WM_CUT, 0, 0);
  EXPECT_EQ(text(), u"one two\r\nthree");
  // The first three units are still selected, so a paste that got through would replace "one" with
  // the text copied earlier.
  SendMessageW(e, WM_PASTE, 0, 0);
  EXPECT_EQ(text(), u"one two\r\nthree") << "nor can a paste read it";
  ASSERT_TRUE(CloseClipboard());
  // The refused cut left the selection at 0 to 3, so the same message now removes "one" without
  // selecting again.
  SendMessageW(e, WM_CUT, 0, 0);
  EXPECT_EQ(text(), u" two\r\nthree");
  EXPECT_EQ(ScreenText(), u"one");

  // Text from elsewhere pastes up to its first null, as the format defines it.
  Screen()->SetClipboardText(std::u16string(u"[ab\0cd]", 7));
  // An empty selection at 0 inserts without replacing. Of the seven units only "[ab" comes before
  // the null, so it lands in front of " two".
  SendMessageW(e, EM_SETSEL, 0, 0);
  SendMessageW(e, WM_PASTE, 0, 0);
  EXPECT_EQ(text(), u"[ab two\r\nthree");
  DestroyWindow(e);
}

}  // namespace
