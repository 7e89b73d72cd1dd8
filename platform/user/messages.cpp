// The message queue: sent and posted messages, the message loop calls, key state.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <string>

#include "display/display.h"
#include "kernel/loop.h"
#include "station/station.h"
#include "user/dispatch_checks.h"
#include "user/handles.h"
#include "user/input.h"
#include "user/messages.h"
#include "user/paint.h"
#include "user/timers.h"
#include "user/window.h"
#include "user/wm_internal.h"

namespace plat::user {
namespace {

// Holds the process's message queue and feeds it to the program's message loop. GetMessageW and
// PeekMessageW first drain the screen into the queue, then take the first match; quit, paint and
// timer messages are made on demand when no queued one matches. Taking an input message applies
// the key state recorded with it, so GetKeyState describes the moment of that message and not the
// present. Messages sent to local windows skip the queue and call the procedure at once, while
// those for other processes go through the station. With nothing to take, PumpWait presents and
// sleeps until there is something to look at.
struct State {
  // Posted messages in arrival order. Invariant: no entry names a window known to be destroyed
  // at the time it was posted (entries for windows destroyed later are dropped when met).
  std::deque<QueuedMessage> queue;
  // A flag and not a queue entry, so that WM_QUIT comes after the messages already waiting.
  bool quit = false;
  int quitCode = 0;
  // A depth, not a flag, because a procedure handling one sent message can be sent another.
  int inSend = 0;
  MSG last{};                 // the last message retrieved
  MSG lastKey{};              // the last key-down from the screen, with the text it produces
  std::u16string lastKeyText;
  std::array<uint8_t, 256> keys{};  // synchronous key state: 0x80 down, 0x01 toggled
  int modal = 0;
};
State& S() {
  static State s;
  return s;
}

bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  // The handle -1 asks for messages without a window only; a null one accepts everything. Any
  // other handle also covers its children.
  if (hwnd == reinterpret_cast<HWND>(-1)) {
    if (m.hwnd) return false;
  } else if (hwnd && m.hwnd != hwnd && !IsChild(hwnd, m.hwnd)) {
    return false;
  }
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

bool TakeQueued(MSG& out, HWND hwnd, UINT lo, UINT hi, bool remove) {
  auto& q = S().queue;
  for (auto it = q.begin(); it != q.end();) {
    if (it->msg.hwnd && !Find(it->msg.hwnd)) {  // its window is gone
      it = q.erase(it);
      continue;
    }
    if (Matches(it->msg, hwnd, lo, hi)) {
      out = it->msg;
      // A look without removal leaves the key state untouched; it changes only when the program
      // really takes the message.
      if (remove) {
        QueuedMessage qm = std::move(*it);
        q.erase(it);
        ApplyInputState(qm);
      }
      return true;
    }
    ++it;
  }
  return false;
}

// One look at everything that can produce a message, in the device's priority order.
bool PeekOnce(MSG& out, HWND hwnd, UINT lo, UINT hi, bool remove) {
  if (TakeQueued(out, hwnd, lo, hi, remove)) return true;
  auto& s = S();
  // The window and message filters do not apply to WM_QUIT, so a loop that waits for one window's
  // messages still ends.
  if (s.quit) {
    out = MSG{};
    out.message = WM_QUIT;
    out.wParam = static_cast<WPARAM>(s.quitCode);
    out.time = NowMs();
    // Taking it clears the flag, so each request to quit is reported once.
    if (remove) s.quit = false;
    return true;
  }
  MSG m{};
  if ((lo == 0 && hi == 0) || (WM_PAINT >= lo && WM_PAINT <= hi)) {
    // The range was tested above, so only the window is still to be matched.
    if (NextPaint(m) && Matches(m, hwnd, 0, 0)) {
      out = m;
      return true;
    }
  }
  if ((lo == 0 && hi == 0) || (WM_TIMER >= lo && WM_TIMER <= hi)) {
    if (TakeDueTimer(m) && Matches(m, hwnd, 0, 0)) {
      out = m;
      return true;
    }
  }
  return false;
}

}  // namespace

uint64_t NowNs() {
  // The monotonic clock does not jump when the time of day is set, so intervals stay right.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
// Wraps to zero after about 49.7 days; compare times by unsigned difference.
uint32_t NowMs() { return static_cast<uint32_t>(NowNs() / 1000000ull); }

int& ModalDepth() { return S().modal; }

void Post(const QueuedMessage& q) {
  S().queue.push_back(q);
  S().queue.back().msg.pt = Stylus().pos;  // every message carries where the stylus was
  // Ends a wait in progress, so the loop sees the message.
  loop::Wake();
}

void PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const QueuedMessage& state) {
  QueuedMessage q = state;
  q.input = true;
  q.msg.hwnd = hwnd;
  q.msg.message = msg;
  q.msg.wParam = wParam;
  q.msg.lParam = lParam;
  if (!q.msg.time) q.msg.time = NowMs();
  // (0,0) counts as not set, which is how key and text events get the stylus position.
  if (!q.msg.pt.x && !q.msg.pt.y) q.msg.pt = Stylus().pos;
  S().queue.push_back(std::move(q));
}

void ApplyInputState(const QueuedMessage& q) {
  auto& s = S();
  // Recorded for posted messages as well, as GetMessagePos and GetMessageTime report on any kind.
  // The key state below follows real input only.
  s.last = q.msg;
  if (!q.input) return;
  auto set = [&](int vk, bool down) {
    uint8_t& k = s.keys[static_cast<size_t>(vk) & 0xFF];
    // The toggle bit flips only when the key goes from up to down, so repeats leave it alone. From
    // 0x00 a press gives 0x81, its release 0x01, the next press 0x80 and its release 0x00.
    if (down && !(k & 0x80)) k ^= 0x01;
    k = static_cast<uint8_t>(down ? (k | 0x80) : (k & ~0x80));
  };
  set(VK_SHIFT, q.shift);
  set(VK_CONTROL, q.ctrl);
  set(VK_MENU, q.alt);
  // Applied after the modifier flags, so the key's own press or release has the last word.
  if (q.keyEvent) {
    set(static_cast<int>(q.vk), q.down);
    if (q.vk == VK_LSHIFT || q.vk == VK_RSHIFT) set(VK_SHIFT, q.down);
    if (q.vk == VK_LCONTROL || q.vk == VK_RCONTROL) set(VK_CONTROL, q.down);
    if (q.vk == VK_LMENU || q.vk == VK_RMENU) set(VK_MENU, q.down);
    if (q.down) {
      // Kept for TranslateMessage, which gets only the MSG and must find the typed text again.
      s.lastKey = q.msg;
      s.lastKeyText = q.text;
    }
  }
  if (q.button) set(VK_LBUTTON, q.down);
  if (q.endsRightClick) EndRightClick();
}

bool QueueOk(std::string* why) {
  if (!TimersOk(why)) return false;
  for (auto& q : S().queue)
    if (q.msg.hwnd && !IsLocal(q.msg.hwnd)) {
      if (why) *why = "a queued message names another process's window";
      return false;
    }
  return true;
}

bool HasPendingWork(int withinMs) {
  auto& s = S();
  for (auto& q : s.queue)
    if (!q.msg.hwnd || Find(q.msg.hwnd)) return true;
  if (s.quit) return true;
  MSG m;
  if (NextPaint(m)) return true;
  int d = NextTimerDelayMs();
  // A negative delay means that no timer is set. One due in 30 ms counts for withinMs of 50 but
  // not of 20.
  return d >= 0 && d <= withinMs;
}

void DrainScreen() {
  FreeGraveyard();
  InputFromScreen();
  // Kept across calls: the screen stays lost, and without this every drain would ask to quit
  // again.
  static bool lostSeen = false;
  if (display::Backend* b = display::Current(); b && b->Lost() && !lostSeen) {
    lostSeen = true;  // no screen left: the program ends as if closed, unsaved text kept
    display::LastWords();
    PostQuitMessage(0);
  }
  RunInternalTimers();
}

void PumpWait(int timeoutMs) {
  // What was drawn must reach the screen before the process sleeps.
  Present();
  int d = NextTimerDelayMs();
  // A negative timeout means no limit. With a timer due in 40 ms, -1 becomes 40 and 100 becomes
  // 40, but 20 stays.
  if (d >= 0 && (timeoutMs < 0 || d < timeoutMs)) timeoutMs = d;
  if (!S().queue.empty() || S().quit) timeoutMs = 0;
  display::Backend* b = display::Current();
  // The handler is empty because the descriptor only has to end the wait; DrainScreen reads the
  // events afterwards.
  if (b && b->EventFd() >= 0) loop::Watch(b->EventFd(), POLLIN, [](short) {});
  loop::WaitOnce(timeoutMs);
  DrainScreen();
}

LRESULT DeliverSent(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ++S().inSend;
  LRESULT r = Call(hwnd, msg, wParam, lParam);
  --S().inSend;
  return r;
}

void DeliverPosted(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd && !Find(hwnd)) return;
  QueuedMessage q;
  // Stored without flag bits, since Matches compares handles as they are.
  q.msg.hwnd = hwnd ? handles::Clean(hwnd) : nullptr;
  q.msg.message = msg;
  q.msg.wParam = wParam;
  q.msg.lParam = lParam;
  q.msg.time = NowMs();
  Post(q);
}

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

LRESULT WINAPI SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    for (auto& info : LocalTopLevels()) Call(info.hwnd, msg, wParam, lParam);
    return 0;
  }
  if (Find(hwnd)) return Call(handles::Clean(hwnd), msg, wParam, lParam);
  // A handle of this process that Find does not know is a destroyed window, so the station need
  // not be asked.
  if (!hwnd || IsLocal(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  station::Start();
  bool ok = false;
  LRESULT r = station::RemoteSend(handles::Clean(hwnd), msg, wParam, lParam, 0, &ok);
  // The separate flag tells a failed send from a procedure that answered 0.
  if (!ok) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return ok ? r : 0;
}

LRESULT WINAPI SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeout,
                                   PDWORD_PTR result) {
  if (Find(hwnd)) {
    // The timeout has no effect on a local window: its procedure runs to the end.
    LRESULT r = Call(handles::Clean(hwnd), msg, wParam, lParam);
    if (result) *result = static_cast<DWORD_PTR>(r);
    return 1;
  }
  if (!hwnd || IsLocal(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  station::Start();
  bool ok = false;
  // SendMessageW passes 0 for a send without a timeout, so a caller's 0 becomes 1 to stay distinct
  // from it.
  LRESULT r = station::RemoteSend(handles::Clean(hwnd), msg, wParam, lParam, timeout ? timeout : 1, &ok);
  if (!ok) {
    SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  if (result) *result = static_cast<DWORD_PTR>(r);
  return 1;
}

BOOL WINAPI PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    station::Start();
    for (auto& info : station::RemoteTopLevels()) station::RemotePost(info.hwnd, msg, wParam, lParam);
    for (auto& info : LocalTopLevels()) DeliverPosted(info.hwnd, msg, wParam, lParam);
    return TRUE;
  }
  // A message without a window is queued too. The loop can read it, but dispatching it does
  // nothing unless it is a timer with a callback.
  if (!hwnd || Find(hwnd)) {
    DeliverPosted(hwnd, msg, wParam, lParam);
    return TRUE;
  }
  if (IsLocal(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  station::Start();
  if (!station::RemotePost(handles::Clean(hwnd), msg, wParam, lParam)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

void WINAPI PostQuitMessage(int code) {
  S().quit = true;
  // A second call before WM_QUIT is taken replaces the code.
  S().quitCode = code;
  loop::Wake();
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT lo, UINT hi, UINT flags) {
  if (!msg) return FALSE;
  DrainScreen();
  MSG m{};
  if (PeekOnce(m, hwnd, lo, hi, (flags & PM_REMOVE) != 0)) {
    *msg = m;
    return TRUE;
  }
  // Nothing to take means that the program is idle, a good moment to show what it has drawn.
  Present();
  return FALSE;
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT lo, UINT hi) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  for (;;) {
    DrainScreen();
    MSG m{};
    if (PeekOnce(m, hwnd, lo, hi, true)) {
      *msg = m;
      return m.message != WM_QUIT;
    }
    // The wait can end without a matching message, so everything is looked at again.
    PumpWait(-1);
  }
}

BOOL WINAPI WaitMessage(void) {
  DrainScreen();
  MSG m;
  if (PeekOnce(m, nullptr, 0, 0, false)) return TRUE;
  // Waits once and returns whatever ended the wait; the caller must look for a message itself.
  PumpWait(-1);
  return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  auto& s = S();
  std::u16string text;
  // All four fields must agree before the typed text is used, so a posted copy of another key does
  // not pick it up.
  if (msg->hwnd == s.lastKey.hwnd && msg->wParam == s.lastKey.wParam && msg->time == s.lastKey.time &&
      msg->lParam == s.lastKey.lParam) {
    text = s.lastKeyText;
  } else {
    // A key down that was posted rather than typed: derive the character from the key.
    UINT vk = static_cast<UINT>(msg->wParam);
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    if (vk >= 'A' && vk <= 'Z') {
      // Ctrl with C gives 3, the control character; without Ctrl, C gives 'c', or 'C' with Shift.
      if (ctrl) text.push_back(static_cast<char16_t>(vk - 'A' + 1));
      else text.push_back(static_cast<char16_t>(shift ? vk : vk - 'A' + 'a'));
    } else if (vk >= '0' && vk <= '9' && !ctrl) {
      text.push_back(static_cast<char16_t>(vk));
    } else if (vk == VK_SPACE || vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE) {
      // The codes of these keys equal their characters, for example 13 for VK_RETURN.
      text.push_back(static_cast<char16_t>(vk == VK_SPACE ? u' ' : vk));
    }
  }
  if (text.empty()) return FALSE;
  UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  // Ahead of anything posted later, as the device puts the character right after its key.
  auto& q = s.queue;
  auto pos = q.begin();
  for (char16_t c : text) {
    QueuedMessage cm;
    cm.msg.hwnd = msg->hwnd;
    cm.msg.message = charMsg;
    cm.msg.wParam = c;
    cm.msg.lParam = msg->lParam;
    cm.msg.time = msg->time;
    // Going on behind the inserted entry keeps the text in order: "ab" is queued as a, then b. The
    // old position is not valid after an insertion.
    pos = q.insert(pos, cm) + 1;
  }
  return TRUE;
}

namespace {

LRESULT Dispatch(const MSG* msg) {
  // A timer with a callback needs no window, so this comes before the window test.
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, NowMs());
    return 0;
  }
  // The window may have been destroyed between taking and dispatching the message.
  if (!msg->hwnd || !Find(msg->hwnd)) return 0;
  LRESULT r = Call(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  if (msg->message == WM_PAINT) {
    // A procedure that ignored the paint must not be asked again and again.
    if (Window* w = Find(msg->hwnd); w && !IsRectEmpty(&w->invalid) && !w->inPaint) ValidateRect(msg->hwnd, nullptr);
  }
  return r;
}

}  // namespace

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  LRESULT r = Dispatch(msg);
  // Dispatch is a function of its own so that the check follows each way out of it, timer
  // callbacks included.
  if (ChecksEveryDispatch()) CheckAfterDispatch(*msg);
  return r;
}

DWORD WINAPI GetMessagePos(void) {
  // The position stored with the message, not where the stylus is now.
  return static_cast<DWORD>(MAKELONG(S().last.pt.x, S().last.pt.y));
}
LONG WINAPI GetMessageTime(void) { return static_cast<LONG>(S().last.time); }
BOOL WINAPI InSendMessage(void) { return S().inSend > 0; }

SHORT WINAPI GetKeyState(int vk) {
  uint8_t k = S().keys[static_cast<size_t>(vk) & 0xFF];
  // A key that is down gives a negative value, which is what callers test for: 0xFF81 when also
  // toggled, against 0x0001 for one that is up and toggled.
  return static_cast<SHORT>(((k & 0x80) ? 0xFF80 : 0) | (k & 0x01));
}
