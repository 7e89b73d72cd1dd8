// Starting the window system: the built-in window classes and the module's resources.
#include <poll.h>

#include "controls/controls.h"
#include "dialogs/dialog_internal.h"
#include "display/display.h"
#include "gdi/gdi_internal.h"
#include "kernel/loop.h"
#include "kernel/resources.h"
#include "user/paint.h"
#include "user/start.h"

namespace plat::user {

namespace {

void StartPlatform() {
  static bool started = false;
  if (started) return;
  started = true;
  controls::RegisterEditClass();
  controls::RegisterStaticClass();
  controls::RegisterButtonClass();
  controls::RegisterListBoxClass();
  controls::RegisterComboBoxClass();
  controls::RegisterMenuClasses();
  DialogClassRegister();
  ScreenSurface();
  // The screen's input is read wherever the program waits, also in loops that wait on their own.
  if (display::Backend* b = display::Current(); b && b->EventFd() >= 0) loop::Watch(b->EventFd(), POLLIN, [](short) {});
}

}  // namespace

void StartWithModule(const void* res, size_t size, int dpi) {
  resources::RegisterModule(res, size);
  NoteModuleBytes(res, size);
  gdi::SetDpi(dpi);
  StartPlatform();
}

}  // namespace plat::user
