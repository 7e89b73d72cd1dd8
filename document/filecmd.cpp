// The file commands New, Open, Save, Save As and Exit, and the question about unsaved changes.
#include "app.h"

int QuerySaveChanges(LPCWSTR caption)
{
    int answer;

    if (!SendMessageW(g_app.hwndEdit, EM_GETMODIFY, 0, 0))
        return 1;
    answer = MessageBoxW(g_app.hwndMain, g_app.savePrompt, caption, MB_YESNOCANCEL);
    if (answer == IDCANCEL)
        return 0;
    if (answer == IDYES) {
        if (!PromptSavePath())
            return 0;
        if (!SaveDocument())
            return 0;
        return 1;
    }
    return 1;
}

void CommandNew(void)
{
    if (!QuerySaveChanges(TEXT("New")))
        return;
    SendMessageW(g_app.hwndEdit, WM_SETTEXT, 0, (LPARAM)TEXT(""));
    SendMessageW(g_app.hwndEdit, EM_SETSEL, 0, 0);
    SendMessageW(g_app.hwndEdit, EM_SETMODIFY, 0, 0);
    ZeroMemory(g_app.filePath, sizeof(g_app.filePath));
    ForgetDiskFile();
    g_app.encoding = AnsiEncoding();
    g_app.lossyLoad = 0;
    DropRecoveryCopy();
    UpdateTitle();
}

void CommandOpen(void)
{
    WCHAR previous[PATH_UNITS];

    if (!QuerySaveChanges(TEXT("Open")))
        return;
    lstrcpynW(previous, g_app.filePath, PATH_UNITS);
    if (!PromptOpenPath(g_app.filePath))
        return;
    // A file that failed to load must not become the target of the next Save.
    if (!LoadDocument())
        lstrcpynW(g_app.filePath, previous, PATH_UNITS);
}

void CommandSave(void)
{
    // A text that lost bytes of its file on the way in is never written over it unasked.
    if (g_app.filePath[0] != 0 && !g_app.lossyLoad)
        SaveDocument();
    else
        CommandSaveAs();
}

void CommandSaveAs(void)
{
    if (PromptSavePath())
        SaveDocument();
}

void CommandExit(void)
{
    if (!QuerySaveChanges(g_app.caption))
        return;
    SendMessageW(g_app.hwndMain, WM_DESTROY, 0, 0);
}
