/* The Win32/WinCE surface the application is written against. */
#ifndef QUILLET_WINDOWS_H
#define QUILLET_WINDOWS_H
#include "windef.h"
#include "winbase.h"
#include "winnls.h"
#include "winreg.h"
#include "wingdi.h"
#include "winuser.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd);
#endif
