// The font dialog: the machine's faces, a fixed size table, bold and italic.
#include "app.h"
#include "appearance.h"
#include "resource.h"

// Lets the user pick the editor's font and makes the choice last. CommandFont copies the current
// font into a local record, and RunFontDialog parks a pointer to it in g_app, where the dialog
// procedure finds it. On opening, the dialog collects the installed faces in a combo box and in
// g_app.fontList; on OK it looks the chosen face up there, applies size, weight and slant, and
// writes the result back through the pointer. CommandFont then builds the font, hands it to the
// editor and saves it. The list lives from opening until OK or Cancel frees it.
#define FACE_TEXT_UNITS 256

const int g_fontSizes[FONT_SIZE_COUNT] = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 48, 72
};

void CommandFont(HWND hwnd)
{
    LOGFONTW chosen;
    CHOOSEFONTW request;
    HFONT newFont;
    HFONT oldFont;

    ZeroMemory(&chosen, sizeof(chosen));
    // The dialog edits this copy, so cancelling leaves the current font untouched.
    GetObjectW(g_app.hFont, sizeof(chosen), &chosen);
    ZeroMemory(&request, sizeof(request));
    request.lStructSize = sizeof(request);
    request.hwndOwner = hwnd;
    request.lpLogFont = &chosen;
    request.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_LIMITSIZE;
    request.hInstance = g_app.hInst;
    request.nSizeMin = 3;
    request.nSizeMax = 72;
    if (!RunFontDialog(&request))
        return;

    // A font the platform cannot make leaves the editor with the one it has.
    newFont = CreateFontIndirectW(&chosen);
    if (newFont == NULL)
        return;
    oldFont = g_app.hFont;
    g_app.hFont = newFont;
    // The editor must get the new font before the old one is deleted: an edit control does not own
    // its font and would go on drawing with a dead handle.
    SendMessageW(g_app.hwndEdit, WM_SETFONT, (WPARAM)newFont, 1);
    DeleteObject(oldFont);
    GetObjectW(newFont, sizeof(g_app.logFont), &g_app.logFont);
    SaveSettings();
}

int RunFontDialog(CHOOSEFONTW* request)
{
    INT_PTR result;

    // RunDialog passes no parameter to the dialog procedure, so the request travels through g_app.
    g_app.fontTarget = request->lpLogFont;
    g_app.fontRequest = request;
    result = RunDialog(request->hInstance, IDD_FONT, request->hwndOwner, FontDlgProc);
    // A dialog that could not run (-1) changed nothing.
    return result > 0 ? (int)result : 0;
}

// Reads an optional minus and decimal digits, leaving *position at the first character it did not
// use: "-12pt" gives -12 and stops at "p". Without digits the result is 0.
int ParseInt(LPCWSTR* position)
{
    LPCWSTR p = *position;
    BOOL negative = FALSE;
    int value = 0;

    if (*p == TEXT('-')) {
        negative = TRUE;
        p++;
    }
    while (*p >= TEXT('0') && *p <= TEXT('9')) {
        // Computed unsigned, where overflow wraps; signed overflow would be undefined.
        value = (int)((unsigned)value * 10u + (unsigned)(*p - TEXT('0')));
        p++;
    }
    *position = p;
    return negative ? -value : value;
}

static void FreeFontList(void)
{
    if (g_app.fontList != NULL)
        LocalFree(g_app.fontList);
    // Cleared so that a second call, or the next opening, finds no stale pointer.
    g_app.fontList = NULL;
    g_app.fontCount = 0;
}

// Called once per face, with the dialog handle in lParam. Returning 0 ends the enumeration; the
// faces gathered so far stay usable.
int CALLBACK FontEnumProc(const LOGFONTW* logFont, const TEXTMETRICW* metrics, DWORD fontType, LPARAM lParam)
{
    HWND hDlg = (HWND)lParam;
    LOGFONTW* grown;

    UNREFERENCED_PARAMETER(metrics);
    UNREFERENCED_PARAMETER(fontType);
    if ((int)SendMessageW(GetDlgItem(hDlg, IDC_FACE), CB_ADDSTRING, 0, (LPARAM)logFont->lfFaceName) < 0) {
        MessageBoxW(hDlg, TEXT("CB_ADDSTRING: failed."), g_app.caption, MB_OK);
        return 0;
    }
    // LMEM_MOVEABLE lets the block move when it cannot grow in place. On failure the old block is
    // still valid and still in fontList, so FreeFontList releases it later.
    if (g_app.fontList == NULL)
        grown = (LOGFONTW*)LocalAlloc(LMEM_FIXED, sizeof(LOGFONTW));
    else
        grown = (LOGFONTW*)LocalReAlloc(g_app.fontList, ((SIZE_T)g_app.fontCount + 1) * sizeof(LOGFONTW),
                                        LMEM_MOVEABLE);
    if (grown == NULL)
        return 0;
    g_app.fontList = grown;
    CopyMemory(&g_app.fontList[g_app.fontCount], logFont, sizeof(LOGFONTW));
    g_app.fontCount++;
    return 1;
}

static void OnFontInitDialog(HWND hDlg)
{
    HDC hdc;
    LOGFONTW* target = g_app.fontTarget;
    WCHAR face[FACE_TEXT_UNITS];
    WCHAR sizeText[16];
    LONG height;
    int size;
    int i;

    InitDialog(hDlg);
    // Reset before enumerating, because FontEnumProc appends at fontCount and allocates afresh
    // only when the list is NULL.
    g_app.fontCount = 0;
    g_app.fontList = NULL;
    hdc = GetDC(hDlg);
    EnumFontsW(hdc, NULL, FontEnumProc, (LPARAM)hDlg);

    for (i = 0; i < g_app.fontCount; i++) {
        face[0] = 0;
        // A name too long for the buffer is passed over, as CB_GETLBTEXT takes no size limit.
        if (SendDlgItemMessageW(hDlg, IDC_FACE, CB_GETLBTEXTLEN, i, 0) >= FACE_TEXT_UNITS)
            continue;
        SendDlgItemMessageW(hDlg, IDC_FACE, CB_GETLBTEXT, i, (LPARAM)face);
        if (wcscmp(face, target->lfFaceName) == 0) {
            SendDlgItemMessageW(hDlg, IDC_FACE, CB_SETCURSEL, i, 0);
            break;
        }
    }

    height = target->lfHeight < 0 ? -target->lfHeight : target->lfHeight;
    // Pixels to points: a height of 16 at 96 dpi gives 12, and 13 gives 9.75, rounded to 10. The
    // sign was dropped above because MulDivRound rounds correctly only for non-negative values.
    size = (int)MulDivRound(height, 72, GetDeviceCaps(hdc, LOGPIXELSY));
    for (i = 0; i < FONT_SIZE_COUNT; i++) {
        wsprintfW(sizeText, TEXT("%d"), g_fontSizes[i]);
        SendDlgItemMessageW(hDlg, IDC_SIZE, CB_ADDSTRING, 0, (LPARAM)sizeText);
        // A size not in the table, such as 13, leaves nothing selected, and OnFontOk then keeps
        // the old height.
        if (g_fontSizes[i] == size)
            SendDlgItemMessageW(hDlg, IDC_SIZE, CB_SETCURSEL, i, 0);
    }

    SendDlgItemMessageW(hDlg, IDC_BOLD, BM_SETCHECK, target->lfWeight > FW_NORMAL ? 1 : 0, 0);
    SendDlgItemMessageW(hDlg, IDC_ITALIC, BM_SETCHECK, target->lfItalic != 0 ? 1 : 0, 0);
    ReleaseDC(hDlg, hdc);
}

// Accepts the dialog's choice. Returns FALSE, leaving the dialog open, when no listed face is selected.
static INT_PTR OnFontOk(HWND hDlg)
{
    HDC hdc = GetDC(hDlg);
    LOGFONTW* target = g_app.fontTarget;
    LOGFONTW* entry = NULL;
    WCHAR face[FACE_TEXT_UNITS];
    WCHAR sizeText[FACE_TEXT_UNITS];
    LPCWSTR p;
    LRESULT sel;
    BOOL changed;
    int size;
    LONG height;
    LONG weight;
    BYTE italic;
    int i;

    face[0] = 0;
    sel = SendDlgItemMessageW(hDlg, IDC_FACE, CB_GETCURSEL, 0, 0);
    if (sel != CB_ERR && SendDlgItemMessageW(hDlg, IDC_FACE, CB_GETLBTEXTLEN, sel, 0) < FACE_TEXT_UNITS)
        SendDlgItemMessageW(hDlg, IDC_FACE, CB_GETLBTEXT, sel, (LPARAM)face);
    if (sel != CB_ERR) {
        for (i = 0; i < g_app.fontCount; i++) {
            // Matched by name, so the order of the combo box need not agree with that of fontList.
            if (wcscmp(g_app.fontList[i].lfFaceName, face) == 0) {
                entry = &g_app.fontList[i];
                break;
            }
        }
    }
    if (entry == NULL) {
        ReleaseDC(hDlg, hdc);
        return FALSE;
    }

    changed = wcscmp(face, target->lfFaceName) != 0;
    // Zero width lets the system choose one that suits the height.
    entry->lfWidth = 0;

    // No size selected: keep the current one.
    sel = SendDlgItemMessageW(hDlg, IDC_SIZE, CB_GETCURSEL, 0, 0);
    if (sel != CB_ERR && SendDlgItemMessageW(hDlg, IDC_SIZE, CB_GETLBTEXTLEN, sel, 0) < FACE_TEXT_UNITS) {
        sizeText[0] = 0;
        SendDlgItemMessageW(hDlg, IDC_SIZE, CB_GETLBTEXT, sel, (LPARAM)sizeText);
        p = sizeText;
        size = ParseInt(&p);
        // Points to pixels: 12 at 96 dpi gives -16. The negative sign asks for character height
        // rather than cell height.
        height = -MulDivRound(size, GetDeviceCaps(hdc, LOGPIXELSY), 72);
    } else {
        height = target->lfHeight;
    }
    entry->lfHeight = height;
    if (height != target->lfHeight)
        changed = TRUE;

    weight = SendDlgItemMessageW(hDlg, IDC_BOLD, BM_GETCHECK, 0, 0) == 1 ? FW_BOLD : FW_NORMAL;
    entry->lfWeight = weight;
    if (weight != target->lfWeight)
        changed = TRUE;

    italic = SendDlgItemMessageW(hDlg, IDC_ITALIC, BM_GETCHECK, 0, 0) == 1 ? 1 : 0;
    entry->lfItalic = italic;
    if (italic != target->lfItalic)
        changed = TRUE;

    // Must come before FreeFontList, since entry points into the list. An unchanged choice is not
    // copied, and the 0 passed to EndDialog makes CommandFont stop there.
    if (changed)
        CopyMemory(target, entry, sizeof(LOGFONTW));
    FreeFontList();
    ReleaseDC(hDlg, hdc);
    EndDialog(hDlg, changed ? 1 : 0);
    return TRUE;
}

INT_PTR CALLBACK FontDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    UNREFERENCED_PARAMETER(lParam);
    switch (msg) {
    case WM_INITDIALOG:
        OnFontInitDialog(hDlg);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            return OnFontOk(hDlg);
        case IDCANCEL:
            // Cancel has to free the list as well, since OnFontOk does not run.
            FreeFontList();
            EndDialog(hDlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}
