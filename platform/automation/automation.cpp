// The automation hooks: a headless start, message box and dialog answers, physical input, looks.
#include "automation/automation.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "automation/hooks.h"
#include "controls/menu_internal.h"
#include "dialogs/dialog_internal.h"
#include "display/headless/headless.h"
#include "gdi/gdi_internal.h"
#include "kernel/resources.h"
#include "launcher/embedded_resources.h"
#include "user/accel.h"
#include "user/geometry.h"
#include "user/messages.h"
#include "user/paint.h"
#include "user/start.h"
#include "user/timers.h"
#include "user/window.h"
#include "user/wm_internal.h"

namespace plat::automation {
namespace {

// How long a dialog may stay open once its handlers have run.
constexpr int kUnansweredMs = 30000;

// Plays the user for a program running in the same process. Answers are kept in the one shared
// State: a single message box handler, a queue of dialog handlers and the timers watching open
// dialogs. StartHeadless installs the screen and the hook table, through which the dialog code
// calls back for those answers. The input functions build events, hand them to the headless screen
// through Inject, and mostly pump the message loop before returning, so the effects can be looked
// at straight away. StartHeadless has to come first, because without a headless backend injected
// events are dropped.
struct State {
  std::function<int(const MessageBoxRecord&)> boxHandler;
  std::vector<MessageBoxRecord> boxes;
  std::deque<std::function<void(HWND)>> dialogHandlers;
  std::map<HWND, uint64_t> watches;  // open dialogs no handler ended: their cancelling timers
};
State& S() {
  static State s;
  return s;
}

void Inject(const display::InputEvent& ev) {
  if (display::HeadlessBackend* h = display::Headless()) {
    display::InputEvent e = ev;
    // A time of 0 means not set, so the event is stamped with the present moment.
    if (!e.timeMs) e.timeMs = user::NowMs();
    h->Inject(e);
  }
}

display::InputEvent Pointer(display::InputEvent::Kind kind, int x, int y) {
  display::InputEvent ev;
  ev.kind = kind;
  ev.x = x, ev.y = y;
  return ev;
}

// The key a character is typed with on a US keyboard, and whether Shift is held.
UINT KeyFor(char16_t c, bool& shift) {
  shift = false;
  // Virtual keys for letters are the capital codes: 'c' is 2 past 'a', so it gives 'A' + 2, the C
  // key.
  if (c >= u'a' && c <= u'z') return c - u'a' + 'A';
  if (c >= u'A' && c <= u'Z') {
    shift = true;
    return c;
  }
  if (c >= u'0' && c <= u'9') return c;
  switch (c) {
    case u' ': return VK_SPACE;
    case u'\r':
    case u'\n': return VK_RETURN;
    case u'\t': return VK_TAB;
    case u'\b': return VK_BACK;
    case u'.': return VK_OEM_PERIOD;
    case u',': return VK_OEM_COMMA;
    case u'-': return VK_OEM_MINUS;
  }
  return 0;  // characters without a key of their own arrive as committed text
}

}  // namespace

namespace hooks {

int AnswerMessageBox(const MessageBoxRecord& record, int defaultId) {
  auto& s = S();
  // Recorded before the handler runs, so a handler that reads MessageBoxes() finds its own box
  // last.
  s.boxes.push_back(record);
  if (!s.boxHandler) return defaultId;
  auto run = s.boxHandler;  // a copy: the handler may replace itself
  return run(record);
}

void DialogIdle(HWND dlg) {
  auto& s = S();
  // The state of the dialog is tested again before each handler, since the one before may have
  // ended or destroyed it. Handlers left over stay queued for the next dialog.
  while (!s.dialogHandlers.empty() && IsWindow(dlg) && !user::DialogEnded(dlg)) {
    // Taken off the queue before it runs: a handler may open a second dialog, whose own idle call
    // must find the next handler at the front.
    auto act = std::move(s.dialogHandlers.front());
    s.dialogHandlers.pop_front();
    act(dlg);
  }
  // One watch per dialog, so a repeated idle call does not start the 30 seconds again.
  if (!IsWindow(dlg) || user::DialogEnded(dlg) || s.watches.count(dlg)) return;
  s.watches[dlg] = user::AddInternalTimer(kUnansweredMs, [dlg] {
    // The entry goes first, so a later DialogDone finds none and does not kill a timer that has
    // already fired.
    S().watches.erase(dlg);
    if (!IsWindow(dlg) || user::DialogEnded(dlg)) return;
    fprintf(stderr, "dialog left unanswered under automation: cancelled\n");
    EndDialog(dlg, IDCANCEL);
  });
}

void DialogDone(HWND dlg) {
  auto& s = S();
  auto it = s.watches.find(dlg);
  if (it == s.watches.end()) return;
  // Without this the timer would outlive the dialog and its callback would run on a stale handle.
  user::KillInternalTimer(it->second);
  s.watches.erase(it);
}

}  // namespace hooks

void StartHeadless(int width, int height, int dpi) {
  auto backend = display::MakeHeadless();
  // When the screen cannot open, nothing is installed: no backend, no resources and no hooks.
  if (!backend->Open(width, height, dpi)) return;
  display::Install(std::move(backend));
  std::span<const uint8_t> res = launcher::EmbeddedResources();
  resources::RegisterModule(res.data(), res.size());
  user::Start(dpi);
  dialogs::Hooks table;
  table.messageBox = hooks::AnswerMessageBox;
  table.dialogIdle = hooks::DialogIdle;
  table.dialogDone = hooks::DialogDone;
  table.fileDialog = hooks::AnswerFileDialog;
  dialogs::SetHooks(table);
}

// Replaces the earlier handler; an empty function brings back the default button answers.
void OnMessageBox(std::function<int(const MessageBoxRecord&)> answer) { S().boxHandler = std::move(answer); }
const std::vector<MessageBoxRecord>& MessageBoxes() { return S().boxes; }
void ClearMessageBoxes() { S().boxes.clear(); }

void OnDialog(std::function<void(HWND dlg)> act) { S().dialogHandlers.push_back(std::move(act)); }

void ClickButton(HWND dlg, int id) {
  HWND ctl = GetDlgItem(dlg, id);
  if (!ctl) return;
  RECT r;
  GetWindowRect(ctl, &r);
  POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  // The tap goes to whatever window lies at that point, so it is used only when the centre of the
  // control hits the control itself.
  if (IsWindowVisible(ctl) && user::HitTest(c) == ctl) {
    Tap(c.x, c.y);
  } else {
    SendMessageW(ctl, BM_CLICK, 0, 0);  // covered or hidden: as the keyboard would
    PumpUntilIdle();
  }
}

void ClickDone(HWND dlg) {
  user::Window* w = user::Find(dlg);
  // WS_CAPTION is made of two style bits, so the test compares the whole mask; a window with just
  // a border would pass a plain nonzero test.
  if (w && w->captionOk && IsWindowVisible(dlg) && (w->style & WS_CAPTION) == WS_CAPTION) {
    RECT r;
    GetWindowRect(dlg, &r);
    int x = r.right - user::Scale(22), y = r.top + user::CaptionHeight() / 2;
    if (user::HitTest(POINT{x, y}) == dlg) {
      Tap(x, y);
      return;
    }
  }
  // With no caption button to tap, the dialog gets the command that button stands for.
  PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  PumpUntilIdle();
}

void TypeText(const std::u16string& text) {
  for (char16_t c : text) {
    bool shift = false;
    UINT vk = KeyFor(c, shift);
    display::InputEvent ev;
    // No key makes this character, so it goes in as one text event with no press or release.
    if (!vk) {
      ev.kind = display::InputEvent::Text;
      ev.text = std::u16string(1, c);
      Inject(ev);
      continue;
    }
    if (shift) {
      ev.kind = display::InputEvent::KeyDown;
      ev.vk = VK_SHIFT;
      Inject(ev);
    }
    ev.kind = display::InputEvent::KeyDown;
    ev.vk = vk;
    ev.shift = shift;
    // Enter makes a carriage return, so a line feed in the text is sent as one.
    ev.text = std::u16string(1, c == u'\n' ? u'\r' : c);
    Inject(ev);
    ev.kind = display::InputEvent::KeyUp;
    ev.text.clear();
    Inject(ev);
    if (shift) {
      // Shift goes up after the character's key, so 'A' becomes Shift down, A down with the text
      // "A", A up, Shift up.
      ev.vk = VK_SHIFT;
      ev.shift = false;
      Inject(ev);
    }
  }
  PumpUntilIdle();
}

void PressKey(UINT vk, bool ctrl, bool shift) {
  display::InputEvent ev;
  if (ctrl) {
    ev.kind = display::InputEvent::KeyDown;
    ev.vk = VK_CONTROL;
    ev.shift = shift;
    Inject(ev);
  }
  if (shift) {
    ev.kind = display::InputEvent::KeyDown;
    ev.vk = VK_SHIFT;
    ev.ctrl = ctrl;
    Inject(ev);
  }
  ev.kind = display::InputEvent::KeyDown;
  ev.vk = vk;
  ev.ctrl = ctrl;
  ev.shift = shift;
  // The character the press makes, as a keyboard would.
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter makes a control character: Ctrl+C is 67 - 65 + 1 = 3.
    if (ctrl) ev.text = std::u16string(1, static_cast<char16_t>(vk - 'A' + 1));
    else ev.text = std::u16string(1, static_cast<char16_t>(shift ? vk : vk - 'A' + 'a'));
  } else if (vk >= '0' && vk <= '9' && !ctrl) {
    ev.text = std::u16string(1, static_cast<char16_t>(vk));
  } else if (vk == VK_RETURN || vk == VK_TAB || vk == VK_BACK || vk == VK_ESCAPE) {
    // These virtual keys have the same values as their characters, such as 13 for Return and 27
    // for Escape. Keys not listed here, such as the arrows, carry no text.
    ev.text = std::u16string(1, static_cast<char16_t>(vk));
  } else if (vk == VK_SPACE) {
    ev.text.assign(1, u' ');
  }
  Inject(ev);
  ev.kind = display::InputEvent::KeyUp;
  ev.text.clear();
  Inject(ev);
  if (shift) {
    ev.vk = VK_SHIFT;
    ev.shift = false;
    Inject(ev);
  }
  if (ctrl) {
    ev.vk = VK_CONTROL;
    ev.ctrl = false;
    Inject(ev);
  }
  PumpUntilIdle();
}

void Tap(int x, int y) {
  // Both events are queued before the loop runs, so no pumping separates press from release.
  Inject(Pointer(display::InputEvent::ButtonDown, x, y));
  Inject(Pointer(display::InputEvent::ButtonUp, x, y));
  PumpUntilIdle();
}

void Hold(int x, int y, int ms) {
  Inject(Pointer(display::InputEvent::ButtonDown, x, y));
  // The release comes from the loop, so it arrives even inside a loop the press started
  // (a gesture's wait, the context menu it opens).
  bool released = false;
  // The callback writes to a local by reference, which holds because the function does not return
  // until the flag is set.
  user::AddInternalTimer(ms, [x, y, &released] {
    Inject(Pointer(display::InputEvent::ButtonUp, x, y));
    released = true;
  });
  while (!released) {
    PumpUntilIdle();
    // Sleeps until the next timer is due instead of spinning while the press is held.
    if (!released) user::PumpWait(user::NextTimerDelayMs());
  }
  PumpUntilIdle();
}

void Drag(int x0, int y0, int x1, int y1) {
  Inject(Pointer(display::InputEvent::ButtonDown, x0, y0));
  PumpUntilIdle();
  const int steps = 8;
  for (int i = 1; i <= steps; ++i) {
    // Multiplying before dividing makes the last step land exactly on the end point: from 0 to 100
    // the positions are 12, 25, 37, 50, 62, 75, 87, 100. Pumping after each step lets the program
    // handle every move separately.
    Inject(Pointer(display::InputEvent::Motion, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps));
    PumpUntilIdle();
  }
  Inject(Pointer(display::InputEvent::ButtonUp, x1, y1));
  PumpUntilIdle();
}

void CloseFromDesktop() {
  display::InputEvent ev;
  ev.kind = display::InputEvent::Close;
  // Only queues the request; the caller pumps the loop for it to take effect.
  Inject(ev);
}

void PumpUntilIdle() {
  // The limit keeps a program that always has work pending from holding the caller here forever.
  for (int rounds = 0; rounds < 100000; ++rounds) {
    user::DrainScreen();
    MSG msg;
    bool any = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // left for the program's own loop
        user::Present();
        return;
      }
      // Keys meant for a dialog go through its navigation, as its own loop would send them.
      HWND top = msg.hwnd ? user::TopLevelOf(msg.hwnd) : nullptr;
      // The empty branch is deliberate: the dialog has used up the message, and dispatching it
      // again would handle it twice.
      if (top && user::IsManagedDialog(top) && IsDialogMessageW(top, &msg)) {
      } else if (HACCEL acc = user::LastAcceleratorTable();
                 acc && user::ModalDepth() == 0 && !menus::Tracking() && msg.hwnd &&
                 TranslateAcceleratorW(msg.hwnd, acc, &msg)) {
        // Outside dialogs and menus the pump plays the program's own loop, accelerators first.
      } else {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      any = true;
    }
    // A round that handled messages is followed by another, since handlers may have queued more;
    // the loop ends after a round that found none and no work is pending.
    if (!any && !user::HasPendingWork(5)) break;
    if (!any) user::PumpWait(5);
  }
  user::Present();
}

bool Screenshot(const std::string& pngPath) {
  user::Present();
  display::HeadlessBackend* h = display::Headless();
  return h && h->WritePng(pngPath);
}

std::vector<uint32_t> ScreenPixels() {
  user::Present();
  display::HeadlessBackend* h = display::Headless();
  // Empty when no headless screen is installed.
  return h ? h->Pixels() : std::vector<uint32_t>{};
}

}  // namespace plat::automation
