// The built-in window classes. The window manager registers them all when the platform starts,
// as global classes (any instance, names compared without case).
#pragma once

namespace plat::controls {

void RegisterEditClass();      // "edit": multi-line editor and single-line fields
void RegisterStaticClass();    // "static"
void RegisterButtonClass();    // "button": push buttons, check boxes
void RegisterListBoxClass();   // "listbox"
void RegisterComboBoxClass();  // "combobox" (drop-down list)
void RegisterMenuClasses();    // pop-up menus and the shell's menu bar

}  // namespace plat::controls
