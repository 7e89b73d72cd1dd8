// Invariants of the window system checked together: what the checked build runs after every
// dispatched message, so a fault stops the run at the message that caused it.
#include "user/dispatch_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "controls/edit/edit_control.h"
#include "user/messages.h"
#include "user/window.h"

namespace plat::user {
namespace {

// A full check reads the whole text; beyond this many units it would make every message of a
// checked run cost a scan of megabytes, so larger texts get their index checked around the caret.
constexpr size_t kFullTextCheck = size_t(1) << 20;

bool EditsOk(HWND h, std::string* why) {
  Window* w = Find(h);
  if (!w) return true;
  if (const controls::edit::EditState* s = controls::edit::StateOf(h)) {
    std::string m;
    size_t n = s->text.length();
    bool whole = n <= kFullTextCheck;
    if (whole ? !s->text.check(&m) : !IndexOkAround(s->text, std::min(s->caret, n), &m)) {
      *why = "an edit control's text model: " + m;
      return false;
    }
    if (s->anchor > n || s->caret > n) {
      *why = "an edit control's selection lies beyond its text";
      return false;
    }
    if (s->compCaret > s->comp.size()) {
      *why = "an edit control's composition caret lies beyond the composition";
      return false;
    }
  }
  for (HWND c : w->children)
    if (!EditsOk(c, why)) return false;
  return true;
}

}  // namespace

bool ChecksEveryDispatch() {
#if defined(QUILLET_CHECKS)
  return true;
#else
  return false;
#endif
}

bool InvariantsHold(std::string* why) {
  std::string local;
  if (!why) why = &local;
  if (!TreeOk(why)) return false;
  if (!QueueOk(why)) return false;
  for (HWND t : TopLevels())
    if (!EditsOk(t, why)) return false;
  return true;
}

void CheckAfterDispatch(const MSG& msg) {
  std::string why;
  if (InvariantsHold(&why)) return;
  std::fprintf(stderr, "quillet: invariant broken after message 0x%04X to window %p: %s\n", msg.message,
               static_cast<void*>(msg.hwnd), why.c_str());
  std::abort();
}

}  // namespace plat::user
