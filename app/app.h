// Application shell: the one state record, settings, start-up, the main window and the
// command dispatch. Each folder's header lists the procedures of its files.
#ifndef QUILLET_APP_H
#define QUILLET_APP_H

#include <windows.h>
#include <aygshell.h>
#include <commdlg.h>

#include "document.h"
#include "search.h"

#define STRING_UNITS 100
#define PATH_UNITS 260
#define PATH_MAX_UNITS 259

// All state of the running instance. Static storage, zero at process start, never reset.
// hInst, the four strings, className, hwndMain, hwndEdit, hwndMenuBar and prevEditProc are
// fixed once start-up is done. encoding always points into g_encodings once the main
// window exists. diskFile is the file at diskPath as this instance last loaded or saved it
// (empty diskPath: none). The last six fields mean something only while their dialog runs.
typedef struct AppState {
    HINSTANCE hInst;
    HWND hwndMain;
    HWND hwndEdit;
    HWND hwndMenuBar;
    WCHAR className[STRING_UNITS];
    WCHAR caption[STRING_UNITS];
    WCHAR savePrompt[STRING_UNITS];
    WCHAR notFoundSuffix[STRING_UNITS];
    WCHAR filePath[PATH_UNITS];
    const EncodingEntry* encoding;
    int lossyLoad;  // the text did not keep every byte of its file: the next Save asks for a name
    WCHAR diskPath[PATH_UNITS];
    BY_HANDLE_FILE_INFORMATION diskFile;
    int diskUnknown;  // diskPath is known but not what its file was: any file there counts as changed
    HFONT hFont;
    LOGFONTW logFont;
    int noWordWrap;
    int titleModified;
    SHACTIVATEINFO activateInfo;
    WNDPROC prevEditProc;
    FindState find;
    int findDialogId;
    FindState* findDialogState;
    LOGFONTW* fontList;
    int fontCount;
    LOGFONTW* fontTarget;
    CHOOSEFONTW* fontRequest;
} AppState;

extern AppState g_app;

// state.cpp
LONG MulDivRound(LONG a, LONG b, LONG c);
INT_PTR RunDialog(HINSTANCE hInst, int templateId, HWND owner, DLGPROC proc);
void InitDialog(HWND hDlg);

// settings.cpp
void LoadSettings(void);
void SaveSettings(void);

// startup.cpp
int StartInstance(HINSTANCE hInstance, LPWSTR commandLine, int showCmd);
ATOM RegisterMainClass(HINSTANCE hInstance, LPCWSTR className);
int RunMessageLoop(HACCEL accel);

// mainwnd.cpp
LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK EditSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
HWND CreateMenuBar(HWND hwndParent);

// commands.cpp
int DispatchCommand(HWND hwnd, WPARAM wParam, LPARAM lParam, LRESULT* result);

#endif
