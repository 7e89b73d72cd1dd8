// Starting the window system: what the launcher and the automation hooks call once.
#pragma once
#include <cstddef>

namespace plat::user {

// Registers the module's resource image, sets the drawing resolution (dots per inch) and
// registers the built-in window classes. Call after the screen's backend is installed.
void StartWithModule(const void* res, size_t size, int dpi);

}  // namespace plat::user
