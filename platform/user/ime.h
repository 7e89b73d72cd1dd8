// The input method context, fed by the screen's composition events.
#pragma once
#include <windows.h>

namespace plat::display {
struct InputEvent;
}

namespace plat::user {

void ImeFromScreen(const display::InputEvent& ev);  // composition events to the focus
// The caret's place on the screen, for input methods that draw the composition themselves.
void ImeCaretAt(const RECT& screen);

}  // namespace plat::user
