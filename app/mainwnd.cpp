// The main window procedure, the editor's subclass and the menu bar.
#include "app.h"
#include "resource.h"

HWND CreateMenuBar(HWND hwndParent)
{
    SHMENUBARINFO mbi;

    ZeroMemory(&mbi, sizeof(mbi));
    mbi.cbSize = sizeof(mbi);
    mbi.hwndParent = hwndParent;
    mbi.dwFlags = 0;
    mbi.nToolBarId = IDR_MENUBAR;
    mbi.hInstRes = g_app.hInst;
    mbi.nBmpId = 0;
    mbi.cBmpImages = 0;
    if (!SHCreateMenuBar(&mbi))
        return NULL;
    return mbi.hwndMB;
}

// Receives a path handed over by another launch. The copy never reads past cbData, so a
// short or odd-sized block from a peer cannot take us beyond its data. A path that filePath
// cannot hold whole is refused, and a failed load leaves the shown document as it was.
static void OnCopyData(const COPYDATASTRUCT* cds)
{
    const WCHAR* text;
    DWORD maxUnits;
    DWORD count = 0;
    DWORD start = 0;
    WCHAR shownPath[PATH_UNITS];

    maxUnits = 0;
    text = NULL;
    if (cds != NULL && cds->lpData != NULL) {
        text = (const WCHAR*)cds->lpData;
        maxUnits = cds->cbData / sizeof(WCHAR);
    }
    while (count < maxUnits && text[count] != 0)
        count++;
    // Like a new instance, drop the quotes around the path.
    while (start < count && text[start] == TEXT('"'))
        start++;
    while (count > start && text[count - 1] == TEXT('"'))
        count--;
    if (count - start > PATH_MAX_UNITS) {
        ShowFailure(TEXT("CreateFile: failed."));
        return;
    }
    if (!QuerySaveChanges(TEXT("Save")))
        return;
    lstrcpynW(shownPath, g_app.filePath, PATH_UNITS);
    if (count > start)
        CopyMemory(g_app.filePath, text + start, (count - start) * sizeof(WCHAR));
    g_app.filePath[count - start] = 0;
    if (!LoadDocument())
        lstrcpynW(g_app.filePath, shownPath, PATH_UNITS);
}

static LRESULT OnTapAndHold(LPARAM lParam)
{
    SHRGINFO rgi;
    HMENU menu;
    POINT pt;
    BOOL shown;

    pt.x = LOWORD(lParam);
    pt.y = HIWORD(lParam);
    ZeroMemory(&rgi, sizeof(rgi));
    rgi.cbSize = sizeof(rgi);
    rgi.hwndClient = g_app.hwndEdit;
    rgi.ptDown = pt;
    rgi.dwFlags = SHRG_RETURNCMD;
    if (SHRecognizeGesture(&rgi) != GN_CONTEXTMENU)
        return 0;

    menu = CreatePopupMenu();
    if (menu == NULL)
        return 0;
    AppendMenuW(menu, MF_STRING, IDM_UNDO, TEXT("Undo"));
    AppendMenuW(menu, MF_SEPARATOR, 0, NULL);
    AppendMenuW(menu, MF_STRING, IDM_CUT, TEXT("Cut"));
    AppendMenuW(menu, MF_STRING, IDM_COPY, TEXT("Copy"));
    AppendMenuW(menu, MF_STRING, IDM_PASTE, TEXT("Paste"));
    AppendMenuW(menu, MF_SEPARATOR, 0, NULL);
    AppendMenuW(menu, MF_STRING, IDM_SELECT_ALL, TEXT("Select All"));

    // The press point is in the editor's client area; the menu wants the screen.
    ClientToScreen(g_app.hwndEdit, &pt);
    shown = TrackPopupMenuEx(menu, 0, pt.x, pt.y, g_app.hwndEdit, NULL);
    DestroyMenu(menu);
    return shown;
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    PAINTSTRUCT ps;
    LRESULT result;

    switch (msg) {
    case WM_CREATE:
        g_app.hwndMenuBar = CreateMenuBar(hwnd);
        ZeroMemory(&g_app.activateInfo, sizeof(g_app.activateInfo));
        g_app.activateInfo.cbSize = sizeof(g_app.activateInfo);
        g_app.encoding = AnsiEncoding();
        return 0;

    case WM_DESTROY:
        // A clean end: whatever was unsaved has been saved or given up by the user.
        DropRecoveryCopy();
        DeleteObject(g_app.hFont);
        if (g_app.hwndMenuBar != NULL)
            DestroyWindow(g_app.hwndMenuBar);
        PostQuitMessage(0);
        return 0;

    case WM_SIZE:
        MoveWindow(g_app.hwndEdit, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;

    case WM_ACTIVATE:
        SHHandleWMActivate(hwnd, wParam, lParam, &g_app.activateInfo, 0);
        if (wParam != 0)
            SetFocus(g_app.hwndEdit);
        else
            SendMessageW(g_app.hwndEdit, WM_ACTIVATE, 0, lParam);
        return 0;

    case WM_SETFOCUS:
        SetFocus(g_app.hwndEdit);
        return 0;

    case WM_KILLFOCUS:
        SendMessageW(g_app.hwndEdit, WM_KILLFOCUS, wParam, lParam);
        return 0;

    case WM_PAINT:
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;

    case WM_SETTINGCHANGE:
        SHHandleWMSettingChange(hwnd, wParam, lParam, &g_app.activateInfo);
        return 0;

    case WM_COPYDATA:
        OnCopyData((const COPYDATASTRUCT*)lParam);
        return 0;

    case WM_SYSCOMMAND:
        // The close button of the window's frame: as Exit, so unsaved text is asked about.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            CommandExit();
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);

    case WM_COMMAND:
        if (DispatchCommand(hwnd, wParam, lParam, &result))
            return result;
        return DefWindowProcW(hwnd, msg, wParam, lParam);

    case WM_LBUTTONDOWN:
        return OnTapAndHold(lParam);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK EditSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result;

    switch (msg) {
    case WM_COMMAND:
        return MainWndProc(g_app.hwndMain, WM_COMMAND, wParam, lParam);

    case WM_LBUTTONDOWN:
        result = MainWndProc(g_app.hwndMain, WM_LBUTTONDOWN, wParam, lParam);
        if (result != 0)
            return result;
        break;
    }
    return CallWindowProcW(g_app.prevEditProc, hwnd, msg, wParam, lParam);
}
