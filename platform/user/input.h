// Input from the screen: its events become queued messages; a new screen size moves the
// top-levels. Stylus is in wm_internal.h.
#pragma once
#include <windows.h>

namespace plat::user {

struct Window;

void InputFromScreen();       // drains the backend into the queue
void EndRightClick();
void OnScreenResize(int width, int height);
void NoteScreenFit(Window* w);  // after the program placed a top-level
bool ApplyingScreenFit();       // a screen resize is moving the top-levels

}  // namespace plat::user
