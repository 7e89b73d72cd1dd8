// The main window's title: "*" when modified, the file's base name, " - ", the caption.
#include "app.h"

#define TITLE_UNITS 256

// Appends source to dest, keeping dest within capacity units including its terminator.
static void AppendCut(LPWSTR dest, int* used, int capacity, LPCWSTR source)
{
    while (*source != 0 && *used < capacity - 1)
        dest[(*used)++] = *source++;
    dest[*used] = 0;
}

void UpdateTitle(void)
{
    WCHAR baseName[TITLE_UNITS];
    WCHAR title[TITLE_UNITS];
    LPCWSTR start = g_app.filePath;
    LPCWSTR p;
    int n = 0;
    int used = 0;

    g_app.titleModified = (int)SendMessageW(g_app.hwndEdit, EM_GETMODIFY, 0, 0);

    for (p = g_app.filePath; *p != 0; p++) {
        if (*p == TEXT('\\'))
            start = p + 1;
    }
    for (p = start; *p != 0 && *p != TEXT('.') && n < TITLE_UNITS - 1; p++)
        baseName[n++] = *p;
    baseName[n] = 0;

    title[0] = 0;
    if (g_app.titleModified)
        AppendCut(title, &used, TITLE_UNITS, TEXT("*"));
    AppendCut(title, &used, TITLE_UNITS, baseName);
    if (baseName[0] != 0)
        AppendCut(title, &used, TITLE_UNITS, TEXT(" - "));
    AppendCut(title, &used, TITLE_UNITS, g_app.caption);
    SetWindowTextW(g_app.hwndMain, title);
}
