// Message boxes on screen: how each kind ends, the text as its static child carries it, and a
// word longer than the box's width.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <functional>

#include "automation/automation.h"
#include "user/timers.h"

namespace {

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

HWND MakeMain() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = u"BoxTestMain";
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"BoxTestMain", u"Quillet", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

// Shows a real box and runs act on it once it is up; returns what MessageBoxW returned.
int ShowBox(HWND owner, const std::u16string& text, UINT type, std::function<void(HWND box)> act) {
  plat::automation::OnMessageBox([act](const plat::automation::MessageBoxRecord&) {
    plat::user::AddInternalTimer(30, [act] { act(GetActiveWindow()); });
    return 0;
  });
  int r = MessageBoxW(owner, text.c_str(), u"Quillet", type);
  plat::automation::OnMessageBox(nullptr);
  return r;
}

void PressKey(HWND box, UINT vk) {
  PostMessageW(GetFocus() ? GetFocus() : box, WM_KEYDOWN, vk, 0);
}

TEST(ShownBox, HowEachKindEnds) {
  HWND main = MakeMain();
  struct Case {
    const char* name;
    UINT type;
    std::function<void(HWND)> act;
    int want;
  } cases[] = {
      {"OkEscape", MB_OK, [](HWND b) { PressKey(b, VK_ESCAPE); }, IDOK},
      {"OkClose", MB_OK, [](HWND b) { PostMessageW(b, WM_CLOSE, 0, 0); }, IDOK},
      {"OkCancelCommand", MB_OK, [](HWND b) { PostMessageW(b, WM_COMMAND, IDCANCEL, 0); }, IDOK},
      {"OkWithIconClose", MB_OK | MB_ICONINFORMATION, [](HWND b) { PostMessageW(b, WM_CLOSE, 0, 0); }, IDOK},
      {"OkCancelClose", MB_OKCANCEL, [](HWND b) { PostMessageW(b, WM_CLOSE, 0, 0); }, IDCANCEL},
      {"YesNoCancelClose", MB_YESNOCANCEL, [](HWND b) { PostMessageW(b, WM_CLOSE, 0, 0); }, IDCANCEL},
      // Without a Cancel the box cannot be closed: it waits for its answer.
      {"YesNoClose", MB_YESNO, [](HWND b) {
         PostMessageW(b, WM_CLOSE, 0, 0);
         PostMessageW(b, WM_COMMAND, IDCANCEL, 0);
         plat::user::AddInternalTimer(60, [b] { PostMessageW(b, WM_COMMAND, IDNO, 0); });
       }, IDNO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShowBox(main, u"Question", c.type, c.act), c.want);
    EXPECT_TRUE(IsWindowEnabled(main));
  }
  DestroyWindow(main);
}

TEST(ShownBox, TheTextIsTheWindowTextOfItsStaticChildAndWrapsAnOverlongWord) {
  HWND main = MakeMain();
  // The not-found message for a find text longer than the box is wide.
  std::u16string word(258, u'w');
  std::u16string text = u"\"" + word + u"\"\u304c\u898b\u3064\u304b\u308a\u307e\u305b\u3093";
  for (UINT icon : {0u, UINT(MB_ICONINFORMATION)}) {
    SCOPED_TRACE(icon);
    std::u16string cls, shown;
    RECT staticRect{}, client{}, need{}, one{};
    ShowBox(main, text, MB_OK | icon, [&](HWND box) {
      HWND s = GetDlgItem(box, 0xFFFF);
      if (s) {
        WCHAR buf[64] = {};
        GetClassNameW(s, buf, 64);
        cls = buf;
        std::u16string t(size_t(GetWindowTextLengthW(s)) + 1, u'\0');
        t.resize(size_t(GetWindowTextW(s, t.data(), int(t.size()))));
        shown = t;
        GetWindowRect(s, &staticRect);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&staticRect), 2);
        GetClientRect(box, &client);
        // Everything the static draws fits in it: the long word breaks inside the width.
        HDC dc = GetDC(s);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(s, WM_GETFONT, 0, 0)));
        need = RECT{0, 0, staticRect.right - staticRect.left, 0};
        DrawTextW(dc, text.c_str(), int(text.size()), &need, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
        one = RECT{0, 0, 0, 0};
        DrawTextW(dc, u"w", 1, &one, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
        SelectObject(dc, old);
        ReleaseDC(s, dc);
      }
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(cls, u"static");
    EXPECT_EQ(shown, text);
    EXPECT_LE(need.right, staticRect.right - staticRect.left);
    EXPECT_LE(need.bottom, staticRect.bottom - staticRect.top);
    EXPECT_GE(need.bottom, 3 * one.bottom) << "the word runs over several lines";
    EXPECT_LE(staticRect.right, client.right);
    EXPECT_LE(staticRect.bottom, client.bottom);
  }
  DestroyWindow(main);
}

}  // namespace
