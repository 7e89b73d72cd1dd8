// The Select Window dialog: every instance by title, this one selected.
#include "app.h"
#include "instances.h"
#include "resource.h"

void CommandWindowSelect(HWND hwnd)
{
    RunDialog(g_app.hInst, IDD_SELECT_WINDOW, hwnd, SelectWindowDlgProc);
}

BOOL CALLBACK ListWindowsProc(HWND hwnd, LPARAM lParam)
{
    HWND list = (HWND)lParam;
    WCHAR title[PATH_UNITS];
    LRESULT index;

    // Skipped windows return TRUE as well, because FALSE would end the enumeration early.
    if (!IsInstanceWindow(hwnd))
        return TRUE;
    // If no text can be read, the title stays empty and the window still gets a row.
    title[0] = 0;
    GetWindowTextW(hwnd, title, PATH_UNITS);
    index = SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)title);
    // Covers both LB_ERR (-1) and LB_ERRSPACE (-2); without a row there is nothing to attach the
    // handle to.
    if (index < 0)
        return TRUE;
    // The handle travels with its row, so IDOK finds the right window even when titles repeat or
    // the list is sorted.
    SendMessageW(list, LB_SETITEMDATA, (WPARAM)index, (LPARAM)hwnd);
    if (hwnd == g_app.hwndMain)
        SendMessageW(list, LB_SETCURSEL, (WPARAM)index, 0);
    return TRUE;
}

INT_PTR CALLBACK SelectWindowDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND list = GetDlgItem(hDlg, IDC_WINDOW_LIST);
    LRESULT index;
    HWND chosen;

    UNREFERENCED_PARAMETER(lParam);
    switch (msg) {
    case WM_INITDIALOG:
        EnumWindows(ListWindowsProc, (LPARAM)list);
        InitDialog(hDlg);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            index = SendMessageW(list, LB_GETCURSEL, 0, 0);
            // With nothing selected, OK just closes the dialog.
            if (index != LB_ERR) {
                chosen = (HWND)SendMessageW(list, LB_GETITEMDATA, (WPARAM)index, 0);
                SetForegroundWindow((HWND)((ULONG_PTR)chosen | 1));
            }
            EndDialog(hDlg, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(hDlg, 0);
            return TRUE;
        case IDC_WINDOW_LIST:
            // A double-click runs the IDOK branch above before SendMessageW returns.
            if (HIWORD(wParam) == LBN_DBLCLK)
                SendMessageW(hDlg, WM_COMMAND, IDOK, 0);
            return FALSE;
        }
        return FALSE;
    }
    return FALSE;
}
