// Keyboard accelerator tables, as the automation hooks find the program's.
#pragma once
#include <windows.h>

namespace plat::user {

HACCEL LastAcceleratorTable();  // the newest live table (the program's), or nullptr

}  // namespace plat::user
