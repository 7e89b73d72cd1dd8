// Replace All: every occurrence in one pass into a buffer sized once, handed to the editor
// as a single replacement of the whole text.
//
// The buffer is sized exactly: a first scan counts the occurrences, so a long replacement
// costs only the room its occurrences take, not the text's length scaled by the worst case.
// Sizes are worked out in 64 bits; a size the heap cannot grant is "No memory.", which the
// caller learns from ERROR_NOT_ENOUGH_MEMORY after a 0.
#include "app.h"

// Occurrences as the replacing scan meets them: each resumes right after the last.
static ULONGLONG CountOccurrences(LPCWSTR text, INT_PTR n, const FindState* state)
{
    ULONGLONG count = 0;
    INT_PTR at = 0;

    while (at < n) {
        at = SearchForward(text, at, n, state);
        if (at == SEARCH_NONE)
            break;
        count++;
        at += state->findLength;
    }
    return count;
}

// Units of the result and its terminator, or 0 when that many bytes cannot be addressed.
static ULONGLONG ResultUnits(INT_PTR n, ULONGLONG count, const FindState* state)
{
    ULONGLONG units = (ULONGLONG)n + 1;

    if (state->replaceLength >= state->findLength)
        units += count * (ULONGLONG)(state->replaceLength - state->findLength);
    else
        units -= count * (ULONGLONG)(state->findLength - state->replaceLength);
    if (units > (ULONGLONG)((SIZE_T)-1) / sizeof(WCHAR))
        return 0;
    return units;
}

static void Build(LPCWSTR source, INT_PTR n, const FindState* state, LPWSTR output, SIZE_T* lastStart)
{
    SIZE_T out = 0;
    INT_PTR src = 0;
    INT_PTR at;

    while (src < n) {
        at = SearchForward(source, src, n, state);
        if (at == SEARCH_NONE)
            break;
        CopyMemory(output + out, source + src, (SIZE_T)(at - src) * sizeof(WCHAR));
        out += (SIZE_T)(at - src);
        *lastStart = out;
        CopyMemory(output + out, state->replaceText, state->replaceLength * sizeof(WCHAR));
        out += state->replaceLength;
        src = at + state->findLength;
    }
    if (src < n) {
        CopyMemory(output + out, source + src, (SIZE_T)(n - src) * sizeof(WCHAR));
        out += (SIZE_T)(n - src);
    }
    output[out] = 0;
}

int ReplaceAll(FindState* state)
{
    INT_PTR n = 0;
    LPCWSTR source;
    HLOCAL handle;
    LPWSTR output;
    ULONGLONG count;
    ULONGLONG units;
    SIZE_T lastStart = 0;
    DWORD selStart = 0;
    DWORD selEnd = 0;
    BOOL modified;

    SetLastError(ERROR_SUCCESS);
    if (state->findLength == 0)
        return 0;
    source = AccessEditorText(state->hwndEdit, &n, &handle);
    if (source == NULL) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }

    count = CountOccurrences(source, n, state);
    if (count == 0) {
        ReleaseEditorText(source, handle);
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    units = ResultUnits(n, count, state);
    // A result past what the editor holds would be cut short by it: refuse it whole instead.
    if (units - 1 > (ULONGLONG)(DWORD)SendMessageW(state->hwndEdit, EM_GETLIMITTEXT, 0, 0))
        units = 0;
    output = units == 0 ? NULL : (LPWSTR)LocalAlloc(LMEM_FIXED, (SIZE_T)units * sizeof(WCHAR));
    if (output == NULL) {
        ReleaseEditorText(source, handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Build(source, n, state, output, &lastStart);
    ReleaseEditorText(source, handle);

    // The editor refuses a text it cannot hold and then keeps the old one, selection aside.
    // A replacement always sets the modified flag, so a flag still clear afterwards means refused.
    SendMessageW(state->hwndEdit, EM_GETSEL, (WPARAM)&selStart, (LPARAM)&selEnd);
    modified = (BOOL)SendMessageW(state->hwndEdit, EM_GETMODIFY, 0, 0);
    SendMessageW(state->hwndEdit, EM_SETMODIFY, FALSE, 0);
    SendMessageW(state->hwndEdit, EM_SETSEL, 0, -1);
    SendMessageW(state->hwndEdit, EM_REPLACESEL, 0, (LPARAM)output);
    LocalFree(output);
    if (!SendMessageW(state->hwndEdit, EM_GETMODIFY, 0, 0) ||
        (ULONGLONG)SendMessageW(state->hwndEdit, WM_GETTEXTLENGTH, 0, 0) != units - 1) {
        SendMessageW(state->hwndEdit, EM_SETMODIFY, (WPARAM)modified, 0);
        SendMessageW(state->hwndEdit, EM_SETSEL, (WPARAM)selStart, (LPARAM)selEnd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    SendMessageW(state->hwndEdit, EM_SETSEL, (WPARAM)lastStart, (LPARAM)(lastStart + state->replaceLength));
    SendMessageW(state->hwndEdit, EM_SCROLLCARET, 0, 0);
    return 1;
}
