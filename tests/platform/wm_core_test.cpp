// Window manager: creation and destruction order, subclassing, accelerators, focus and
// activation, timers, geometry, painting and the screen.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "../support/message_log.h"
#include "automation/automation.h"
#include "display/headless/headless.h"
#include "kernel/resources.h"
#include "user/messages.h"
#include "user/window.h"
#include "user/wm_internal.h"

namespace {

// Windows of the shared test class run LogProc, which adds each watched message to this log before
// default handling. A test creates its windows, clears the log once set-up noise has passed, then
// drives the window manager by direct calls, posted messages or injected screen input. Posted and
// injected work takes effect only when the queue is pumped, so that comes before the log, window
// state or screen pixels are checked. The globals outlive a single test: SetUp resets the log and
// the watch list, while TearDown destroys leftover windows, drains the queue and checks the tree.
msglog::MessageLog g_log;
std::vector<UINT> g_watch;  // messages worth logging; empty: the usual ones

// A window's title is its identity in the log. Each UTF-16 unit is cut to one char, so test titles
// must be plain ASCII, and at most 63 characters fit beside the terminator.
std::string NameOf(HWND h) {
  WCHAR buf[64];
  int n = GetWindowTextW(h, buf, 64);
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(buf[i]));
  return s;
}

bool Watched(UINT msg) {
  static const UINT usual[] = {WM_NCCREATE, WM_CREATE,    WM_SIZE,     WM_MOVE,    WM_DESTROY, WM_NCDESTROY,
                               WM_ACTIVATE, WM_SETFOCUS,  WM_KILLFOCUS, WM_COMMAND, WM_TIMER,  WM_CHAR,
                               WM_KEYDOWN,  WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
  // The two arms mix a temporary and a global, so the result is a fresh vector each time; binding
  // it to a const reference keeps it alive until the function returns.
  const std::vector<UINT>& list = g_watch.empty() ? std::vector<UINT>(std::begin(usual), std::end(usual)) : g_watch;
  for (UINT m : list)
    if (m == msg) return true;
  return false;
}

LRESULT CALLBACK LogProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (Watched(msg)) {
    // In Win32 it is the default handling of WM_NCCREATE that stores the title, and that runs only
    // at the end of this procedure. For this message the name therefore comes from the creation
    // parameters instead.
    std::string who = msg == WM_NCCREATE ? std::string() : NameOf(h);
    if (msg == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      // A null title is allowed and simply leaves the name empty.
      for (LPCWSTR p = cs->lpszName; p && *p; ++p) who.push_back(static_cast<char>(*p));
    }
    // Logged before the default handling, so a message that handling sends in turn appears after
    // the one that caused it.
    g_log.Add({who, msg, wParam, lParam});
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

// The result of RegisterClassW is ignored on purpose: SetUp calls this for every test, and in one
// process only the first call succeeds. The style given that first time stays in force.
void RegisterLogClass(const char16_t* name, UINT style = 0) {
  WNDCLASSW wc{};
  wc.style = style;
  wc.lpfnWndProc = LogProc;
  wc.lpszClassName = name;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RegisterClassW(&wc);
}

// Uses EXPECT rather than ASSERT so the queue is still checked when the tree check fails.
void ExpectTreeOk() {
  std::string why;
  EXPECT_TRUE(plat::user::TreeOk(&why)) << why;
  EXPECT_TRUE(plat::user::QueueOk(&why)) << why;
}

class WmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without CS_DBLCLKS a quick second tap would arrive as another WM_LBUTTONDOWN, never as
    // WM_LBUTTONDBLCLK.
    RegisterLogClass(u"LogWin", CS_DBLCLKS);
    g_log.clear();
    g_watch.clear();
  }
  void TearDown() override {
    for (auto& info : plat::user::LocalTopLevels()) DestroyWindow(info.hwnd);
    // Drains what the destruction left in the queue, so the checks below see a settled state and
    // the next test starts without stray messages.
    plat::automation::PumpUntilIdle();
    ExpectTreeOk();
  }
  // Default coordinates make the window fill the work area. With the default style it is shown and
  // activated at once; pass 0 to create it hidden, without activation messages.
  HWND Top(const char16_t* name, DWORD style = WS_VISIBLE, HWND owner = nullptr) {
    return CreateWindowExW(0, u"LogWin", name, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner,
                           nullptr, nullptr, nullptr);
  }
  // For a WS_CHILD window the menu argument carries the control id, here widened through intptr_t
  // to pointer size. The style argument is added to WS_CHILD, so passing 0 gives a hidden child.
  HWND Child(HWND parent, const char16_t* name, int id, int x, int y, int w, int h, DWORD style = WS_VISIBLE) {
    return CreateWindowExW(0, u"LogWin", name, WS_CHILD | style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
};

TEST_F(WmTest, CreationAndDestructionFollowTheDeviceOrder) {
  // Leaves out focus and activation messages, which would otherwise be compared too.
  g_watch = {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_DESTROY, WM_NCDESTROY};
  HWND a = Top(u"A", 0);
  HWND b = Child(a, u"B", 5, 0, 0, 10, 10);
  HWND c = Child(b, u"C", 6, 0, 0, 5, 5);
  ASSERT_TRUE(a && b && c);
  // Creation is synchronous: all four messages of one window are logged before the next
  // CreateWindowExW call begins.
  ASSERT_MESSAGES(g_log, {{"A", WM_NCCREATE}, {"A", WM_CREATE}, {"A", WM_SIZE}, {"A", WM_MOVE},
              {"B", WM_NCCREATE}, {"B", WM_CREATE}, {"B", WM_SIZE}, {"B", WM_MOVE},
              {"C", WM_NCCREATE}, {"C", WM_CREATE}, {"C", WM_SIZE}, {"C", WM_MOVE}});
  ExpectTreeOk();
  g_log.clear();
  EXPECT_TRUE(DestroyWindow(a));
  // WM_DESTROY from the top down, WM_NCDESTROY from the leaves up.
  ASSERT_MESSAGES(g_log, {{"A", WM_DESTROY}, {"B", WM_DESTROY}, {"C", WM_DESTROY},
              {"C", WM_NCDESTROY}, {"B", WM_NCDESTROY}, {"A", WM_NCDESTROY}});
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(IsWindow(b));
  EXPECT_FALSE(IsWindow(c));
  // The handle is stale now. The call must fail cleanly, and its error code is read straight away,
  // before another call can replace it.
  EXPECT_FALSE(DestroyWindow(a));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  ExpectTreeOk();
}

TEST_F(WmTest, DefaultSizeIsTheWorkAreaAndCloseDestroys) {
  HWND a = Top(u"Main");
  RECT r, wa;
  ASSERT_TRUE(GetWindowRect(a, &r));
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &wa, 0));
  EXPECT_EQ(r.left, wa.left);
  EXPECT_EQ(r.top, wa.top);
  EXPECT_EQ(r.right, wa.right);
  EXPECT_EQ(r.bottom, wa.bottom);
  EXPECT_EQ(wa.top, plat::user::TopBarHeight());
  EXPECT_EQ(wa.bottom, GetSystemMetrics(SM_CYSCREEN));
  RECT c;
  GetClientRect(a, &c);
  EXPECT_EQ(c.right, r.right - r.left);  // no frame: the client is the window
  // Sent, not posted, so LogProc and the default handling have already destroyed the window when
  // the call returns.
  SendMessageW(a, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(a));
}

// The close button's system command becomes WM_CLOSE by default, whatever its low four bits;
// other system commands do nothing.
TEST_F(WmTest, SystemCloseCommandBecomesClose) {
  HWND a = Top(u"Main");
  SendMessageW(a, WM_SYSCOMMAND, 0xF020, 0);  // minimize: not ours to do
  EXPECT_TRUE(IsWindow(a));
  // SC_CLOSE is 0xF060, so this sends 0xF063; masking with 0xFFF0 gives 0xF060 again.
  SendMessageW(a, WM_SYSCOMMAND, SC_CLOSE | 0x3, 0);
  EXPECT_FALSE(IsWindow(a));
}

// A window that destroys itself from inside its own procedure, and again while dying.
LRESULT CALLBACK SelfDestroyProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER) {
    // This sends WM_DESTROY back into this same procedure before it returns, and that nested call
    // tries to destroy the window a second time.
    DestroyWindow(h);
    // Still inside the procedure: the handle is gone but nothing crashes.
    g_log.Add({IsWindow(h) ? "alive" : "gone", WM_USER, 0});
    // A recognisable value: the sender must still receive it although the window died during the
    // call.
    return 7;
  }
  if (msg == WM_DESTROY) DestroyWindow(h);  // re-entrant: ignored
  return DefWindowProcW(h, msg, wParam, lParam);
}

TEST_F(WmTest, DestroyingInsideItsOwnProcedureIsSafe) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = SelfDestroyProc;
  wc.lpszClassName = u"SelfDestroy";
  ASSERT_TRUE(RegisterClassW(&wc));
  HWND h = CreateWindowExW(0, u"selfdestroy", u"x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(h);  // class names compared without case
  EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 7);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0].who, "gone");
  // With the window gone its procedure is not called, so the answer is 0 instead of 7.
  EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 0);
  // A second class of that name is refused.
  EXPECT_FALSE(RegisterClassW(&wc));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
}

// --- subclassing ---

WNDPROC g_prev = nullptr;
// A window procedure takes no extra argument, so the target of the forwarding and the old
// procedure are kept in globals. Both must be set before the subclassed child receives a message.
HWND g_parent = nullptr;
LRESULT CALLBACK ForwardingProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Commands and presses bypass the child's old procedure altogether, so they are logged under the
  // parent's name only. The parent's result becomes the child's.
  if (msg == WM_COMMAND || msg == WM_LBUTTONDOWN) return SendMessageW(g_parent, msg, wParam, lParam);
  return CallWindowProcW(g_prev, h, msg, wParam, lParam);
}

TEST_F(WmTest, SubclassedChildForwardsToItsParent) {
  // Runs the whole scenario once for each of the two calls that can replace a window procedure;
  // both must hand back a previous procedure that CallWindowProcW accepts.
  for (bool narrow : {false, true}) {
    SCOPED_TRACE(narrow ? "SetWindowLongW" : "SetWindowLongPtrW");
    g_parent = Top(u"Parent");
    HWND child = Child(g_parent, u"Child", 1, 0, 0, 50, 50);
    if (narrow) {
      // The narrow call passes the address through a LONG in both directions, so both the new and
      // the returned procedure must still be callable afterwards.
      g_prev = reinterpret_cast<WNDPROC>(
          static_cast<LONG_PTR>(SetWindowLongW(child, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<LONG_PTR>(ForwardingProc)))));
    } else {
      g_prev = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ForwardingProc)));
    }
    ASSERT_TRUE(g_prev);
    g_log.clear();
    SendMessageW(child, WM_COMMAND, 40001, 0);
    // The posted press waits for the pump below, while the command sent above was handled at once;
    // that fixes their order in the log.
    PostMessageW(child, WM_LBUTTONDOWN, 0, MAKELPARAM(3, 4));
    plat::automation::PumpUntilIdle();
    SetWindowTextW(child, u"Renamed");  // goes through to the old procedure
    ASSERT_MESSAGES(g_log, {{"Parent", WM_COMMAND}, {"Parent", WM_LBUTTONDOWN}});
    WCHAR buf[16];
    EXPECT_EQ(GetWindowTextW(child, buf, 16), 7);
    EXPECT_EQ(std::u16string(buf), u"Renamed");
    // The child goes with its parent, still using g_prev for its last messages, so this has to
    // happen before the next pass replaces the globals.
    DestroyWindow(g_parent);
  }
}

// --- accelerators ---

TEST_F(WmTest, AcceleratorKeysBecomeCommands) {
  HWND main = Top(u"Main");
  HWND edit = Child(main, u"Edit", 1, 0, 0, 100, 100);
  // Injected keys go to the window with the focus, which makes Edit the target of the messages
  // below.
  SetFocus(edit);
  HACCEL acc = LoadAcceleratorsW(plat::resources::ModuleHandle(), MAKEINTRESOURCEW(2));
  ASSERT_TRUE(acc);
  g_log.clear();
  // Accelerators get the first look at each message. A key that became a command is dropped here,
  // since TranslateMessage could otherwise produce a character from it as well. The loop ends when
  // the queue is empty and does not wait.
  auto loop = [&] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (TranslateAcceleratorW(msg.hwnd, acc, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  };
  auto* screen = plat::display::Headless();
  ASSERT_TRUE(screen);
  plat::display::InputEvent ev;
  // Ctrl+S from the keyboard: Ctrl goes down on its own first, as a keyboard sends it.
  ev.kind = plat::display::InputEvent::KeyDown, ev.vk = VK_CONTROL;
  screen->Inject(ev);
  // Ctrl+S yields the control character 0x13, as S is the 19th letter. If the accelerator let the
  // key through, this text could surface as an extra WM_CHAR and break the count below.
  ev.vk = 'S', ev.ctrl = true, ev.text = u"\x13";
  screen->Inject(ev);
  // S is released while Ctrl is still held, and a release carries no text.
  ev.kind = plat::display::InputEvent::KeyUp, ev.text.clear();
  screen->Inject(ev);
  ev.vk = VK_CONTROL, ev.ctrl = false;
  screen->Inject(ev);
  loop();
  // Plain S: a character, no command.
  ev = {};
  ev.kind = plat::display::InputEvent::KeyDown, ev.vk = 'S', ev.text = u"s";
  screen->Inject(ev);
  loop();
  // A key posted while Ctrl is not down is no accelerator either.
  PostMessageW(edit, WM_KEYDOWN, 'Q', 0);
  loop();
  std::vector<msglog::Entry> commands;
  for (auto& e : g_log)
    if (e.msg == WM_COMMAND || e.msg == WM_CHAR) commands.push_back(e);
  // One command from Ctrl+S, then one character each from the plain S and the posted Q.
  ASSERT_EQ(commands.size(), 3u) << g_log.Dump();
  EXPECT_EQ(commands[0].who, "Edit");  // the message's own window
  EXPECT_EQ(commands[0].msg, static_cast<UINT>(WM_COMMAND));
  // The low word is the command id from the loaded table; a high word of 1 marks an accelerator,
  // where a menu would give 0.
  EXPECT_EQ(commands[0].wParam, MAKEWPARAM(40021, 1)) << std::hex << commands[0].wParam;
  EXPECT_EQ(commands[1].msg, static_cast<UINT>(WM_CHAR));
  EXPECT_EQ(commands[1].wParam, static_cast<WPARAM>(u's'));
  EXPECT_EQ(commands[2].msg, static_cast<UINT>(WM_CHAR));  // posted Q: TranslateMessage made 'q'
  EXPECT_TRUE(DestroyAcceleratorTable(acc));
  // The first call released the table, so the same handle is refused the second time.
  EXPECT_FALSE(DestroyAcceleratorTable(acc));
  EXPECT_FALSE(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(999)));
}

// --- focus and activation ---

TEST_F(WmTest, FocusAndActivationMessagesComeInOrder) {
  g_watch = {WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS};
  HWND a = Top(u"A");
  HWND a1 = Child(a, u"A1", 1, 0, 0, 10, 10);
  HWND a2 = Child(a, u"A2", 2, 20, 0, 10, 10);
  EXPECT_EQ(GetActiveWindow(), a);
  g_log.clear();
  SetFocus(a1);
  SetFocus(a2);
  // A itself held the keyboard after its activation, so it is the first to lose it. Each loss is
  // reported before the matching gain.
  ASSERT_MESSAGES(g_log, {{"A", WM_KILLFOCUS}, {"A1", WM_SETFOCUS}, {"A1", WM_KILLFOCUS}, {"A2", WM_SETFOCUS}});
  g_log.clear();
  HWND b = Top(u"B", WS_VISIBLE | WS_POPUP, a);
  EXPECT_EQ(GetActiveWindow(), b);
  // Both activation messages come before the focus moves, and in each pair the old window hears
  // first. A2 loses the keyboard, not A, because it was the child that held it.
  ASSERT_MESSAGES(g_log, {{"A", WM_ACTIVATE}, {"B", WM_ACTIVATE}, {"A2", WM_KILLFOCUS}, {"B", WM_SETFOCUS}});
  EXPECT_EQ(g_log[0].wParam, static_cast<WPARAM>(WA_INACTIVE));
  EXPECT_EQ(g_log[1].wParam, static_cast<WPARAM>(WA_ACTIVE));
  // The most recently activated comes first; owned windows stay above their owner.
  auto tops = plat::user::LocalTopLevels();
  ASSERT_GE(tops.size(), 2u);
  EXPECT_EQ(tops[0].hwnd, b);
  EXPECT_EQ(tops[1].hwnd, a);
  // The low bit is set on A's handle, so A is addressed together with the windows it owns.
  SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(a) | 1));
  EXPECT_EQ(GetActiveWindow(), b);  // with its owned windows: the popup keeps the front
  EXPECT_EQ(plat::user::TopLevels().front(), b);
  // Destroying the active popup hands activation back to its owner.
  DestroyWindow(b);
  EXPECT_EQ(GetActiveWindow(), a);
  // Focus cannot go into a disabled window.
  EnableWindow(a1, FALSE);
  EXPECT_EQ(SetFocus(a1), nullptr);
  EXPECT_NE(GetFocus(), a1);
}

// A window that, like a dialog, puts the keyboard on a child of its own when it is activated.
HWND g_focusOnActivate = nullptr;
LRESULT CALLBACK FocusOnActivateProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Default handling comes first: in Win32 it gives the keyboard to the activated window itself,
  // and the SetFocus below must come later to move it on to the child.
  LRESULT r = LogProc(h, msg, wParam, lParam);
  if (msg == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE && g_focusOnActivate) SetFocus(g_focusOnActivate);
  return r;
}

TEST_F(WmTest, FocusIntoAnInactiveWindowTakesItFromTheChildItsActivationFocused) {
  g_watch = {WM_SETFOCUS, WM_KILLFOCUS};
  WNDCLASSW wc{};
  wc.lpfnWndProc = FocusOnActivateProc;
  wc.lpszClassName = u"FocusOnActivate";
  RegisterClassW(&wc);
  HWND a = Top(u"A");
  HWND a1 = Child(a, u"A1", 1, 0, 0, 10, 10);
  SetFocus(a1);
  HWND b = CreateWindowExW(0, u"FocusOnActivate", u"B", WS_POPUP, 0, 0, 100, 100, a, nullptr, nullptr, nullptr);
  HWND button = Child(b, u"Button", 1, 0, 0, 10, 10);
  HWND field = Child(b, u"Field", 2, 20, 0, 10, 10);
  g_focusOnActivate = button;
  // Shows B without activating it, so that the SetFocus below is what triggers its activation.
  ShowWindow(b, SW_SHOWNA);
  EXPECT_EQ(GetActiveWindow(), a);
  g_log.clear();
  // Focusing Field first has to activate B, whose procedure focuses Button in a nested call; the
  // outer call then moves on to Field. The result is still A1, the holder before the whole call,
  // not Button.
  EXPECT_EQ(SetFocus(field), a1);
  // Cleared so that a later activation cannot send the focus to a button that no longer exists.
  g_focusOnActivate = nullptr;
  EXPECT_EQ(GetFocus(), field);
  // Every window that took the keyboard lost it again, once, before the next one took it.
  ASSERT_MESSAGES(g_log, {{"A1", WM_KILLFOCUS}, {"B", WM_SETFOCUS}, {"B", WM_KILLFOCUS}, {"Button", WM_SETFOCUS},
              {"Button", WM_KILLFOCUS}, {"Field", WM_SETFOCUS}});
}

TEST_F(WmTest, ScreenFocusChangesActivateAndDeactivate) {
  g_watch = {WM_ACTIVATE};
  HWND a = Top(u"A");
  g_log.clear();
  plat::display::InputEvent ev;
  ev.kind = plat::display::InputEvent::FocusOut;
  plat::display::Headless()->Inject(ev);
  plat::automation::PumpUntilIdle();
  EXPECT_EQ(GetActiveWindow(), nullptr);
  ev.kind = plat::display::InputEvent::FocusIn;
  plat::display::Headless()->Inject(ev);
  plat::automation::PumpUntilIdle();
  EXPECT_EQ(GetActiveWindow(), a);
  ASSERT_MESSAGES(g_log, {{"A", WM_ACTIVATE}, {"A", WM_ACTIVATE}});
  EXPECT_EQ(g_log[0].wParam, static_cast<WPARAM>(WA_INACTIVE));
  // Only the inactive state is ruled out; the exact way of becoming active is left open.
  EXPECT_NE(g_log[1].wParam, static_cast<WPARAM>(WA_INACTIVE));
}

// --- input ---

TEST_F(WmTest, TapsReachTheWindowUnderTheStylusInClientCoordinates) {
  g_watch = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
  HWND a = Top(u"A");
  HWND c = Child(a, u"C", 1, 10, 20, 100, 100);
  RECT r;
  GetWindowRect(c, &r);
  g_log.clear();
  plat::automation::Tap(r.left + 5, r.top + 7);
  plat::automation::Tap(r.left + 5, r.top + 7);  // a double tap on a CS_DBLCLKS class
  // The double click replaces the second WM_LBUTTONDOWN rather than following it, so two taps give
  // four messages.
  ASSERT_MESSAGES(g_log, {{"C", WM_LBUTTONDOWN}, {"C", WM_LBUTTONUP}, {"C", WM_LBUTTONDBLCLK}, {"C", WM_LBUTTONUP}});
  plat::user::StylusState st = plat::user::Stylus();
  EXPECT_FALSE(st.down);
  // The press position is kept in screen coordinates, unlike the client coordinates in a mouse
  // message.
  EXPECT_EQ(st.downPos.x, r.left + 5);
  // A message sent by hand is no physical press.
  uint64_t serial = st.pressSerial;
  SendMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_EQ(plat::user::Stylus().pressSerial, serial);
  EXPECT_FALSE(plat::user::Stylus().down);
  // A right click is a press already marked as tap-and-hold.
  plat::display::InputEvent ev;
  ev.kind = plat::display::InputEvent::RightDown;
  ev.x = r.left + 1, ev.y = r.top + 1;
  plat::display::Headless()->Inject(ev);
  plat::automation::PumpUntilIdle();
  EXPECT_TRUE(plat::user::Stylus().rightClick);
  EXPECT_EQ(plat::user::Stylus().pressSerial, serial + 1);
}

// --- the queue ---

TEST_F(WmTest, PostedMessagesKeepTheirOrderAndQuitComesLast) {
  HWND a = Top(u"A");
  HWND b = Top(u"B");
  // Clears out what creating the windows may have queued, so the first message peeked below is the
  // first one posted.
  plat::automation::PumpUntilIdle();
  PostMessageW(a, WM_USER + 1, 1, 0);
  PostMessageW(b, WM_USER + 2, 2, 0);
  PostMessageW(nullptr, WM_USER + 3, 3, 0);  // a message for the thread itself
  // Quit is delivered only once no posted message is left, so the message posted after it still
  // comes first.
  PostQuitMessage(9);
  PostMessageW(a, WM_USER + 4, 4, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));  // looked at, left in place
  // The window filter skips A's older message without disturbing it; only number 2 leaves the
  // queue, and 1, 3 and 4 remain in order.
  ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));      // only b's
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
  std::vector<UINT> order;
  while (GetMessageW(&m, nullptr, 0, 0)) order.push_back(m.message);
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 3, WM_USER + 4}));
  // GetMessageW returns 0 for WM_QUIT but fills in the message first, so the exit code can be read
  // after the loop.
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 9u);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
  // Posting to a window that is gone fails; what was queued for it is dropped.
  PostMessageW(b, WM_USER + 5, 0, 0);
  DestroyWindow(b);
  EXPECT_FALSE(PostMessageW(b, WM_USER + 6, 0, 0));
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
  EXPECT_FALSE(InSendMessage());
  ExpectTreeOk();
}

TEST_F(WmTest, WindowWordsAndGeometry) {
  HWND a = Top(u"A");
  HWND c = CreateWindowExW(0, u"LogWin", u"C", WS_CHILD | WS_VISIBLE | WS_CAPTION, 10, 20, 200, 100, a,
                           reinterpret_cast<HMENU>(77), nullptr, nullptr);
  EXPECT_EQ(GetDlgCtrlID(c), 77);
  EXPECT_EQ(GetDlgItem(a, 77), c);
  EXPECT_EQ(SetWindowLongPtrW(c, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(c, GWLP_USERDATA), 1234);
  EXPECT_EQ(GetWindowLongW(c, GWL_STYLE) & WS_CHILD, WS_CHILD);
  // The class reserves no extra bytes, so byte offset 400 lies outside the window's storage. The 0
  // returned could be a valid value; the error code tells the cases apart.
  EXPECT_EQ(GetWindowLongW(c, 400), 0);  // no such extra bytes
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  RECT wr, cr;
  GetWindowRect(c, &wr);
  GetClientRect(c, &cr);
  POINT origin{0, 0};
  ClientToScreen(c, &origin);
  RECT ar;
  GetWindowRect(a, &ar);
  EXPECT_EQ(wr.left, ar.left + 10);
  EXPECT_EQ(wr.top, ar.top + 20);
  EXPECT_EQ(origin.x, wr.left + 1);                            // the 1-pixel frame
  EXPECT_EQ(origin.y, wr.top + GetSystemMetrics(SM_CYCAPTION));  // below the caption
  // One pixel of frame on each side: 200 - 2 = 198.
  EXPECT_EQ(cr.right, 200 - 2);
  // The caption takes the top and a single frame pixel the bottom; the top frame is not counted
  // separately.
  EXPECT_EQ(cr.bottom, 100 - GetSystemMetrics(SM_CYCAPTION) - 1);
  POINT p{origin.x + 3, origin.y + 4};
  EXPECT_EQ(WindowFromPoint(p), c);
  ScreenToClient(c, &p);
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 4);
  POINT inParent{15, 25};
  // C covers (10,20) to (210,120) in its parent's client area, so (15,25) lies inside it.
  EXPECT_EQ(ChildWindowFromPoint(a, inParent), c);
  POINT pts[1] = {{0, 0}};
  MapWindowPoints(c, a, pts, 1);
  // C's left edge is at 10 and its frame is one pixel wide, so its client origin is at 11 in the
  // parent.
  EXPECT_EQ(pts[0].x, 11);
  EXPECT_EQ(IsChild(a, c), TRUE);
  EXPECT_EQ(GetWindow(a, GW_CHILD), c);
  EXPECT_EQ(GetParent(c), a);
  EXPECT_FALSE(IsWindowVisible(c) && !IsWindowVisible(a));
  ShowWindow(a, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(c));  // hidden with its parent
  // Hiding the parent leaves the child's own style bit set; visibility is worked out from the
  // whole chain of parents.
  EXPECT_TRUE(GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE);
}

TEST_F(WmTest, TapsOnAnOwnedStripThatNeverTookActivationLeaveTheKeyboardWhereItWas) {
  HWND a = Top(u"A");
  HWND edit = Child(a, u"Edit", 1, 0, 0, 100, 100);
  SetFocus(edit);
  RECT wa = plat::user::WorkArea();
  HWND bar = CreateWindowExW(0, u"LogWin", u"Bar", WS_POPUP, 0, wa.bottom - 40, wa.right, 40, a, nullptr, nullptr,
                             nullptr);
  // Shown without activation, so the strip has never been active when it is tapped.
  ShowWindow(bar, SW_SHOWNOACTIVATE);
  // An owned window that was active once.
  HWND dlg = CreateWindowExW(0, u"LogWin", u"Dlg", WS_POPUP | WS_VISIBLE, 50, 100, 100, 100, a, nullptr, nullptr,
                             nullptr);
  // Creating the dialog made it active. Activation and focus are put back by hand so that both
  // taps start from the same state.
  SetActiveWindow(a);
  SetFocus(edit);
  g_watch = {WM_LBUTTONDOWN, WM_ACTIVATE};
  g_log.clear();
  plat::automation::Tap(10, wa.bottom - 20);
  // WM_ACTIVATE is watched as well, so its absence here shows that no activation took place, not
  // even a brief one.
  ASSERT_MESSAGES(g_log, {{"Bar", WM_LBUTTONDOWN}});
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetFocus(), edit);
  RECT dr;
  GetWindowRect(dlg, &dr);
  plat::automation::Tap(dr.left + 5, dr.top + 5);
  EXPECT_EQ(GetActiveWindow(), dlg);  // this one activates as usual
}

// --- timers ---

int g_timerProcCalls = 0;
void CALLBACK CountTimer(HWND, UINT, UINT_PTR, DWORD) { ++g_timerProcCalls; }

TEST_F(WmTest, TimersArriveThroughTheLoop) {
  HWND a = Top(u"A");
  g_log.clear();
  ASSERT_EQ(SetTimer(a, 42, 5, nullptr), 42u);
  // Without a window the requested id is ignored and a new one returned, which is the one
  // KillTimer needs later.
  UINT_PTR free = SetTimer(nullptr, 0, 5, CountTimer);
  ASSERT_NE(free, 0u);
  MSG msg;
  int got = 0;
  // Needs two ticks of the window's timer, to prove that it repeats, and one callback. The guard
  // limits the number of messages handled, not the time spent waiting in GetMessageW.
  for (int guard = 0; guard < 10000 && (got < 2 || g_timerProcCalls < 1); ++guard) {
    if (!GetMessageW(&msg, nullptr, 0, 0)) break;
    if (msg.message == WM_TIMER && msg.hwnd == a) ++got;
    // Dispatching a timer message that carries a callback calls CountTimer; no window procedure
    // takes part.
    DispatchMessageW(&msg);
  }
  EXPECT_GE(got, 2);
  EXPECT_GE(g_timerProcCalls, 1);
  EXPECT_TRUE(KillTimer(a, 42));
  EXPECT_FALSE(KillTimer(a, 42));
  EXPECT_TRUE(KillTimer(nullptr, free));
}

// --- painting ---

int g_paints = 0;
RECT g_lastPaint{};
LRESULT CALLBACK PaintProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    ++g_paints;
    PAINTSTRUCT ps;
    // BeginPaint also marks the update region as valid. Without it WM_PAINT would keep coming back
    // and the pump could not settle.
    HDC hdc = BeginPaint(h, &ps);
    g_lastPaint = ps.rcPaint;
    RECT r;
    GetClientRect(h, &r);
    HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
    // Fills the whole client area, but the paint DC is clipped to the update region, so only the
    // invalid part changes.
    FillRect(hdc, &r, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

// Pixels lie row by row, one screen width per row: on a screen 480 wide, (3,2) is entry 2 * 480 +
// 3 = 963. The mask drops the top byte, and red is the high byte of what is left, the reverse of a
// COLORREF. Points must lie on the screen, as nothing is checked here.
uint32_t PixelAt(const std::vector<uint32_t>& px, int x, int y) {
  return px[static_cast<size_t>(y) * GetSystemMetrics(SM_CXSCREEN) + x] & 0xFFFFFF;
}

TEST_F(WmTest, OnlyInvalidatedPartsAreRepaintedAndShown) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PaintProc;
  wc.lpszClassName = u"Painter";
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  ASSERT_TRUE(RegisterClassW(&wc));
  HWND a = Top(u"Back");
  HWND p = CreateWindowExW(0, u"Painter", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 60, 40, a, nullptr, nullptr,
                           nullptr);
  ASSERT_TRUE(p);
  plat::automation::PumpUntilIdle();
  EXPECT_EQ(g_paints, 1);
  RECT wr;
  GetWindowRect(p, &wr);
  auto px = plat::automation::ScreenPixels();
  EXPECT_EQ(PixelAt(px, wr.left + 5, wr.top + 5), 0xFF0000u);       // the child's red
  EXPECT_EQ(PixelAt(px, wr.left, wr.top + 5) & 0xFF, 0u);          // its 1-pixel border
  EXPECT_EQ(PixelAt(px, wr.right + 3, wr.top + 5), 0xFFFFFFu);      // the parent's white
  plat::automation::PumpUntilIdle();
  EXPECT_EQ(g_paints, 1);  // nothing invalid: no paint
  RECT part{2, 3, 8, 9};
  InvalidateRect(p, &part, TRUE);
  RECT upd;
  EXPECT_TRUE(GetUpdateRect(p, &upd, FALSE));
  plat::automation::PumpUntilIdle();
  EXPECT_EQ(g_paints, 2);
  // The paint rectangle must match the invalidated one exactly, not grow to the whole client area.
  EXPECT_TRUE(EqualRect(&g_lastPaint, &part));
  EXPECT_FALSE(GetUpdateRect(p, &upd, FALSE));
  // Moving it uncovers the parent there, and paints it at the new place.
  MoveWindow(p, 100, 100, 60, 40, TRUE);
  plat::automation::PumpUntilIdle();
  px = plat::automation::ScreenPixels();
  // The rectangle still describes the old place here; it is read again only afterwards, to check
  // the new one.
  EXPECT_EQ(PixelAt(px, wr.left + 5, wr.top + 5), 0xFFFFFFu);
  GetWindowRect(p, &wr);
  EXPECT_EQ(PixelAt(px, wr.left + 5, wr.top + 5), 0xFF0000u);
  // Hidden: gone from the screen.
  ShowWindow(p, SW_HIDE);
  plat::automation::PumpUntilIdle();
  px = plat::automation::ScreenPixels();
  EXPECT_EQ(PixelAt(px, wr.left + 5, wr.top + 5), 0xFFFFFFu);
}

TEST_F(WmTest, MainWindowNamesTheScreen) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = LogProc;
  wc.lpszClassName = u"QUILLET";
  wc.hIcon = LoadIconW(plat::resources::ModuleHandle(), MAKEINTRESOURCEW(101));
  RegisterClassW(&wc);
  HWND m = CreateWindowExW(0, u"QUILLET", u"Quillet", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(m);
  if (plat::user::MainWindow() != m) GTEST_SKIP() << "another window of this process became the main one";
  plat::automation::PumpUntilIdle();
  auto* screen = plat::display::Headless();
  EXPECT_EQ(screen->Title(), u"Quillet");
  EXPECT_EQ(screen->ClassName(), u"QUILLET");
  SetWindowTextW(m, u"*a.txt - Quillet");
  plat::automation::PumpUntilIdle();
  EXPECT_EQ(screen->Title(), u"*a.txt - Quillet");
  // Class names are matched without regard to case, and a null argument matches anything.
  EXPECT_EQ(FindWindowW(u"quillet", nullptr), m);
  EXPECT_EQ(FindWindowW(nullptr, u"*a.txt - Quillet"), m);
  WCHAR cls[16];
  EXPECT_EQ(GetClassNameW(m, cls, 16), 7);
  // The screen grows: the main window follows, still ending where it ended relative to the bottom.
  RECT before;
  GetWindowRect(m, &before);
  // The space left below the window on the old screen, which has to be the same after the resize.
  int gap = GetSystemMetrics(SM_CYSCREEN) - before.bottom;
  plat::display::InputEvent ev;
  ev.kind = plat::display::InputEvent::Resize;
  ev.width = 600, ev.height = 800;
  screen->Inject(ev);
  plat::automation::PumpUntilIdle();
  RECT after;
  GetWindowRect(m, &after);
  EXPECT_EQ(after.right, 600);
  EXPECT_EQ(800 - after.bottom, gap);
  // Returns the shared screen to a smaller size, so that later tests do not run on the enlarged
  // one.
  ev.width = 480, ev.height = 640;
  screen->Inject(ev);
  plat::automation::PumpUntilIdle();
}

TEST_F(WmTest, CaretShowsOnlyInTheFocusedWindow) {
  HWND a = Top(u"A");
  HWND c = Child(a, u"C", 1, 0, 0, 100, 100);
  SetFocus(c);
  ASSERT_TRUE(CreateCaret(c, nullptr, 2, 20));
  ASSERT_TRUE(SetCaretPos(10, 5));
  POINT p;
  ASSERT_TRUE(GetCaretPos(&p));
  EXPECT_EQ(p.x, 10);
  ShowCaret(c);
  plat::automation::PumpUntilIdle();
  RECT cr;
  GetWindowRect(c, &cr);
  auto px = plat::automation::ScreenPixels();
  // C has no frame, so caret position (10,5) is also that offset from its window corner. The caret
  // inverts what lies beneath it, which turns the white background black.
  EXPECT_EQ(PixelAt(px, cr.left + 10, cr.top + 5), 0x000000u);  // inverted white
  HideCaret(c);
  plat::automation::PumpUntilIdle();
  px = plat::automation::ScreenPixels();
  EXPECT_EQ(PixelAt(px, cr.left + 10, cr.top + 5), 0xFFFFFFu);
  EXPECT_TRUE(DestroyCaret());
  // With the caret destroyed there is no position left to report.
  EXPECT_FALSE(GetCaretPos(&p));
}

TEST_F(WmTest, ScrollBarStateIsKeptAndDragged) {
  HWND a = Top(u"A");
  HWND c = Child(a, u"C", 1, 0, 0, 200, 300, WS_VISIBLE | WS_VSCROLL);
  RECT client;
  GetClientRect(c, &client);
  EXPECT_EQ(client.right, 200 - GetSystemMetrics(SM_CXVSCROLL));
  // The range is 0 to 99 with a page of 10, so the last useful position is 99 - 10 + 1 = 90. The
  // requested 500 is cut down to that.
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 500, 0};
  EXPECT_EQ(SetScrollInfo(c, SB_VERT, &si, TRUE), 90);  // clamped to max - page + 1
  EXPECT_EQ(GetScrollPos(c, SB_VERT), 90);
  // Puts the thumb at the top, where the drag below picks it up. The arrow taps do not move it,
  // since nothing here answers WM_VSCROLL with a new position.
  SetScrollPos(c, SB_VERT, 0, TRUE);
  g_watch = {WM_VSCROLL};
  g_log.clear();
  RECT wr;
  GetWindowRect(c, &wr);
  int x = wr.right - GetSystemMetrics(SM_CXVSCROLL) / 2;
  plat::automation::Tap(x, wr.top + 3);               // the up arrow
  plat::automation::Tap(x, wr.bottom - 3);            // the down arrow
  // The arrows are taken to be as tall as the bar is wide. The drag starts four pixels below the
  // up arrow, on the thumb, and ends where the down arrow begins.
  plat::automation::Drag(x, wr.top + GetSystemMetrics(SM_CXVSCROLL) + 4, x, wr.bottom - GetSystemMetrics(SM_CXVSCROLL));
  std::vector<int> codes;
  for (auto& e : g_log) codes.push_back(LOWORD(e.wParam));
  // Two codes for each arrow and at least two for the drag. The number of tracking messages in
  // between is not fixed, so the drag's codes are checked from the end.
  ASSERT_GE(codes.size(), 6u);
  EXPECT_EQ(codes[0], SB_LINEUP);
  EXPECT_EQ(codes[1], SB_ENDSCROLL);
  EXPECT_EQ(codes[2], SB_LINEDOWN);
  EXPECT_EQ(codes[3], SB_ENDSCROLL);
  EXPECT_EQ(codes[codes.size() - 2], SB_THUMBPOSITION);
  EXPECT_EQ(codes.back(), SB_ENDSCROLL);
  // The high word of the thumb message carries the position, which stops at the same limit of 90.
  EXPECT_EQ(HIWORD(g_log[g_log.size() - 2].wParam), 90);  // dragged to the end
}

}  // namespace
