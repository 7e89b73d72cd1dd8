// The command dispatch and the commands that only drive the editor.
#include "app.h"
#include "resource.h"
#include "appearance.h"
#include "instances.h"

// Turns command numbers into actions. MainWndProc passes WM_COMMAND here, including what
// EditSubclassProc forwards from the editor, and DispatchCommand switches on the low word. Plain
// editing commands become messages to g_app.hwndEdit, so the edit control itself holds the text,
// selection and undo state; the others call procedures of the other modules. Change notifications
// from the editor take the same route and first bring the title and the recovery copy up to date.
static void PageMove(WPARAM scrollCode)
{
    POINT caret;
    LPARAM point;

    // Read before scrolling, because the caret's old place on screen is where it has to land on
    // the new page.
    GetCaretPos(&caret);
    SendMessageW(g_app.hwndEdit, EM_SCROLL, scrollCode, 0);
    // Packs x into the low word and y + 1 into the high word, as mouse messages expect: a caret at
    // (30, 48) gives 0x0031001E. The mask keeps a negative x from spilling into y.
    point = (LPARAM)(DWORD)(((DWORD)caret.x & 0xFFFF) | ((DWORD)(caret.y + 1) << 16));
    // EM_SCROLL leaves the caret in the old text, so a made-up click sets it in the text now
    // shown. Like a real tap it passes through EditSubclassProc first.
    SendMessageW(g_app.hwndEdit, WM_LBUTTONDOWN, MK_LBUTTON, point);
    SendMessageW(g_app.hwndEdit, WM_LBUTTONUP, MK_LBUTTON, point);
}

static void MoveToEnd(void)
{
    LRESULT length = SendMessageW(g_app.hwndEdit, WM_GETTEXTLENGTH, 0, 0);

    // Equal start and end select nothing and put the caret behind the last character. EM_SETSEL
    // does not scroll, hence the next message.
    SendMessageW(g_app.hwndEdit, EM_SETSEL, (WPARAM)length, length);
    SendMessageW(g_app.hwndEdit, EM_SCROLLCARET, 0, 0);
}

// Runs the command in wParam. Returns TRUE with *result set when the number is one of ours;
// FALSE leaves the message to DefWindowProcW.
int DispatchCommand(HWND hwnd, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    UNREFERENCED_PARAMETER(lParam);

    if (HIWORD(wParam) == EN_UPDATE) {
        // The title is redrawn on a flip of the modified flag, not on every keystroke.
        if ((int)SendMessageW(g_app.hwndEdit, EM_GETMODIFY, 0, 0) != g_app.titleModified)
            UpdateTitle();
        KeepRecoveryCopy();
    }

    *result = 0;
    switch (LOWORD(wParam)) {
    case IDOK:
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        return TRUE;
    case IDM_UNDO:
        SendMessageW(g_app.hwndEdit, EM_UNDO, 0, 0);
        return TRUE;
    case IDM_CUT:
        SendMessageW(g_app.hwndEdit, WM_CUT, 0, 0);
        return TRUE;
    case IDM_COPY:
        SendMessageW(g_app.hwndEdit, WM_COPY, 0, 0);
        return TRUE;
    case IDM_PASTE:
        SendMessageW(g_app.hwndEdit, WM_PASTE, 0, 0);
        return TRUE;
    case IDM_SELECT_ALL:
        SendMessageW(g_app.hwndEdit, EM_SETSEL, 0, -1);
        return TRUE;
    case IDM_PAGE_UP:
        PageMove(SB_PAGEUP);
        return TRUE;
    case IDM_PAGE_DOWN:
        PageMove(SB_PAGEDOWN);
        return TRUE;
    case IDM_HOME:
        SendMessageW(g_app.hwndEdit, EM_SETSEL, 0, 0);
        SendMessageW(g_app.hwndEdit, EM_SCROLLCARET, 0, 0);
        return TRUE;
    case IDM_END:
        MoveToEnd();
        return TRUE;

    case IDM_NEW:
        CommandNew();
        return TRUE;
    case IDM_OPEN:
        CommandOpen();
        return TRUE;
    case IDM_SAVE:
        CommandSave();
        return TRUE;
    case IDM_SAVE_AS:
        CommandSaveAs();
        return TRUE;
    case IDM_EXIT:
        CommandExit();
        return TRUE;

    case IDM_FIND:
        CommandFind();
        return TRUE;
    case IDM_REPLACE:
        CommandReplace();
        return TRUE;
    case IDM_REPLACE_NEXT:
        CommandReplaceNext();
        return TRUE;
    case IDM_FIND_PREV:
        CommandFindPrev();
        return TRUE;
    case IDM_FIND_NEXT:
        CommandFindNext();
        return TRUE;

    case IDM_FONT:
        CommandFont(hwnd);
        return TRUE;
    case IDM_OPTIONS:
        CommandOptions(hwnd);
        return TRUE;
    case IDM_ABOUT:
        CommandAbout(hwnd);
        return TRUE;

    case IDM_WINDOW_NEW:
        CommandWindowNew();
        return TRUE;
    case IDM_WINDOW_NEW_FILE:
        CommandWindowNewFile();
        return TRUE;
    case IDM_WINDOW_NEXT:
        CommandWindowNext();
        return TRUE;
    case IDM_WINDOW_SELECT:
        CommandWindowSelect(hwnd);
        return TRUE;
    case IDM_WINDOW_CLOSE_ALL:
        CommandWindowCloseAll(hwnd);
        return TRUE;
    }
    return FALSE;
}
