// The file chooser as it looks: the end of a long folder path shows, long names that differ late
// can be told apart, and the one accept is the Done in its caption. Read back from the screen.
#include <gtest/gtest.h>
#include <windows.h>
#include <commdlg.h>
#include <sys/stat.h>

#include <fstream>

#include "dialogs/filedialog_controls.h"
#include "kernel/paths.h"
#include "shell_test_helpers.h"
#include "../support/test_support.h"

using namespace shelltest;
namespace am = plat::automation;
namespace fd = plat::filedialog;

namespace {

// The screen pixels under a window (or a part of it, in its client coordinates).
std::vector<uint32_t> PixelsOf(HWND h, RECT part) {
  MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&part), 2);
  std::vector<uint32_t> all = am::ScreenPixels(), out;
  int sw = GetSystemMetrics(SM_CXSCREEN);
  for (int y = part.top; y < part.bottom; ++y)
    for (int x = part.left; x < part.right; ++x) out.push_back(all[size_t(y) * sw + size_t(x)]);
  return out;
}

struct Seen {
  std::vector<uint32_t> folder, first, second;
  bool hasOkButton = true;
};

// Opens the chooser on folder and looks at it; accepts with the caption's Done.
Seen Look(HWND owner, const std::string& folder, const std::u16string& a, const std::u16string& b) {
  Seen s;
  WCHAR buf[260] = {};
  std::u16string proposed = plat::paths::ToDevice(folder) + u"\\" + a;
  std::copy(proposed.begin(), proposed.end(), buf);
  am::OnDialog([&](HWND dlg) {
    am::PumpUntilIdle();
    HWND path = GetDlgItem(dlg, fd::kIdFolder), list = GetDlgItem(dlg, fd::kIdList);
    RECT r;
    GetClientRect(path, &r);
    s.folder = PixelsOf(path, r);
    for (int i = 0; i < 2; ++i) {
      LRESULT at = SendMessageW(list, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM((i ? b : a).c_str()));
      RECT ir{};
      SendMessageW(list, LB_GETITEMRECT, WPARAM(at), LPARAM(&ir));
      SendMessageW(list, LB_SETCURSEL, WPARAM(-1), 0);  // neither highlighted
      am::PumpUntilIdle();
      (i ? s.second : s.first) = PixelsOf(list, ir);
    }
    s.hasOkButton = GetDlgItem(dlg, IDOK) != nullptr;
    am::ClickDone(dlg);
  });
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = u"All (*.*)\0*.*\0";
  ofn.lpstrFile = buf;
  ofn.nMaxFile = 260;
  EXPECT_TRUE(GetOpenFileNameW(&ofn)) << "Done accepts";
  EXPECT_EQ(std::u16string(buf), proposed);
  return s;
}

TEST(FileDialogLooks, LongPathsAndNamesStayApart) {
  HWND owner = MakeRecorder();
  am::PumpUntilIdle();
  // Two deep folders that differ only in their last part.
  std::string deep = TestRoot();
  for (int i = 0; i < 6; ++i) {
    deep += "/a-folder-with-a-long-name-" + std::to_string(i);
    mkdir(deep.c_str(), 0700);
  }
  std::u16string a = u"a-rather-long-file-name-that-goes-on-and-on-number-one.txt";
  std::u16string b = u"a-rather-long-file-name-that-goes-on-and-on-number-two.txt";
  std::vector<Seen> seen;
  for (const char* last : {"alpha", "omega"}) {
    std::string folder = deep + "/" + last;
    mkdir(folder.c_str(), 0700);
    for (const auto& name : {a, b}) std::ofstream(folder + "/" + std::string(name.begin(), name.end())) << "x";
    seen.push_back(Look(owner, folder, a, b));
  }
  EXPECT_NE(seen[0].folder, seen[1].folder) << "the end of the path shows: alpha and omega look different";
  for (const Seen& s : seen) {
    EXPECT_NE(s.first, s.second) << "names that differ near their end look different";
    EXPECT_FALSE(s.hasOkButton) << "one OK: the Done in the caption";
  }
  DestroyWindow(owner);
}

}  // namespace
