// Replace All: every occurrence in one pass into a buffer sized once, handed to the editor
// as a single replacement of the whole text.
#include "app.h"

int ReplaceAll(FindState* state)
{
    int n;
    LPWSTR source;
    LPWSTR output;
    LONG capacityBytes;
    int capacity;
    int src = 0;
    int out = 0;
    int lastStart = 0;
    BOOL found = FALSE;
    int at;
    int gap;

    if (state->findLength == 0)
        return 0;
    source = CopyEditorText(state->hwndEdit, &n);
    if (source == NULL)
        return 0;

    // Room for the longest possible result and its terminator.
    if (state->findLength > state->replaceLength)
        capacityBytes = 2 * n + 4;
    else
        capacityBytes = MulDivRound(2 * n + 2, state->replaceLength, state->findLength) + 2;
    capacity = capacityBytes / 2;
    output = (LPWSTR)LocalAlloc(LMEM_FIXED, (SIZE_T)capacityBytes);
    if (output == NULL || n == 0)
        goto fail;

    while (src < n) {
        at = SearchForward(source, src, n, state);
        if (at == SEARCH_NONE)
            break;
        found = TRUE;
        gap = at - src;
        if (gap > 0) {
            if (out + gap > capacity)
                goto fail;
            CopyMemory(output + out, source + src, gap * sizeof(WCHAR));
            out += gap;
            src += gap;
        }
        if (out + state->replaceLength > capacity)
            goto fail;
        lastStart = out;
        CopyMemory(output + out, state->replaceText, state->replaceLength * sizeof(WCHAR));
        src += state->findLength;
        out += state->replaceLength;
    }
    if (!found)
        goto fail;

    if (src < n) {
        if (out + (n - src) + 1 > capacity)
            goto fail;
        CopyMemory(output + out, source + src, (n - src) * sizeof(WCHAR));
        out += n - src;
    }
    if (out + 1 > capacity)
        goto fail;
    output[out] = 0;

    SendMessageW(state->hwndEdit, EM_SETSEL, 0, -1);
    SendMessageW(state->hwndEdit, EM_REPLACESEL, 0, (LPARAM)output);
    SendMessageW(state->hwndEdit, EM_SETSEL, (WPARAM)lastStart, lastStart + state->replaceLength);
    SendMessageW(state->hwndEdit, EM_SCROLLCARET, 0, 0);
    LocalFree(source);
    LocalFree(output);
    return 1;

fail:
    LocalFree(source);
    if (output != NULL)
        LocalFree(output);
    return 0;
}
