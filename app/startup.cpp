// Start-up: fills the record, hands a launch over to a running instance or becomes one,
// and runs the message loop.
#include "app.h"
#include "resource.h"

// Brings the program from launch to its message loop. WinMain calls StartInstance, which loads
// strings and settings into g_app, then either passes the command line to a running window and
// ends, or builds the main window, menu bar and editor. The order matters: settings come before
// the editor because they pick its style, and the editor comes before the font and the document
// that go into it. Once the window is up, RunMessageLoop runs until WM_QUIT.
#define EDIT_STYLE_WRAP 0x50200144
#define EDIT_STYLE_NOWRAP 0x503001C4

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd)
{
    HACCEL accel;

    UNREFERENCED_PARAMETER(hPrevInstance);
    if (!StartInstance(hInstance, lpCmdLine, nShowCmd))
        return 0;
    accel = LoadAcceleratorsW(hInstance, MAKEINTRESOURCEW(IDR_ACCEL));
    return RunMessageLoop(accel);
}

int RunMessageLoop(HACCEL accel)
{
    MSG msg;

    ZeroMemory(&msg, sizeof(msg));
    while (GetMessageW(&msg, NULL, 0, 0)) {
        // Uses the window that has the message, normally the editor. The resulting WM_COMMAND goes
        // there and EditSubclassProc forwards it to the main window.
        if (!TranslateAcceleratorW(msg.hwnd, accel, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return (int)msg.wParam;
}

ATOM RegisterMainClass(HINSTANCE hInstance, LPCWSTR className)
{
    WNDCLASSW wc;

    ZeroMemory(&wc, sizeof(wc));
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconW(hInstance, MAKEINTRESOURCEW(IDI_APP));
    wc.hCursor = NULL;
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszMenuName = NULL;
    wc.lpszClassName = className;
    return RegisterClassW(&wc);
}

// Hands the command line to a running instance. The text is sent as received, quotes included.
static void HandOff(HWND hwndRunning, LPWSTR commandLine)
{
    COPYDATASTRUCT cds;

    cds.dwData = 0;
    // Counts the terminator too: a text of 5 characters is sent as 12 bytes.
    cds.cbData = (DWORD)((lstrlenW(commandLine) + 1) * sizeof(WCHAR));
    cds.lpData = commandLine;
    // WM_COPYDATA must be sent, not posted, since the text has to stay valid until the receiver
    // returns. This launch therefore waits while the other instance asks about unsaved text and
    // loads.
    SendMessageW(hwndRunning, WM_COPYDATA, (WPARAM)hwndRunning, (LPARAM)&cds);
}

// Copies the path argument into filePath without its surrounding double quotes. A path that
// filePath cannot hold whole is refused (0): cut short it would name another file.
static int StorePathArgument(LPCWSTR arg)
{
    int start = 0;
    int end = lstrlenW(arg);
    int count;

    while (arg[start] == TEXT('"'))
        start++;
    // The start bound matters when there are only quotes: for two of them start is already 2, so
    // count becomes 0 and filePath empty.
    while (end > start && arg[end - 1] == TEXT('"'))
        end--;
    count = end - start;
    if (count > PATH_MAX_UNITS)
        return 0;
    CopyMemory(g_app.filePath, arg + start, count * sizeof(WCHAR));
    g_app.filePath[count] = 0;
    return 1;
}

static void ApplyStoredFont(void)
{
    HFONT oldFont;

    // Zero height and width mean no font was stored. The other branch then fills logFont from the
    // stock font, so a later SaveSettings writes a real font.
    if (g_app.logFont.lfHeight != 0 || g_app.logFont.lfWidth != 0) {
        oldFont = g_app.hFont;
        g_app.hFont = CreateFontIndirectW(&g_app.logFont);
        SendMessageW(g_app.hwndEdit, WM_SETFONT, (WPARAM)g_app.hFont, 1);
        DeleteObject(oldFont);
    } else {
        GetObjectW(g_app.hFont, sizeof(g_app.logFont), &g_app.logFont);
    }
}

int StartInstance(HINSTANCE hInstance, LPWSTR commandLine, int showCmd)
{
    BOOL forceNew = FALSE;
    BOOL hasPath = FALSE;
    LPWSTR arg = commandLine;
    RECT rcMain;
    RECT rcBar;
    HWND hwndRunning;

    g_app.hInst = hInstance;
    LoadStringW(hInstance, IDS_CLASS, g_app.className, STRING_UNITS);
    LoadStringW(hInstance, IDS_CAPTION, g_app.caption, STRING_UNITS);
    LoadStringW(hInstance, IDS_SAVE_PROMPT, g_app.savePrompt, STRING_UNITS);
    LoadStringW(hInstance, IDS_NOT_FOUND, g_app.notFoundSuffix, STRING_UNITS);

    g_app.hFont = (HFONT)GetStockObject(SYSTEM_FONT);
    // Must run before the editor is created, because noWordWrap selects its style.
    LoadSettings();

    if (commandLine != NULL) {
        if (wcsncmp(commandLine, TEXT("-new"), 4) == 0) {
            forceNew = TRUE;
            // Skips the switch and the blanks behind it, so arg points at the path, or at the
            // terminator when there is none.
            arg = commandLine + 4;
            while (*arg == TEXT(' ') || *arg == TEXT('\t'))
                arg++;
        }
        hasPath = (*arg != 0);
    }

    if (!forceNew) {
        hwndRunning = FindWindowW(g_app.className, NULL);
        g_app.hwndMain = hwndRunning;
        if (hwndRunning != NULL) {
            // On Windows Mobile the low bit set in the handle also brings windows owned by the
            // main window forward, such as an open dialog.
            SetForegroundWindow((HWND)((ULONG_PTR)hwndRunning | 1));
            if (hasPath)
                HandOff(hwndRunning, commandLine);
            return 0;
        }
    }

    RegisterMainClass(hInstance, g_app.className);
    // WM_CREATE runs inside this call, so the menu bar and the default encoding are set when it
    // returns.
    g_app.hwndMain = CreateWindowExW(0, g_app.className, g_app.caption, WS_VISIBLE,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                     NULL, NULL, hInstance, NULL);
    if (g_app.hwndMain == NULL)
        return 0;

    if (g_app.hwndMenuBar != NULL) {
        GetWindowRect(g_app.hwndMain, &rcMain);
        GetWindowRect(g_app.hwndMenuBar, &rcBar);
        // Shortens the window by the menu bar's height so the bar does not cover it: top 26,
        // bottom 320 and a bar of 26 give a height of 268.
        MoveWindow(g_app.hwndMain, rcMain.left, rcMain.top, rcMain.right - rcMain.left,
                   (rcMain.bottom - (rcBar.bottom - rcBar.top)) - rcMain.top, FALSE);
    }

    GetWindowRect(g_app.hwndMain, &rcMain);
    g_app.hwndEdit = CreateWindowExW(0, TEXT("edit"), NULL,
                                     g_app.noWordWrap ? EDIT_STYLE_NOWRAP : EDIT_STYLE_WRAP,
                                     0, 0, rcMain.right - rcMain.left, rcMain.bottom - rcMain.top,
                                     g_app.hwndMain, NULL, hInstance, NULL);
    if (g_app.hwndEdit == NULL) {
        DestroyWindow(g_app.hwndMain);
        return 0;
    }

    // The old procedure is kept because EditSubclassProc hands it everything it does not deal
    // with.
    g_app.prevEditProc = (WNDPROC)SetWindowLongPtrW(g_app.hwndEdit, GWLP_WNDPROC, (LONG_PTR)EditSubclassProc);
    SendMessageW(g_app.hwndEdit, EM_LIMITTEXT, (WPARAM)0xFFFFFFFF, 0);

    ApplyStoredFont();

    // A file that cannot be loaded leaves an unnamed document: Save must not aim at it.
    if (hasPath) {
        if (!StorePathArgument(arg))
            ShowFailure(TEXT("CreateFile: failed."));
        else if (!LoadDocument())
            ZeroMemory(g_app.filePath, sizeof(g_app.filePath));
    }

    ShowWindow(g_app.hwndMain, showCmd);
    UpdateWindow(g_app.hwndMain);
    // The WM_SETFOCUS handler of the main window passes the focus on to the editor.
    SetFocus(g_app.hwndMain);
    OfferRecoveredDocuments(!hasPath);
    return 1;
}
