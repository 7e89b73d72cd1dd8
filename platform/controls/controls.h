// The built-in window classes. The window manager registers them all when the platform starts,
// as global classes (any instance, names compared without case).
#pragma once
#include <windows.h>

#include "user/wm_internal.h"

namespace plat::controls {

void RegisterEditClass();      // "edit": multi-line editor and single-line fields
void RegisterStaticClass();    // "static"
void RegisterButtonClass();    // "button": push buttons, check boxes
void RegisterListBoxClass();   // "listbox"
void RegisterComboBoxClass();  // "combobox" (drop-down list)
void RegisterMenuClasses();    // pop-up menus and the shell's menu bar

// Each control keeps one state record per window, as Win32's own controls do: a pointer in the
// window's first extra bytes (its class registers kStateBytes of them). The record is made at
// creation and freed, with the pointer cleared, at WM_NCDESTROY.
constexpr int kStateBytes = sizeof(void*);

// For a control's own procedure: the window is of its class.
template <class T>
T* WindowState(HWND h) {
  return reinterpret_cast<T*>(GetWindowLongPtrW(h, 0));
}
inline void SetWindowState(HWND h, void* state) { SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(state)); }

// For a handle from anywhere (a sibling, a caller): the record only when h is a window of the
// class registered with classProc, whose extra bytes are the control's to read; null for any
// other window (subclassing changes the window's procedure, never its class's).
template <class T>
T* WindowStateOfClass(HWND h, WNDPROC classProc) {
  return classProc && user::ClassProcOf(h) == classProc ? WindowState<T>(h) : nullptr;
}

}  // namespace plat::controls
