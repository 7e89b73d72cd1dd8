// Matching, find and select, replace the selected occurrence, and the commands that search
// with the stored parameters.
#include "app.h"
#include "resource.h"

#define NOT_FOUND_UNITS 400

// The record's invariants: lengths in range and each text terminated right after its length.
BOOL CheckFindState(const FindState* state)
{
    if (state->findLength < 0 || state->findLength > FIND_TEXT_MAX)
        return FALSE;
    if (state->replaceLength < 0 || state->replaceLength > FIND_TEXT_MAX)
        return FALSE;
    if (state->findText[state->findLength] != 0 || state->replaceText[state->replaceLength] != 0)
        return FALSE;
    if (wcslen(state->findText) != (size_t)state->findLength)
        return FALSE;
    return wcslen(state->replaceText) == (size_t)state->replaceLength;
}

// Whether the find text occurs at text + i. The comparison stops at the text's terminator,
// which no unit of the find text equals, so nothing past the text is read.
static BOOL MatchAt(LPCWSTR at, const FindState* state)
{
    if (state->matchCase) {
        if (*at != state->findText[0])
            return FALSE;
        return wcsncmp(at, state->findText, state->findLength) == 0;
    }
    return _wcsnicmp(at, state->findText, state->findLength) == 0;
}

// Which units can start an occurrence, tested in the scan's loop before the full comparison:
// with case, only the find text's first unit; without case and a first unit in ASCII, an ASCII
// unit only as that unit's lower or upper case (units beyond ASCII still get the comparison).
typedef struct FirstUnit {
    WCHAR lower;
    WCHAR upper;
    int filter;  // FIRST_ANY, FIRST_EXACT or FIRST_ASCII_CASE
} FirstUnit;

#define FIRST_ANY 0
#define FIRST_EXACT 1
#define FIRST_ASCII_CASE 2

static void PrepareFirstUnit(const FindState* state, FirstUnit* f)
{
    WCHAR c = state->findText[0];

    f->filter = state->matchCase ? FIRST_EXACT : (c < 0x80 ? FIRST_ASCII_CASE : FIRST_ANY);
    f->lower = (!state->matchCase && c >= 'A' && c <= 'Z') ? (WCHAR)(c + 32) : c;
    f->upper = (!state->matchCase && c >= 'a' && c <= 'z') ? (WCHAR)(c - 32) : c;
}

static BOOL MayStart(WCHAR c, const FirstUnit* f)
{
    if (f->filter == FIRST_EXACT)
        return c == f->lower;
    return f->filter == FIRST_ANY || c >= 0x80 || c == f->lower || c == f->upper;
}

INT_PTR SearchForward(LPCWSTR text, INT_PTR first, INT_PTR last, const FindState* state)
{
    FirstUnit f;
    INT_PTR i;

    PrepareFirstUnit(state, &f);
    for (i = first; i < last; i++) {
        if (MayStart(text[i], &f) && MatchAt(text + i, state))
            return i;
    }
    return SEARCH_NONE;
}

INT_PTR SearchBackward(LPCWSTR text, INT_PTR start, INT_PTR low, const FindState* state)
{
    FirstUnit f;
    INT_PTR i;

    PrepareFirstUnit(state, &f);
    for (i = start; i >= low; i--) {
        if (MayStart(text[i], &f) && MatchAt(text + i, state))
            return i;
    }
    return SEARCH_NONE;
}

// A terminated copy of the editor's whole text; *length receives its units. NULL when out of memory.
LPWSTR CopyEditorText(HWND hwndEdit, INT_PTR* length)
{
    INT_PTR n = (INT_PTR)SendMessageW(hwndEdit, WM_GETTEXTLENGTH, 0, 0);
    LPWSTR text = (LPWSTR)LocalAlloc(LMEM_FIXED, ((SIZE_T)n + 1) * sizeof(WCHAR));

    if (text == NULL)
        return NULL;
    SendMessageW(hwndEdit, WM_GETTEXT, (WPARAM)(n + 1), (LPARAM)text);
    text[n] = 0;
    *length = n;
    return text;
}

// The editor's whole text, terminated, for reading until the editor next changes: its own buffer
// when it lends one (no copy of a large text), else a private copy. NULL when out of memory.
LPCWSTR AccessEditorText(HWND hwndEdit, INT_PTR* length, HLOCAL* handle)
{
    HLOCAL h = (HLOCAL)SendMessageW(hwndEdit, EM_GETHANDLE, 0, 0);
    LPCWSTR text = h != NULL ? (LPCWSTR)LocalLock(h) : NULL;

    if (text != NULL) {
        *length = (INT_PTR)SendMessageW(hwndEdit, WM_GETTEXTLENGTH, 0, 0);
        *handle = h;
        return text;
    }
    *handle = NULL;
    return CopyEditorText(hwndEdit, length);
}

void ReleaseEditorText(LPCWSTR text, HLOCAL handle)
{
    if (handle != NULL)
        LocalUnlock(handle);
    else
        LocalFree((HLOCAL)text);
}

int FindAndSelect(FindState* state)
{
    DWORD selStart = 0;
    DWORD selEnd = 0;
    INT_PTR n = 0;
    INT_PTR found = SEARCH_NONE;
    LPCWSTR text;
    HLOCAL handle;

    if (state->findLength == 0)
        return 0;
    SendMessageW(state->hwndEdit, EM_GETSEL, (WPARAM)&selStart, (LPARAM)&selEnd);
    text = AccessEditorText(state->hwndEdit, &n, &handle);
    if (text == NULL)
        return 0;

    if (state->searchUp) {
        if ((INT_PTR)selStart >= state->findLength)
            found = SearchBackward(text, (INT_PTR)selStart - state->findLength, 0, state);
    } else {
        found = SearchForward(text, (INT_PTR)selEnd, n, state);
    }

    ReleaseEditorText(text, handle);
    if (found == SEARCH_NONE)
        return 0;
    SendMessageW(state->hwndEdit, EM_SETSEL, (WPARAM)found, (LPARAM)(found + state->findLength));
    SendMessageW(state->hwndEdit, EM_SCROLLCARET, 0, 0);
    return 1;
}

int ReplaceSelection(FindState* state)
{
    DWORD selStart = 0;
    DWORD selEnd = 0;
    INT_PTR n = 0;
    LPCWSTR text;
    HLOCAL handle;
    BOOL match;

    if (state->findLength == 0)
        return 0;
    SendMessageW(state->hwndEdit, EM_GETSEL, (WPARAM)&selStart, (LPARAM)&selEnd);
    if ((INT_PTR)(selEnd - selStart) != state->findLength)
        return 0;
    text = AccessEditorText(state->hwndEdit, &n, &handle);
    if (text == NULL)
        return 0;
    match = (INT_PTR)selStart <= n && MatchAt(text + selStart, state);
    ReleaseEditorText(text, handle);
    if (!match)
        return 0;
    SendMessageW(state->hwndEdit, EM_REPLACESEL, 1, (LPARAM)state->replaceText);
    SendMessageW(state->hwndEdit, EM_SCROLLCARET, 0, 0);
    return 1;
}

void ShowNotFound(HWND owner, const FindState* state)
{
    WCHAR message[NOT_FOUND_UNITS];

    wsprintfW(message, TEXT("\"%s\"%s"), state->findText, g_app.notFoundSuffix);
    MessageBoxW(owner, message, g_app.caption, MB_ICONINFORMATION);
}

static void RefreshFindState(void)
{
    g_app.find.hInst = g_app.hInst;
    g_app.find.hwndEdit = g_app.hwndEdit;
}

static void FindFromSelection(BOOL up)
{
    if (g_app.find.findLength == 0)
        return;
    RefreshFindState();
    g_app.find.searchUp = up;
    if (!FindAndSelect(&g_app.find))
        ShowNotFound(g_app.hwndMain, &g_app.find);
}

void CommandFindNext(void)
{
    FindFromSelection(FALSE);
}

void CommandFindPrev(void)
{
    FindFromSelection(TRUE);
}

void CommandReplaceNext(void)
{
    if (g_app.find.findLength == 0 || g_app.find.replaceLength == 0)
        return;
    RefreshFindState();
    g_app.find.searchUp = FALSE;
    if (!ReplaceSelection(&g_app.find))
        ShowNotFound(g_app.hwndMain, &g_app.find);
    SendMessageW(g_app.hwndMain, WM_COMMAND, IDM_FIND_NEXT, 0);
}
