// Window geometry: Z order among the top-levels and hit testing.
#pragma once
#include <windows.h>

namespace plat::user {

void RaiseToTop(HWND hwnd);
HWND HitTest(POINT screen);   // the deepest visible window under a screen point

}  // namespace plat::user
