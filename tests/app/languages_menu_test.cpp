// The program started under a Japanese, an English and the C locale: the menu its bar drops,
// read through the menu API as the user opens it.
#include <functional>
#include <string>

#include "app_harness.h"

#include "controls/menu_internal.h"
#include "kernel/settings.h"
#include "user/timers.h"

using namespace harness;

namespace {

struct Labels {
  const char* locale;
  const char16_t* findPrev;    // in Edit > Find/Replace
  const char16_t* replNext;
  const char16_t* saveAs;      // in Menu
};

void PrintTo(const Labels& l, std::ostream* os) { *os << l.locale; }

WNDPROC g_mainProc = nullptr;
HMENU g_dropped = nullptr;  // the last menu the main window was told is opening

LRESULT CALLBACK SeeDrops(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITMENUPOPUP) g_dropped = reinterpret_cast<HMENU>(wParam);
  return CallWindowProcW(g_mainProc, hwnd, msg, wParam, lParam);
}

std::u16string LabelOf(HMENU menu, UINT id) {
  WCHAR buf[64] = {};
  int n = GetMenuStringW(menu, id, buf, 64, MF_BYCOMMAND);
  return std::u16string(buf, n > 0 ? size_t(n) : 0);
}

class LanguagesMenu : public ::testing::TestWithParam<Labels> {
 protected:
  void SetUp() override {
    // Each case is a process of its own: the locale is set before anything of the program runs.
    plat::settings::Override("LANG", GetParam().locale);
    ASSERT_EQ(Start(nullptr), 1);
    g_mainProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(g_app.hwndMain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SeeDrops)));
  }

  // Opens the drop-down of bar button index with a tap, reads it while it is open, closes it.
  void ReadDropDown(int index, const std::function<void(HMENU)>& read) {
    g_dropped = nullptr;
    bool seen = false;
    plat::user::AddInternalTimer(60, [&] {
      seen = plat::menus::Tracking();
      read(g_dropped);
      PostMessageW(g_app.hwndMain, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    RECT r{};
    ASSERT_TRUE(plat::menus::MenuBarButtonRect(g_app.hwndMenuBar, index, r));
    am::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    am::PumpUntilIdle();
    EXPECT_TRUE(seen) << "the menu was not open while read";
    EXPECT_FALSE(plat::menus::Tracking());
  }
};

TEST_P(LanguagesMenu, DroppedMenusSpeakTheLocalesLanguage) {
  const Labels& want = GetParam();
  ReadDropDown(0, [&](HMENU edit) {
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(LabelOf(edit, IDM_FIND_PREV), want.findPrev);
    EXPECT_EQ(LabelOf(edit, IDM_REPLACE_NEXT), want.replNext);
  });
  ReadDropDown(1, [&](HMENU menu) {
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(LabelOf(menu, IDM_SAVE_AS), want.saveAs);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LanguagesMenu,
    ::testing::Values(Labels{"ja_JP.UTF-8", u"Find Prev\tCtrl+3", u"Repl Next\tCtrl+6", u"Save as..."},
                      Labels{"en_US.UTF-8", u"Find Previous\tCtrl+3", u"Replace Next\tCtrl+6", u"Save As..."},
                      Labels{"C.UTF-8", u"Find Prev\tCtrl+3", u"Repl Next\tCtrl+6", u"Save as..."}),
    [](const ::testing::TestParamInfo<Labels>& info) {
      std::string name = info.param.locale;
      return name.substr(0, name.find('.')) == "C" ? std::string("C") : name.substr(0, name.find('.'));
    });

}  // namespace
