// Window coordination: commands that act across running instances.
#ifndef QUILLET_INSTANCES_H
#define QUILLET_INSTANCES_H

#include <windows.h>

// instances.cpp
void SpawnInstance(LPCWSTR commandLine);
void CommandWindowNew(void);
void CommandWindowNewFile(void);
void CommandWindowNext(void);
void CommandWindowCloseAll(HWND hwnd);
// lParam points to an HWND that each match overwrites, so the last match wins and NULL survives
// when there is none.
BOOL CALLBACK FindOtherWindowProc(HWND hwnd, LPARAM lParam);
BOOL CALLBACK CloseAllWindowsProc(HWND hwnd, LPARAM lParam);
BOOL IsInstanceWindow(HWND hwnd);

// selectwnd.cpp
void CommandWindowSelect(HWND hwnd);
INT_PTR CALLBACK SelectWindowDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
// Here lParam is the list box handle itself, not a pointer to one.
BOOL CALLBACK ListWindowsProc(HWND hwnd, LPARAM lParam);

#endif
