// The backend in use: one per process, installed at start-up.
#include "display/display.h"

#include "display/headless/headless.h"
#include "kernel/loop.h"

namespace plat::display {
namespace {
// Holds the process's one backend in a function-local static that Install fills and the other
// accessors read; until then Current and Headless return nullptr.
std::unique_ptr<Backend>& Slot() {
  static std::unique_ptr<Backend> b;
  return b;
}
}  // namespace

Backend* Current() { return Slot().get(); }

void Install(std::unique_ptr<Backend> backend) {
  Backend* old = Slot().get();
  // The old descriptor leaves the loop before the assignment below destroys its backend; -1 means
  // there is none.
  if (old && old->EventFd() >= 0) loop::Unwatch(old->EventFd());
  Slot() = std::move(backend);
}

namespace {
void (*g_lastWords)() = nullptr;
}  // namespace
void SetLastWords(void (*lastWords)()) { g_lastWords = lastWords; }
void LastWords() {
  if (g_lastWords) g_lastWords();
}

HeadlessBackend* Headless() { return dynamic_cast<HeadlessBackend*>(Slot().get()); }

}  // namespace plat::display
