// Recovery copies of the document: kept while it is modified, dropped once it is saved or
// discarded, and offered again by the next start after this instance ended without either.
#include "app.h"
#include "resource.h"
#include <recovery.h>

#define PROMPT_UNITS 256
// The copy's tag: the encoding's kind in the low byte, and whether the load lost bytes.
#define TAG_KIND_MASK 0xFF
#define TAG_LOSSY_LOAD 0x100

// Called on every change of the editor's text: while the document is modified the platform
// keeps a copy of it, taken off the input path.
void KeepRecoveryCopy(void)
{
    DWORD tag = EncodingAnsi;
    const BY_HANDLE_FILE_INFORMATION* disk = NULL;

    if (g_app.encoding != NULL)
        tag = g_app.encoding->kind;
    if (g_app.lossyLoad)
        tag |= TAG_LOSSY_LOAD;
    // What the file was, so that a recovered copy's Save still notices another program's write.
    if (g_app.filePath[0] != 0 && !g_app.diskUnknown && lstrcmpW(g_app.diskPath, g_app.filePath) == 0)
        disk = &g_app.diskFile;
    if (SendMessageW(g_app.hwndEdit, EM_GETMODIFY, 0, 0))
        RecoveryKeepCopy(g_app.hwndEdit, g_app.filePath, tag, disk);
}

// The document was saved, or its changes were discarded.
void DropRecoveryCopy(void)
{
    RecoveryDropCopy(g_app.hwndEdit);
}

static const EncodingEntry* EncodingOfKind(DWORD kind)
{
    int i;

    for (i = 0; i < (int)ARRAYSIZE(g_encodings); i++) {
        if (g_encodings[i].kind == kind)
            return &g_encodings[i];
    }
    return AnsiEncoding();
}

// Makes the next copy held this instance's document: its text, modified, under its own path and
// encoding, so that Save writes it where it came from.
static BOOL OpenRecoveredCopy(void)
{
    RECOVERYINFO info;
    LPWSTR text;

    ZeroMemory(&info, sizeof(info));
    info.cbSize = sizeof(info);
    text = RecoveryTakeCopy(&info);
    if (text == NULL)
        return FALSE;
    lstrcpynW(g_app.filePath, info.szDocument, PATH_UNITS);
    g_app.encoding = EncodingOfKind(info.dwTag & TAG_KIND_MASK);
    // A text that lost bytes of its file is still never written over it unasked.
    g_app.lossyLoad = (info.dwTag & TAG_LOSSY_LOAD) != 0;
    // Save checks the file against the one the ended instance knew; a copy that did not record
    // it asks before writing over any file found there.
    ForgetDiskFile();
    if (g_app.filePath[0] != 0) {
        lstrcpynW(g_app.diskPath, g_app.filePath, PATH_UNITS);
        if (info.fDiskFile)
            g_app.diskFile = info.diskFile;
        else
            g_app.diskUnknown = 1;
    }
    if (!SendMessageW(g_app.hwndEdit, WM_SETTEXT, 0, (LPARAM)text)) {
        ShowFailure(TEXT("WM_SETTEXT: failed."));
        LocalFree(text);
        ZeroMemory(g_app.filePath, sizeof(g_app.filePath));
        g_app.encoding = AnsiEncoding();
        g_app.lossyLoad = 0;
        ForgetDiskFile();
        RecoveryDropCopy(g_app.hwndEdit);
        return FALSE;
    }
    LocalFree(text);
    SendMessageW(g_app.hwndEdit, EM_SETMODIFY, TRUE, 0);
    KeepRecoveryCopy();
    UpdateTitle();
    return TRUE;
}

// At start-up: copies left by instances that ended with unsaved text are offered once. Yes opens
// each in an instance of its own (this one takes the first when its editor is free), No removes
// them, Cancel keeps them for the next start. A copy handed over by the instance that started
// this one is opened without asking again.
void OfferRecoveredDocuments(BOOL editorFree)
{
    WCHAR prompt[PROMPT_UNITS];
    WCHAR modulePath[PATH_UNITS];
    WCHAR arguments[8];
    DWORD flags = 0;
    int answer;

    if (RecoveryClaimCopies(&flags) == 0)
        return;
    if (flags & RCF_HANDED) {
        OpenRecoveredCopy();
        return;
    }
    if (LoadStringW(g_app.hInst, IDS_RECOVER_PROMPT, prompt, PROMPT_UNITS) == 0)
        prompt[0] = 0;
    answer = MessageBoxW(g_app.hwndMain, prompt, g_app.caption, MB_YESNOCANCEL);
    if (answer == IDNO) {
        RecoveryDeleteCopies();
        return;
    }
    if (answer != IDYES) {
        RecoveryReleaseCopies();
        return;
    }
    if (editorFree && !SendMessageW(g_app.hwndEdit, EM_GETMODIFY, 0, 0))
        OpenRecoveredCopy();
    GetModuleFileNameW(NULL, modulePath, PATH_UNITS);
    for (;;) {
        lstrcpyW(arguments, TEXT("-new"));
        if (!RecoveryStartInstance(modulePath, arguments))
            break;
    }
    // Whatever could not be opened waits for the next start.
    RecoveryReleaseCopies();
}
