// Real instances side by side, driven from this process through the station: the hand-off,
// Next, Select..., Close All... and New File...
#include "app_harness.h"
#include "../support/quillet_instances.h"

#include <signal.h>
#include <sys/wait.h>

#include "kernel/paths.h"
#include "kernel/settings.h"
#include "station/station.h"

using namespace harness;
using namespace instances;

namespace {

class SideBySide : public InstancesTest {
 protected:
  // Window New and New File make a running instance start another one, and no Launch call in this
  // process returned a pid for that one. Such instances are dealt with before the base class
  // cleans up.
  void TearDown() override {
    KillInstancesOfInstances();
    InstancesTest::TearDown();
  }

  // Starts the program with exactly this device command line.
  pid_t LaunchExact(const std::u16string& commandLine) {
    // Each UTF-16 unit is encoded by itself: U+00E9 becomes C3 A9. The command line must therefore
    // hold no surrogate pairs.
    std::string utf8;
    for (char16_t c : commandLine) {
      if (c < 0x80) utf8 += char(c);
      else if (c < 0x800) utf8 += char(0xC0 | (c >> 6)), utf8 += char(0x80 | (c & 0x3F));
      else utf8 += char(0xE0 | (c >> 12)), utf8 += char(0x80 | ((c >> 6) & 0x3F)), utf8 += char(0x80 | (c & 0x3F));
    }
    instances::LaunchSpec launch;
    // The line travels in an environment variable and not as arguments, so its quotes, blanks and
    // letter case are kept as the test wrote them.
    launch.env = {{"QUILLET_CMDLINE", utf8}};
    return LaunchWith(std::move(launch));
  }

  // Starts an instance of its own and returns its main window once it is shown.
  HWND LaunchNew(const std::vector<std::string>& more = {}) {
    // The new window is recognised as the one missing from this list, so it has to be taken before
    // the launch.
    std::vector<HWND> before = Instances();
    // Without this switch the process would turn to an instance already running and end, and no
    // new window would appear.
    std::vector<std::string> args = {"-new"};
    args.insert(args.end(), more.begin(), more.end());
    Launch(args);
    HWND found = nullptr;
    // A window counts only once it has its editor, since the callers read the text at once.
    // ASSERT_TRUE cannot be used in a function that returns a value, so after a timeout the
    // failure is recorded and null is returned.
    EXPECT_TRUE(WaitFor([&] {
      for (HWND h : Instances())
        if (std::find(before.begin(), before.end(), h) == before.end() && EditorOf(h)) found = h;
      return found != nullptr;
    }));
    // Its start-up is over once it is the most recently activated.
    WaitFor([&] { return !Instances().empty() && Instances()[0] == found; }, 5000);
    // The result of the last wait is not checked: after 5 seconds the window is returned even if
    // it is not yet first in Instances().
    return found;
  }

  // An instance other than notThis whose document is text, or null.
  static HWND InstanceShowing(const std::u16string& text, HWND notThis) {
    for (HWND h : Instances())
      if (h != notThis && EditorOf(h) && TextOf(EditorOf(h)) == text) return h;
    return nullptr;
  }

  // A top-level window of another process with this title (a message box, a dialog), or null.
  HWND WaitForWindowTitled(const std::u16string& title, HWND notThis = nullptr, int guardMs = 20000) {
    // An unnamed document's main window is titled "Quillet" like several message boxes, so windows
    // of the main class are skipped by class name. notThis rules out an earlier box with the same
    // title that may still be closing. After guardMs the result is null, which callers have to
    // check.
    HWND found = nullptr;
    WaitFor([&] {
      for (const TopLevel& t : TopLevels())
        if (t.title == title && lstrcmpiW(t.cls.c_str(), u"QUILLET") != 0 && t.hwnd != notThis) found = t.hwnd;
      return found != nullptr;
    }, guardMs);
    return found;
  }

  // A failed ASSERT leaves only this helper; the calling test records the failure and carries on.
  void Press(HWND dlg, int id) {
    HWND button = GetDlgItem(dlg, id);
    ASSERT_NE(button, nullptr) << "control " << id;
    // Posted, so that whatever the click opens next does not hold this process.
    ASSERT_TRUE(PostMessageW(button, BM_CLICK, 0, 0));
  }

  void MakeModified(HWND main) {
    HWND edit = EditorOf(main);
    ASSERT_NE(edit, nullptr);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"unsaved "));
    // The question about unsaved changes depends on this flag, so the helper returns only once the
    // flag is set.
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(edit, EM_GETMODIFY, 0, 0) != 0; }));
  }

  std::u16string Dev(const std::string& host) { return plat::paths::ToDevice(host); }
};

TEST_F(SideBySide, LaunchWithoutAPathBringsTheRunningOneForward) {
  HWND first = LaunchNew();
  HWND second = LaunchNew();
  // Instances() lists the most recently activated window first, so the one launched last leads.
  ASSERT_EQ(Instances()[0], second);
  pid_t third = Launch({});
  EXPECT_TRUE(Ended(third));
  EXPECT_EQ(Instances().size(), 2u);
  EXPECT_EQ(TextOf(EditorOf(first)), u"");
  EXPECT_EQ(TextOf(EditorOf(second)), u"");
}

TEST_F(SideBySide, HandOffLoadsTheFileAndTheSenderWaits) {
  std::string path = WriteHostFile("handed.txt", "\xEF\xBB\xBFhanded over");
  HWND main = LaunchNew();
  pid_t sender = Launch({path});
  // The sender ends only after the receiver has dealt with the file, so the text can be read right
  // away, without polling.
  EXPECT_TRUE(Ended(sender));
  EXPECT_EQ(TextOf(EditorOf(main)), u"handed over");
  EXPECT_EQ(harness::WindowText(main), u"handed - Quillet");
  EXPECT_EQ(Instances().size(), 1u);
}

TEST_F(SideBySide, HandOffOfAQuotedPathLoadsIt) {
  std::string path = WriteHostFile("with blank.txt", "quoted");
  HWND main = LaunchNew();
  std::u16string text = u"\"" + Dev(path) + u"\"";
  COPYDATASTRUCT cds{};
  // The size is in bytes and includes the terminator, two bytes for each unit. SendMessageW
  // returns after the receiver has handled the block, so the local string lives long enough.
  cds.cbData = DWORD((text.size() + 1) * 2);
  cds.lpData = text.data();
  SendMessageW(main, WM_COPYDATA, WPARAM(main), LPARAM(&cds));
  EXPECT_EQ(TextOf(EditorOf(main)), u"quoted");
  EXPECT_EQ(harness::WindowText(main), u"with blank - Quillet");
}

TEST_F(SideBySide, CommandLinesWhileAnInstanceRuns) {
  std::string quoted = WriteHostFile("quoted file.txt", "quoted");
  std::string fresh = WriteHostFile("fresh file.txt", "fresh");
  HWND main = LaunchNew();

  // A quoted path is handed over with its quotes and loads.
  pid_t sender = LaunchExact(u"\"" + Dev(quoted) + u"\"");
  EXPECT_TRUE(Ended(sender));
  EXPECT_EQ(TextOf(EditorOf(main)), u"quoted");
  EXPECT_EQ(Instances().size(), 1u);

  // The switch case-sensitively: "-NEW" is a path, handed over, and fails to load there.
  sender = LaunchExact(u"-NEW x.txt");
  // The receiver shows this box while it is still handling the hand-off, and the sender waits for
  // that. The box has to be answered before the sender can end.
  HWND box = WaitForWindowTitled(u"Quillet");
  ASSERT_NE(box, nullptr);
  Press(box, IDOK);
  EXPECT_TRUE(Ended(sender));
  EXPECT_EQ(Instances().size(), 1u);
  EXPECT_EQ(TextOf(EditorOf(main)), u"quoted");

  // The switch, a blank and a quoted path with a blank: a new instance with that file.
  LaunchExact(u"-new \"" + Dev(fresh) + u"\"");
  HWND other = nullptr;
  // Here no sender ends to mark the moment, because the launched process is itself the new
  // instance. The test polls for a window other than main that shows the text.
  EXPECT_TRUE(WaitFor([&] { return (other = InstanceShowing(u"fresh", main)) != nullptr; }));
  EXPECT_EQ(harness::WindowText(other), u"fresh file - Quillet");
}

TEST_F(SideBySide, HandOffAsksAboutUnsavedChanges) {
  std::string path = WriteHostFile("next.txt", "next file");
  HWND main = LaunchNew();
  // One edit serves all three rounds: Cancel and the abandoned save both leave the document
  // modified, so the next hand-off asks again.
  MakeModified(main);

  // Cancel: the current document stays and the sender ends.
  pid_t sender = Launch({path});
  HWND box = WaitForWindowTitled(u"Save");
  ASSERT_NE(box, nullptr);
  Press(box, IDCANCEL);
  EXPECT_TRUE(Ended(sender));
  EXPECT_EQ(TextOf(EditorOf(main)), u"unsaved ");

  // Yes, then cancelling the save-as dialog: nothing is loaded either.
  sender = Launch({path});
  box = WaitForWindowTitled(u"Save");
  ASSERT_NE(box, nullptr);
  Press(box, IDYES);
  HWND saveAs = WaitForWindowTitled(u"Save As");
  ASSERT_NE(saveAs, nullptr);
  Press(saveAs, IDCANCEL);
  EXPECT_TRUE(Ended(sender));
  EXPECT_EQ(TextOf(EditorOf(main)), u"unsaved ");

  // No: the changes are dropped and the file loads.
  sender = Launch({path});
  box = WaitForWindowTitled(u"Save");
  ASSERT_NE(box, nullptr);
  Press(box, IDNO);
  EXPECT_TRUE(Ended(sender));
  EXPECT_EQ(TextOf(EditorOf(main)), u"next file");
  EXPECT_EQ(harness::WindowText(main), u"next - Quillet");
}

TEST_F(SideBySide, NextAloneDoesNothingAndWithTwoAlternates) {
  HWND a = LaunchNew();
  PostMessageW(a, WM_COMMAND, IDM_WINDOW_NEXT, 0);
  // WM_NULL has no effect of its own. The send returns once the instance has answered it, which
  // shows that it still handles messages.
  SendMessageW(a, WM_NULL, 0, 0);
  EXPECT_EQ(Instances(), std::vector<HWND>{a});

  HWND b = LaunchNew();
  ASSERT_EQ(Instances(), (std::vector<HWND>{b, a}));
  PostMessageW(b, WM_COMMAND, IDM_WINDOW_NEXT, 0);
  // Posting returns before the command has run, so the new order is awaited. With two windows,
  // Next swaps them: {b, a} becomes {a, b}, and the second Next restores {b, a}.
  EXPECT_TRUE(WaitFor([&] { return Instances() == std::vector<HWND>{a, b}; }));
  PostMessageW(a, WM_COMMAND, IDM_WINDOW_NEXT, 0);
  EXPECT_TRUE(WaitFor([&] { return Instances() == std::vector<HWND>{b, a}; }));
}

TEST_F(SideBySide, SelectListsAllWithItsOwnEntryAndADoubleTapAccepts) {
  HWND a = LaunchNew();
  HWND b = LaunchNew();
  PostMessageW(b, WM_COMMAND, IDM_WINDOW_SELECT, 0);
  HWND dlg = WaitForWindowTitled(u"Select Window");
  ASSERT_NE(dlg, nullptr);
  HWND list = GetDlgItem(dlg, IDC_WINDOW_LIST);
  ASSERT_NE(list, nullptr);
  // The dialog answers sends while its WM_INITDIALOG is still asking the other instances.
  WaitFor([&] { return SendMessageW(list, LB_GETCOUNT, 0, 0) >= 2; });
  ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
  std::vector<HWND> listed;
  // Each entry carries its window handle as item data, so the order can be compared without
  // relying on titles, which are the same for two unnamed documents.
  for (int i = 0; i < 2; ++i) listed.push_back(HWND(SendMessageW(list, LB_GETITEMDATA, i, 0)));
  EXPECT_EQ(listed, (std::vector<HWND>{b, a})) << "enumeration order";
  LRESULT own = SendMessageW(list, LB_GETCURSEL, 0, 0);
  ASSERT_NE(own, LB_ERR);
  EXPECT_EQ(HWND(SendMessageW(list, LB_GETITEMDATA, own, 0)), b);

  // Entry 1 is a, as the list runs {b, a}. LB_SETCURSEL does not notify the dialog, so the double
  // tap is posted to it as the list's own notification would arrive.
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_WINDOW_LIST, LBN_DBLCLK), LPARAM(list));
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(dlg); }));
  EXPECT_TRUE(WaitFor([&] { return Instances()[0] == a; }, 3000))
      << "front: " << (Instances()[0] == b ? "b" : "a") << ", a=" << a << ", b=" << b;
}

TEST_F(SideBySide, CloseAllAnsweredNoDoesNothing) {
  HWND a = LaunchNew();
  HWND b = LaunchNew();
  PostMessageW(a, WM_COMMAND, IDM_WINDOW_CLOSE_ALL, 0);
  HWND box = WaitForWindowTitled(u"Quillet");
  ASSERT_NE(box, nullptr);
  Press(box, IDNO);
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); }));
  // Both instances still have to answer a message, and the count then shows that neither has
  // closed.
  SendMessageW(a, WM_NULL, 0, 0);
  SendMessageW(b, WM_NULL, 0, 0);
  EXPECT_EQ(Instances().size(), 2u);
}

TEST_F(SideBySide, CloseAllEndsTheCleanOnesAndKeepsTheOneWhoseUserCancels) {
  HWND a = LaunchNew();
  HWND b = LaunchNew();
  // The pid is read while b's window exists; once b has closed, the handle no longer leads to its
  // process.
  pid_t bPid = pid_t(PidOf(b));
  HWND c = LaunchNew();
  MakeModified(a);
  PostMessageW(c, WM_COMMAND, IDM_WINDOW_CLOSE_ALL, 0);
  // The question that a asks later has the same title, so this handle is passed to the second
  // search to keep it from finding this box again.
  HWND box = WaitForWindowTitled(u"Quillet");
  ASSERT_NE(box, nullptr);
  Press(box, IDYES);
  // a asks its own question; its user cancels.
  HWND question = WaitForWindowTitled(u"Quillet", box);
  ASSERT_NE(question, nullptr);
  Press(question, IDCANCEL);
  EXPECT_TRUE(Ended(bPid));
  // The instance that ran the command ends as well: c is gone along with b, and only a, whose user
  // cancelled, remains.
  EXPECT_TRUE(WaitFor([&] { return Instances() == std::vector<HWND>{a}; }));
  EXPECT_EQ(TextOf(EditorOf(a)), u"unsaved ");
}

TEST_F(SideBySide, NewFileWithBlanksReachesTheNewInstanceWhole) {
  std::string path = WriteHostFile("a file with blanks.txt", "blank name");
  HWND a = LaunchNew();
  PostMessageW(a, WM_COMMAND, IDM_WINDOW_NEW_FILE, 0);
  HWND open = WaitForWindowTitled(u"Open");
  ASSERT_NE(open, nullptr);
  HWND name = GetDlgItem(open, 304);
  ASSERT_NE(name, nullptr);
  std::u16string dev = Dev(path);
  // This is sent and not posted, so the path is in the field before the dialog handles the IDOK
  // posted next.
  SendMessageW(name, WM_SETTEXT, 0, LPARAM(dev.c_str()));
  PostMessageW(open, WM_COMMAND, IDOK, 0);  // its Done
  HWND fresh = nullptr;
  EXPECT_TRUE(WaitFor([&] { return (fresh = InstanceShowing(u"blank name", a)) != nullptr; }));
  // The whole name in the title shows that the path was not split at its blanks on the way to the
  // new process.
  EXPECT_EQ(harness::WindowText(fresh), u"a file with blanks - Quillet");
  EXPECT_EQ(TextOf(EditorOf(a)), u"") << "this instance's document is not touched";
}

TEST_F(SideBySide, NewFileCancelledStartsNothing) {
  HWND a = LaunchNew();
  PostMessageW(a, WM_COMMAND, IDM_WINDOW_NEW_FILE, 0);
  HWND open = WaitForWindowTitled(u"Open");
  ASSERT_NE(open, nullptr);
  Press(open, IDCANCEL);
  // The dialog has to be gone before the list is checked, so that the check sees the state after
  // the cancel.
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(open); }));
  SendMessageW(a, WM_NULL, 0, 0);
  EXPECT_EQ(Instances(), std::vector<HWND>{a});
}

TEST_F(SideBySide, WindowNewStartsAnEmptyInstance) {
  HWND a = LaunchNew();
  PostMessageW(a, WM_COMMAND, IDM_WINDOW_NEW, 0);
  EXPECT_TRUE(WaitFor([&] { return Instances().size() == 2; }));
  // The bare title on both windows means that neither has a path or a modification, so the new
  // instance took nothing over from a.
  for (HWND h : Instances()) EXPECT_EQ(harness::WindowText(h), u"Quillet");
}

}  // namespace
