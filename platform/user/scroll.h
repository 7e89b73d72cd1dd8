// Standard scroll bars in the non-client strips: drawing and the stylus on them.
#pragma once
#include <windows.h>

#include <cairo.h>

namespace plat::user {

struct Window;

void DrawScrollBars(Window* w, cairo_t* cr);
bool ScrollBarPress(Window* w, POINT screen, bool down, bool up);  // true when the strip took it

}  // namespace plat::user
