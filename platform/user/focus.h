// Focus, activation and capture, as the rest of the window manager changes them.
// ActivateFromOutside is in wm_internal.h.
#pragma once
#include <windows.h>

namespace plat::user {

struct Window;

void OnDestroyFocus(HWND hwnd);
// stamp: a new activation (goes to the front of the station's order); false when activation
// only returns to a window after what covered it went away.
void Activate(HWND hwnd, bool withOwned, bool fromClick, bool stamp = true);
void ActivateQuietly(HWND hwnd);  // Activate without a new stamp
// A window about to be hidden gives up the keyboard and, a top-level, the activation.
void FocusOnHide(Window* w);
void Deactivate();
void Reactivate();

}  // namespace plat::user
