// Starting the window system: what the launcher and the automation hooks call once.
#pragma once

namespace plat::user {

// Sets the drawing resolution (dots per inch) and registers the built-in window classes.
// Call after the screen's backend is installed and the module's resources are registered.
void Start(int dpi);

}  // namespace plat::user
