// Starting the window system: the drawing resolution and the built-in window classes.
#include <poll.h>

#include "controls/controls.h"
#include "dialogs/dialog_internal.h"
#include "display/display.h"
#include "gdi/gdi_internal.h"
#include "kernel/loop.h"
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

void Start(int dpi) {
  gdi::SetDpi(dpi);
  StartPlatform();
}

}  // namespace plat::user
