// The application record and the small helpers every subsystem shares.
#include "app.h"

AppState g_app;

// a * b / c rounded half up for non-negative operands, in 64-bit arithmetic.
LONG MulDivRound(LONG a, LONG b, LONG c)
{
    LONGLONG value = (LONGLONG)a * (LONGLONG)b * 100;
    value /= c;
    value = (value + 50) / 100;
    return (LONG)value;
}

// Runs a dialog template of the given module modally; -1 when it cannot be loaded.
INT_PTR RunDialog(HINSTANCE hInst, int templateId, HWND owner, DLGPROC proc)
{
    HRSRC res = FindResourceW(hInst, MAKEINTRESOURCEW(templateId), RT_DIALOG);
    HGLOBAL data;

    if (res == NULL)
        return -1;
    data = LoadResource(hInst, res);
    if (data == NULL)
        return -1;
    return DialogBoxIndirectParamW(hInst, (LPCDLGTEMPLATEW)LockResource(data), owner, proc, 0);
}

// Every dialog is full screen with a Done button in its caption.
void InitDialog(HWND hDlg)
{
    SHINITDLGINFO info;

    info.dwMask = SHIDIM_FLAGS;
    info.hDlg = hDlg;
    info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
    SHInitDialog(&info);
}
