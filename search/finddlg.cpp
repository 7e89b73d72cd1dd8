// The Find and Replace dialogs, one procedure for both, and the commands that run them.
#include "app.h"
#include "resource.h"

// FIND_TEXT_MAX is 258, so 259 units with the terminator, which GetDlgItemTextW counts in its
// capacity. It returns at most 258, and the terminator written at that index fits the 260-unit
// arrays.
#define DIALOG_TEXT_CAPACITY (FIND_TEXT_MAX + 1)

INT_PTR ShowFindDialog(FindState* state)
{
    // Both globals must be set before RunDialog: FindDlgProc takes the dialog's kind and its
    // record from them, already in WM_INITDIALOG.
    g_app.findDialogId = IDD_FIND;
    g_app.findDialogState = state;
    return RunDialog(state->hInst, IDD_FIND, state->hwndEdit, FindDlgProc);
}

INT_PTR ShowReplaceDialog(FindState* state)
{
    g_app.findDialogId = IDD_REPLACE;
    g_app.findDialogState = state;
    return RunDialog(state->hInst, IDD_REPLACE, state->hwndEdit, FindDlgProc);
}

// Stores what the fields hold: at most 258 units of each text and the case setting.
static void ReadFindDialog(HWND hDlg, FindState* state)
{
    state->findLength = (int)GetDlgItemTextW(hDlg, IDC_FIND_TEXT, state->findText, DIALOG_TEXT_CAPACITY);
    state->findText[state->findLength] = 0;
    // Find has no replacement field; skipping it keeps the text of an earlier Replace, which
    // Replace Next still uses.
    if (g_app.findDialogId == IDD_REPLACE) {
        state->replaceLength =
            (int)GetDlgItemTextW(hDlg, IDC_REPLACE_TEXT, state->replaceText, DIALOG_TEXT_CAPACITY);
        state->replaceText[state->replaceLength] = 0;
    }
    state->matchCase = SendDlgItemMessageW(hDlg, IDC_MATCH_CASE, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

static INT_PTR OnFindCommand(HWND hDlg, WPARAM wParam)
{
    FindState* state = g_app.findDialogState;

    switch (LOWORD(wParam)) {
    case IDOK:
        ReadFindDialog(hDlg, state);
        EndDialog(hDlg, 1);
        return TRUE;
    case IDCANCEL:
        EndDialog(hDlg, 0);
        return TRUE;
    case IDC_REPLACE_ALL:
        ReadFindDialog(hDlg, state);
        // The fields are already stored, but the dialog stays open until both texts have at least
        // one unit.
        if (state->findLength == 0 || state->replaceLength == 0)
            return FALSE;
        // ReplaceAll returns 0 both for no occurrence and for a result it could not build or hand
        // over; only the last error tells them apart, so nothing may run between the call and
        // GetLastError.
        if (!ReplaceAll(state)) {
            if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY)
                MessageBoxW(hDlg, TEXT("No memory."), g_app.caption, MB_OK);
            else
                ShowNotFound(hDlg, state);
        }
        // 0 keeps CommandReplace from searching again once the whole text has been dealt with.
        EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK FindDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    FindState* state = g_app.findDialogState;

    UNREFERENCED_PARAMETER(lParam);
    switch (msg) {
    case WM_INITDIALOG:
        SetDlgItemTextW(hDlg, IDC_FIND_TEXT, state->findText);
        if (g_app.findDialogId == IDD_REPLACE)
            SetDlgItemTextW(hDlg, IDC_REPLACE_TEXT, state->replaceText);
        SendDlgItemMessageW(hDlg, IDC_MATCH_CASE, BM_SETCHECK, state->matchCase ? 1 : 0, 0);
        InitDialog(hDlg);
        return TRUE;
    case WM_COMMAND:
        return OnFindCommand(hDlg, wParam);
    }
    return FALSE;
}

// A dialog that could not be run (-1) searches nothing: it was never accepted.
void CommandFind(void)
{
    g_app.find.hInst = g_app.hInst;
    g_app.find.hwndEdit = g_app.hwndEdit;
    if (ShowFindDialog(&g_app.find) <= 0)
        return;
    if (g_app.find.findLength == 0)
        return;
    // The record is shared with Find Previous, which leaves searchUp set.
    g_app.find.searchUp = FALSE;
    if (!FindAndSelect(&g_app.find))
        ShowNotFound(g_app.hwndMain, &g_app.find);
}

void CommandReplace(void)
{
    g_app.find.hInst = g_app.hInst;
    g_app.find.hwndEdit = g_app.hwndEdit;
    if (ShowReplaceDialog(&g_app.find) <= 0)
        return;
    if (g_app.find.findLength == 0 || g_app.find.replaceLength == 0)
        return;
    g_app.find.searchUp = FALSE;
    // Accepting Replace only selects the next occurrence; the replacement itself is left to
    // CommandReplaceNext.
    if (!FindAndSelect(&g_app.find))
        ShowNotFound(g_app.hwndMain, &g_app.find);
}
