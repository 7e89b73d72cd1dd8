// The Options dialog (word wrap, for the next start) and the About box.
#include "app.h"
#include "appearance.h"
#include "resource.h"

// Runs two modal dialogs owned by the main window. Options shows g_app.noWordWrap as a check box
// and, on OK, stores and saves a changed value; About only waits to be closed. InitDialog gives
// both their full-screen layout and Done button.
void CommandOptions(HWND hwnd)
{
    RunDialog(g_app.hInst, IDD_OPTIONS, hwnd, OptionsDlgProc);
}

void CommandAbout(HWND hwnd)
{
    RunDialog(g_app.hInst, IDD_ABOUT, hwnd, AboutDlgProc);
}

INT_PTR CALLBACK OptionsDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    int ticked;

    UNREFERENCED_PARAMETER(lParam);
    switch (msg) {
    case WM_INITDIALOG:
        SendDlgItemMessageW(hDlg, IDC_NO_WORD_WRAP, BM_SETCHECK, g_app.noWordWrap != 0 ? 1 : 0, 0);
        InitDialog(hDlg);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            ticked = SendDlgItemMessageW(hDlg, IDC_NO_WORD_WRAP, BM_GETCHECK, 0, 0) == 1 ? 1 : 0;
            // An unchanged box causes neither the message nor a registry write.
            if (ticked != g_app.noWordWrap) {
                // Only the flag changes here. The open editor keeps its style, because
                // StartInstance reads the flag when it creates the control.
                g_app.noWordWrap = ticked;
                MessageBoxW(hDlg, TEXT("You will need to restart the application to reflect these change(s)."),
                            g_app.caption, MB_OK);
                SaveSettings();
            }
            EndDialog(hDlg, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(hDlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK AboutDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    UNREFERENCED_PARAMETER(lParam);
    switch (msg) {
    case WM_INITDIALOG:
        InitDialog(hDlg);
        return TRUE;
    case WM_COMMAND:
        // The Done button in the caption arrives as IDOK.
        if (LOWORD(wParam) == IDOK) {
            EndDialog(hDlg, 1);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}
