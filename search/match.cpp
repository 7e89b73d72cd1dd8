// Matching, find and select, replace the selected occurrence, and the commands that search
// with the stored parameters.
#include "app.h"
#include "resource.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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
// with case, the find text's first unit; without case, every unit that folds as it does (its
// other case, and signs such as the Kelvin sign that fold to a letter). A class too large to
// list lets every unit through to the comparison.
#define FIRST_UNITS_MAX 4

typedef struct FirstUnit {
    WCHAR unit[FIRST_UNITS_MAX];  // unused slots repeat unit[0]
    int count;                    // 0: any unit may start one
} FirstUnit;

// The class of unit c (slot 0: the find text's first unit, slot 1: its second). A class is found
// by folding all 65536 units once; the last one of each slot is kept, since Find Next runs again
// and again with the same text.
static void PrepareUnitClass(WCHAR c, BOOL matchCase, int slot, FirstUnit* f)
{
    static WCHAR cachedFor[2] = {0, 0};
    static FirstUnit cached[2];
    int i;

    if (matchCase || c == 0) {
        f->count = 1;
        for (i = 0; i < FIRST_UNITS_MAX; i++)
            f->unit[i] = c;
        return;
    }
    if (cachedFor[slot] != c) {
        WCHAR u[2] = {0, 0};
        int count = 0;
        int v;

        for (i = 0; i < FIRST_UNITS_MAX; i++)
            cached[slot].unit[i] = c;
        for (v = 1; v <= 0xFFFF; v++) {
            u[0] = (WCHAR)v;
            if (_wcsnicmp(u, &c, 1) != 0)
                continue;
            if (count == FIRST_UNITS_MAX) {
                count = 0;
                break;
            }
            cached[slot].unit[count++] = (WCHAR)v;
        }
        cached[slot].count = count;
        cachedFor[slot] = c;
    }
    *f = cached[slot];
}

static void PrepareFirstUnit(const FindState* state, FirstUnit* f)
{
    PrepareUnitClass(state->findText[0], state->matchCase, 0, f);
}

// The class of the second unit, which rules out most candidates before the full comparison;
// any unit passes when the find text has none.
static void PrepareSecondUnit(const FindState* state, FirstUnit* f)
{
    if (state->findLength < 2) {
        f->count = 0;
        return;
    }
    PrepareUnitClass(state->findText[1], state->matchCase, 1, f);
}

static BOOL MayStart(WCHAR c, const FirstUnit* f)
{
    return f->count == 0 || c == f->unit[0] || c == f->unit[1] || c == f->unit[2] || c == f->unit[3];
}

// Whether the unit after a candidate may be the find text's second. Nothing past a terminator is
// read: a candidate that is the terminator goes on to the comparison, which fails.
static BOOL SecondMayFollow(LPCWSTR at, const FirstUnit* g)
{
    return at[0] == 0 || MayStart(at[1], g);
}

// Whether any of the SCAN_BLOCK units at p may start an occurrence; most blocks of a long text
// hold none.
#define SCAN_BLOCK 16

static BOOL BlockMayStart(LPCWSTR p, const FirstUnit* f)
{
#if defined(__SSE2__) || defined(_M_X64)
    // Eight units a compare: the scan then runs near the speed of memory.
    __m128i a = _mm_set1_epi16((short)f->unit[0]), b = _mm_set1_epi16((short)f->unit[1]);
    __m128i c = _mm_set1_epi16((short)f->unit[2]), d = _mm_set1_epi16((short)f->unit[3]);
    __m128i hit = _mm_setzero_si128();
    int k;

    for (k = 0; k < SCAN_BLOCK; k += 8) {
        __m128i u = _mm_loadu_si128((const __m128i*)(p + k));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(u, a), _mm_cmpeq_epi16(u, b)),
                                             _mm_or_si128(_mm_cmpeq_epi16(u, c), _mm_cmpeq_epi16(u, d))));
    }
    return _mm_movemask_epi8(hit) != 0;
#else
    WCHAR a = f->unit[0], b = f->unit[1], c = f->unit[2], d = f->unit[3];
    int hit = 0;
    int k;

    for (k = 0; k < SCAN_BLOCK; k++) {
        WCHAR u = p[k];
        hit |= (u == a) | (u == b) | (u == c) | (u == d);
    }
    return hit != 0;
#endif
}

INT_PTR SearchForward(LPCWSTR text, INT_PTR first, INT_PTR last, const FindState* state)
{
    FirstUnit f, g;
    INT_PTR i = first;

    PrepareFirstUnit(state, &f);
    PrepareSecondUnit(state, &g);
    while (i < last) {
        INT_PTR end = last - i > SCAN_BLOCK ? i + SCAN_BLOCK : last;

        if (f.count != 0 && end - i == SCAN_BLOCK && !BlockMayStart(text + i, &f)) {
            i = end;
            continue;
        }
        for (; i < end; i++) {
            if (MayStart(text[i], &f) && SecondMayFollow(text + i, &g) && MatchAt(text + i, state))
                return i;
        }
    }
    return SEARCH_NONE;
}

INT_PTR SearchBackward(LPCWSTR text, INT_PTR start, INT_PTR low, const FindState* state)
{
    FirstUnit f, g;
    INT_PTR i = start;

    PrepareFirstUnit(state, &f);
    PrepareSecondUnit(state, &g);
    while (i >= low) {
        INT_PTR end = i - low >= SCAN_BLOCK ? i - SCAN_BLOCK : low - 1;

        if (f.count != 0 && i - end == SCAN_BLOCK && !BlockMayStart(text + end + 1, &f)) {
            i = end;
            continue;
        }
        for (; i > end; i--) {
            if (MayStart(text[i], &f) && SecondMayFollow(text + i, &g) && MatchAt(text + i, state))
                return i;
        }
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
