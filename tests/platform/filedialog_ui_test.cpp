// The open and save dialogs driven through their own screen: folders and filtered files,
// going into and out of folders, the type list, typing a name, OK and Cancel.
#include <gtest/gtest.h>
#include <windows.h>
#include <commdlg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "dialogs/filedialog_controls.h"
#include "kernel/paths.h"
#include "shell_test_helpers.h"
#include "../support/test_support.h"

using namespace shelltest;
namespace am = plat::automation;
namespace fd = plat::filedialog;

namespace {

// Drives the real dialogs by taps, keys and control messages against a small folder tree on disk.
// Each test installs a callback with OnDialog before it calls GetOpenFileNameW or
// GetSaveFileNameW; the callback acts on the open dialog and has to end it by accepting or
// cancelling. The outcome is then read from the return value, the caller's buffer and the recorded
// message boxes. Those records build up, so the tests compare their number with one taken
// beforehand.
const WCHAR kStandard[] = u"Text (*.txt)\0*.txt\0All (*.*)\0*.*\0";

// Creates the file or cuts an existing one down to a single byte. The folder must already exist,
// since a failed open goes unnoticed.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

class FileDialogUi : public ::testing::Test {
 protected:
  void SetUp() override {
    root = TestRoot() + "/docs";
    mkdir(root.c_str(), 0700);
    mkdir((root + "/sub").c_str(), 0700);
    mkdir((root + "/locked").c_str(), 0700);
    // The names are chosen for the filter: one matches in lower case, one in upper case, one has
    // another extension, and one matches but starts with a dot.
    for (auto f : {"/a.txt", "/b.log", "/c.TXT", "/.hidden.txt", "/sub/d.txt", "/locked/e.txt"}) Touch(root + f);
    // Must come after the files are made, since an ordinary user could not create e.txt in a
    // folder without rights.
    chmod((root + "/locked").c_str(), 0);
    docs = plat::paths::ToDevice(root);
    owner = MakeRecorder();
    am::PumpUntilIdle();
  }
  void TearDown() override {
    // Gives the folder its rights back, without which an ordinary user could neither rewrite nor
    // delete the file inside.
    chmod((root + "/locked").c_str(), 0700);
    DestroyWindow(owner);
  }
  // Reads the entries in the order the list holds them. LB_GETTEXT is given no buffer size, so
  // every entry must be shorter than 300 units.
  static std::vector<std::u16string> Items(HWND dlg) {
    HWND list = GetDlgItem(dlg, fd::kIdList);
    std::vector<std::u16string> out;
    LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
      WCHAR buf[300] = {};
      SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
      out.emplace_back(buf);
    }
    return out;
  }
  // Finds the middle of an entry in screen coordinates, which is what Tap takes. LB_GETITEMRECT
  // answers in the list's own coordinates, hence the conversion. The entry has to be scrolled into
  // view for the point to fall on it.
  static POINT ItemAt(HWND dlg, const std::u16string& name) {
    HWND list = GetDlgItem(dlg, fd::kIdList);
    LRESULT i = SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str()));
    EXPECT_GE(i, 0) << "no entry";
    RECT r{};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    POINT c = CenterOf(r);
    ClientToScreen(list, &c);
    return c;
  }
  static void TapEntry(HWND dlg, const std::u16string& name) {
    POINT c = ItemAt(dlg, name);
    am::Tap(c.x, c.y);
  }
  static void DoubleTapEntry(HWND dlg, const std::u16string& name) {
    // The point is worked out once, so both taps land on the same spot and the list is not
    // searched again between them.
    POINT c = ItemAt(dlg, name);
    am::Tap(c.x, c.y);
    am::Tap(c.x, c.y);
  }
  static std::u16string Field(HWND dlg, int id) {
    WCHAR buf[300] = {};
    GetDlgItemTextW(dlg, id, buf, 300);
    return buf;
  }
  // The returned structure points at the caller's buffer, which must outlive the dialog call. max
  // counts the terminator. Flags and nFilterIndex stay zero unless a test sets them.
  OPENFILENAMEW Request(WCHAR* buf, DWORD max = 260, const WCHAR* defExt = nullptr) {
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = kStandard;
    ofn.lpstrFile = buf;
    ofn.nMaxFile = max;
    ofn.lpstrDefExt = defExt;
    return ofn;
  }
  std::string root;
  std::u16string docs;
  HWND owner = nullptr;
};

TEST_F(FileDialogUi, OpenListsFoldersAndMatchingFilesAndReturnsTheChoice) {
  WCHAR buf[260] = {};
  std::u16string proposed = docs + u"\\a.txt";
  std::copy(proposed.begin(), proposed.end(), buf);
  size_t boxes = am::MessageBoxes().size();
  am::OnDialog([&](HWND dlg) {
    // Folders come first, then the files that match "*.txt" in either case. b.log fails the
    // pattern, and .hidden.txt is left out although it matches.
    EXPECT_EQ(Items(dlg), (std::vector<std::u16string>{u"locked", u"sub", u"a.txt", u"c.TXT"}));
    HWND type = GetDlgItem(dlg, fd::kIdType);
    EXPECT_EQ(SendMessageW(type, CB_GETCOUNT, 0, 0), 2);
    // With nFilterIndex left at zero the first type is selected.
    EXPECT_EQ(SendMessageW(type, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Field(dlg, fd::kIdName), u"a.txt");
    EXPECT_EQ(Field(dlg, fd::kIdFolder), docs);
    RECT r, wa = plat::user::WorkArea();
    GetWindowRect(dlg, &r);
    EXPECT_EQ(r.left, wa.left);
    EXPECT_EQ(r.right, wa.right);
    EXPECT_EQ(r.top, wa.top);
    Shot("filedialog_open.png");
    TapEntry(dlg, u"c.TXT");
    EXPECT_EQ(Field(dlg, fd::kIdName), u"c.TXT");
    am::ClickDone(dlg);
  });
  OPENFILENAMEW ofn = Request(buf);
  EXPECT_TRUE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(std::u16string(buf), docs + u"\\c.TXT");
  EXPECT_EQ(am::MessageBoxes().size(), boxes);
}

TEST_F(FileDialogUi, IntoAndOutOfFoldersAndAnotherType) {
  WCHAR buf[260] = {};
  std::u16string proposed = docs + u"\\a.txt";
  std::copy(proposed.begin(), proposed.end(), buf);
  am::OnDialog([&](HWND dlg) {
    DoubleTapEntry(dlg, u"sub");
    EXPECT_EQ(Field(dlg, fd::kIdFolder), docs + u"\\sub");
    EXPECT_EQ(Items(dlg), (std::vector<std::u16string>{u"d.txt"}));
    am::ClickButton(dlg, fd::kIdUp);
    EXPECT_EQ(Field(dlg, fd::kIdFolder), docs);
    // The type list: "All (*.*)" shows the log file too.
    HWND type = GetDlgItem(dlg, fd::kIdType);
    RECT r;
    GetWindowRect(type, &r);
    // Taps 4 pixels inside the right edge, at half height, to drop the list.
    am::Tap(r.right - 4, (r.top + r.bottom) / 2);
    HWND dropped = FindVisible(u"listbox");
    ASSERT_TRUE(dropped);
    RECT ir;
    // Entry 1 is the second type, "All (*.*)". Its rectangle is relative to the dropped list, a
    // window of its own, so that window does the conversion.
    SendMessageW(dropped, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&ir));
    POINT c = CenterOf(ir);
    ClientToScreen(dropped, &c);
    am::Tap(c.x, c.y);
    EXPECT_EQ(SendMessageW(type, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Items(dlg), (std::vector<std::u16string>{u"locked", u"sub", u"a.txt", u"b.log", u"c.TXT"}));
    DoubleTapEntry(dlg, u"b.log");  // a double tap on a file takes it
  });
  OPENFILENAMEW ofn = Request(buf);
  EXPECT_TRUE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(std::u16string(buf), docs + u"\\b.log");
  // nFilterIndex counts from one, so entry 1 of the combo box comes back as 2.
  EXPECT_EQ(ofn.nFilterIndex, 2u);
}

TEST_F(FileDialogUi, OpenRefusesAMissingNameAndCancelLeavesTheBuffer) {
  WCHAR buf[260] = {};
  std::u16string proposed = docs + u"\\a.txt";
  std::copy(proposed.begin(), proposed.end(), buf);
  size_t boxes = am::MessageBoxes().size();
  bool stillOpen = false;
  am::OnDialog([&](HWND dlg) {
    SetDlgItemTextW(dlg, fd::kIdName, u"nope.txt");
    am::ClickDone(dlg);
    // Noted here because the dialog is gone by the time the call returns.
    stillOpen = IsWindow(dlg) && IsWindowVisible(dlg);
    DoubleTapEntry(dlg, u"locked");  // unreadable: shown empty (root reads it anyway)
    EXPECT_EQ(Field(dlg, fd::kIdFolder), docs + u"\\locked");
    // Root can read a folder whose rights are zero, so the empty list is expected for other users
    // only.
    if (geteuid() != 0) {
      EXPECT_TRUE(Items(dlg).empty());
    }
    am::ClickButton(dlg, fd::kIdUp);
    // Resolves to the folder "gone" under root and clears a leftover from an earlier run, so that
    // it starts out empty.
    rmdir((root + "/sub/../gone").c_str());
    mkdir((root + "/gone").c_str(), 0700);
    am::ClickButton(dlg, fd::kIdUp);  // the root's parent, then back down: the list is read anew
    // The whole path is typed, so it works from the parent folder where the dialog now stands.
    SetDlgItemTextW(dlg, fd::kIdName, docs.c_str());
    am::ClickDone(dlg);       // a folder typed as the name opens it
    EXPECT_EQ(Field(dlg, fd::kIdFolder), docs);
    rmdir((root + "/gone").c_str());  // vanishes while shown
    // The list was read before the folder was removed, so the entry is still there to tap. The
    // dialog goes in and shows an empty folder.
    DoubleTapEntry(dlg, u"gone");
    EXPECT_EQ(Field(dlg, fd::kIdFolder), docs + u"\\gone");
    EXPECT_TRUE(Items(dlg).empty());
    am::ClickButton(dlg, IDCANCEL);
  });
  OPENFILENAMEW ofn = Request(buf);
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(std::u16string(buf), proposed);
  // Only the missing name brings up a message. The unreadable folder and the vanished one open
  // empty without a word.
  ASSERT_EQ(am::MessageBoxes().size(), boxes + 1);
  EXPECT_NE(am::MessageBoxes().back().text.find(u"nope.txt"), std::u16string::npos);
}

TEST_F(FileDialogUi, SaveTypesANameAndGetsTheDefaultExtension) {
  WCHAR buf[260] = {};
  am::OnDialog([&](HWND dlg) {
    // An empty buffer proposes nothing, so the dialog starts in the home folder with an empty
    // name.
    EXPECT_EQ(Field(dlg, fd::kIdFolder), plat::paths::HomeDevicePath());
    EXPECT_EQ(Field(dlg, fd::kIdName), u"");
    // Typed text goes to the control with the focus, so the name field must have it first.
    SetFocus(GetDlgItem(dlg, fd::kIdName));
    am::TypeText(u"notes");
    EXPECT_EQ(Field(dlg, fd::kIdName), u"notes");
    Shot("filedialog_save.png");
    am::ClickDone(dlg);
  });
  OPENFILENAMEW ofn = Request(buf, 260, u"txt");
  EXPECT_TRUE(GetSaveFileNameW(&ofn));
  EXPECT_EQ(std::u16string(buf), plat::paths::HomeDevicePath() + u"\\notes.txt");
}

TEST_F(FileDialogUi, SaveRefusesAPathLongerThanTheBuffer) {
  WCHAR buf[260] = {};
  std::u16string proposed = docs + u"\\a.txt";
  std::copy(proposed.begin(), proposed.end(), buf);
  size_t boxes = am::MessageBoxes().size();
  am::OnDialog([&](HWND dlg) {
    SetDlgItemTextW(dlg, fd::kIdName, std::u16string(40, u'n').c_str());
    am::ClickDone(dlg);
    // Works only because the refusal left the dialog open.
    am::ClickButton(dlg, IDCANCEL);
  });
  // The proposal is docs plus 6 units, so the limit is docs plus 14 with the terminator. The typed
  // name needs docs plus 1 + 40 + 4 = 45 and cannot fit.
  OPENFILENAMEW ofn = Request(buf, static_cast<DWORD>(proposed.size() + 8), u"txt");
  EXPECT_FALSE(GetSaveFileNameW(&ofn));
  EXPECT_EQ(std::u16string(buf), proposed);
  EXPECT_EQ(am::MessageBoxes().size(), boxes + 1);
}

}  // namespace

namespace {

TEST_F(FileDialogUi, SaveAsksBeforeReplacingWhenAskedToAndRefusesMissingFolders) {
  WCHAR buf[260] = {};
  std::u16string proposed = docs + u"\\a.txt";
  std::copy(proposed.begin(), proposed.end(), buf);
  size_t boxes = am::MessageBoxes().size();
  // Answers No to yes/no questions and OK to plain messages, so one handler serves both of the
  // first two refusals.
  am::OnMessageBox([](const am::MessageBoxRecord& r) {
    return (r.style & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
  });
  am::OnDialog([&](HWND dlg) {
    SetDlgItemTextW(dlg, fd::kIdName, u"nowhere\\x.txt");
    am::ClickDone(dlg);  // no such folder: told, stays
    SetDlgItemTextW(dlg, fd::kIdName, u"a.txt");
    am::ClickDone(dlg);  // exists: asked, "No" keeps the dialog
    // Changes the answer while the dialog is still open. The name is still a.txt, so the next Done
    // asks again and this time goes through.
    am::OnMessageBox([](const am::MessageBoxRecord&) { return IDYES; });
    am::ClickDone(dlg);
  });
  OPENFILENAMEW ofn = Request(buf, 260, u"txt");
  // Request leaves Flags at zero, so the question about replacing has to be asked for here.
  ofn.Flags = OFN_OVERWRITEPROMPT;
  EXPECT_TRUE(GetSaveFileNameW(&ofn));
  am::OnMessageBox(nullptr);
  EXPECT_EQ(std::u16string(buf), docs + u"\\a.txt");
  // One message for the missing folder, one question answered No and one answered Yes, in that
  // order.
  ASSERT_EQ(am::MessageBoxes().size(), boxes + 3);
  EXPECT_NE(am::MessageBoxes()[boxes].text.find(u"nowhere"), std::u16string::npos);
  EXPECT_EQ(am::MessageBoxes()[boxes + 1].style & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
}

TEST_F(FileDialogUi, StartsAtHomeWhenTheProposedFolderIsGone) {
  WCHAR buf[260] = {};
  // Neither "missing" nor "deeper" exists. The folder falls back to home, but the proposed name is
  // kept.
  std::u16string proposed = docs + u"\\missing\\deeper\\name.txt";
  std::copy(proposed.begin(), proposed.end(), buf);
  am::OnDialog([&](HWND dlg) {
    EXPECT_EQ(Field(dlg, fd::kIdFolder), plat::paths::HomeDevicePath());
    EXPECT_EQ(Field(dlg, fd::kIdName), u"name.txt");
    am::ClickButton(dlg, IDCANCEL);
  });
  OPENFILENAMEW ofn = Request(buf);
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(std::u16string(buf), proposed);
}

}  // namespace

namespace {

// Keys go to a dropped list inside a dialog: Enter chooses there and does not end the dialog.
TEST_F(FileDialogUi, EnterInADroppedTypeListChoosesWithoutClosingTheDialog) {
  WCHAR buf[260] = {};
  std::u16string proposed = docs + u"\\a.txt";
  std::copy(proposed.begin(), proposed.end(), buf);
  bool openAfterEnter = false;
  am::OnDialog([&](HWND dlg) {
    HWND type = GetDlgItem(dlg, fd::kIdType);
    RECT r;
    GetWindowRect(type, &r);
    am::Tap(r.left + 10, (r.top + r.bottom) / 2);
    ASSERT_TRUE(SendMessageW(type, CB_GETDROPPEDSTATE, 0, 0));
    // Moves from entry 0 to entry 1 in the dropped list; Enter then takes it.
    am::PressKey(VK_DOWN);
    am::PressKey(VK_RETURN);
    // Both halves matter: the dialog must still exist, and the list must have closed.
    openAfterEnter = IsWindow(dlg) && !SendMessageW(type, CB_GETDROPPEDSTATE, 0, 0);
    EXPECT_EQ(SendMessageW(type, CB_GETCURSEL, 0, 0), 1);
    // Two folders and the three files a.txt, b.log and c.TXT.
    EXPECT_EQ(Items(dlg).size(), 5u) << "the list follows the new type";
    am::PressKey(VK_ESCAPE);  // now the dialog's Cancel
  });
  OPENFILENAMEW ofn = Request(buf);
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_TRUE(openAfterEnter);
  EXPECT_EQ(std::u16string(buf), proposed);
}

}  // namespace

namespace {

// Names the dialog could not hand back whole (a '\' inside a host name, a path longer than the
// caller's buffer) are not listed, so they cannot be chosen as another file's name.
TEST_F(FileDialogUi, ListsOnlyNamesItCanHandBackWhole) {
  // A host file name may contain '\', which in a device path would read as a folder "back" with
  // "slash.txt" in it.
  Touch(root + "/back\\slash.txt");
  Touch(root + "/fits.txt");
  Touch(root + "/a-much-longer-name.txt");
  WCHAR buf[260] = {};
  std::u16string proposed = docs + u"\\a.txt";
  std::copy(proposed.begin(), proposed.end(), buf);
  am::OnDialog([&](HWND dlg) {
    EXPECT_EQ(Items(dlg), (std::vector<std::u16string>{u"locked", u"sub", u"a.txt", u"c.TXT", u"fits.txt"}));
    am::ClickButton(dlg, IDCANCEL);
  });
  // Room for the folder, one separator, the 8 units of "fits.txt" and the terminator. That name
  // fits exactly, while the 22 units of "a-much-longer-name.txt" do not.
  OPENFILENAMEW ofn = Request(buf, DWORD(docs.size() + 1 + 8 + 1));
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
}

}  // namespace
