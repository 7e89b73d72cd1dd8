// Commands across running instances: new windows, the next window, close all.
#include "app.h"
#include "instances.h"
#include "resource.h"

#define NEW_SWITCH_UNITS 5

// A top-level window of another (or this) instance: its class name is ours, without case.
BOOL IsInstanceWindow(HWND hwnd)
{
    WCHAR name[PATH_UNITS];

    if (GetClassNameW(hwnd, name, PATH_UNITS) == 0)
        return FALSE;
    return _wcsicmp(name, g_app.className) == 0;
}

void SpawnInstance(LPCWSTR commandLine)
{
    WCHAR modulePath[PATH_UNITS];
    WCHAR arguments[NEW_SWITCH_UNITS + PATH_UNITS];
    PROCESS_INFORMATION pi;

    GetModuleFileNameW(NULL, modulePath, PATH_UNITS);
    // The call may write to its command line, so it gets a copy of its own.
    lstrcpynW(arguments, commandLine, ARRAYSIZE(arguments));
    ZeroMemory(&pi, sizeof(pi));
    if (CreateProcessW(modulePath, arguments, NULL, NULL, FALSE, 0, NULL, NULL, NULL, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

void CommandWindowNew(void)
{
    SpawnInstance(TEXT("-new"));
}

void CommandWindowNewFile(void)
{
    WCHAR commandLine[NEW_SWITCH_UNITS + PATH_UNITS];

    ZeroMemory(commandLine, sizeof(commandLine));
    lstrcpyW(commandLine, TEXT("-new "));
    if (!PromptOpenPath(commandLine + NEW_SWITCH_UNITS))
        return;
    SpawnInstance(commandLine);
}

BOOL CALLBACK FindOtherWindowProc(HWND hwnd, LPARAM lParam)
{
    if (hwnd != g_app.hwndMain && IsInstanceWindow(hwnd))
        *(HWND*)lParam = hwnd;
    return TRUE;
}

void CommandWindowNext(void)
{
    HWND candidate = NULL;

    EnumWindows(FindOtherWindowProc, (LPARAM)&candidate);
    if (candidate != NULL)
        SetForegroundWindow((HWND)((ULONG_PTR)candidate | 1));
}

BOOL CALLBACK CloseAllWindowsProc(HWND hwnd, LPARAM lParam)
{
    UNREFERENCED_PARAMETER(lParam);
    if (IsInstanceWindow(hwnd))
        PostMessageW(hwnd, WM_COMMAND, IDM_EXIT, 0);
    return TRUE;
}

void CommandWindowCloseAll(HWND hwnd)
{
    if (MessageBoxW(hwnd, TEXT("Do you want to close all Quillet Windows?"), g_app.caption, MB_YESNO) != IDYES)
        return;
    EnumWindows(CloseAllWindowsProc, 0);
}
