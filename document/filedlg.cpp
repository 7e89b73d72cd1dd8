// The open and save-as file-name dialogs.
#include "app.h"
#include <commdlg.h>

// Two pairs of display text and pattern, each zero-terminated, and a final zero: 34 units.
static const WCHAR kStandardFilter[] = TEXT("Text (*.txt)\0*.txt\0All (*.*)\0*.*\0");
#define STANDARD_FILTER_UNITS 34

int PromptOpenPath(LPWSTR path)
{
    WCHAR file[PATH_UNITS];
    OPENFILENAMEW ofn;
    BOOL result;

    lstrcpynW(file, path, PATH_UNITS);
    ZeroMemory(&ofn, sizeof(ofn));
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = g_app.hwndEdit;
    ofn.lpstrFilter = kStandardFilter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = PATH_UNITS;
    result = GetOpenFileNameW(&ofn);
    if (result)
        lstrcpynW(path, file, PATH_UNITS);
    return result;
}

// The extension of filePath: its last ".", wherever it lies, with at least one unit after it.
static LPCWSTR FindExtension(LPCWSTR path)
{
    int i = lstrlenW(path);

    while (i > 0) {
        i--;
        if (path[i] == TEXT('.'))
            return path[i + 1] != 0 ? path + i : NULL;
    }
    return NULL;
}

int PromptSavePath(void)
{
    WCHAR file[PATH_UNITS];
    WCHAR filter[2 * PATH_UNITS + STANDARD_FILTER_UNITS];
    WCHAR defExt[PATH_UNITS];
    OPENFILENAMEW ofn;
    LPCWSTR ext;
    int extLength;
    BOOL result;

    lstrcpynW(file, g_app.filePath, PATH_UNITS);
    ZeroMemory(&ofn, sizeof(ofn));
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = g_app.hwndEdit;
    ofn.lpstrFile = file;
    ofn.nMaxFile = PATH_UNITS;

    ext = FindExtension(g_app.filePath);
    if (ext != NULL && _wcsicmp(ext, TEXT(".txt")) != 0) {
        // The first pair offers the document's own extension, bare, as text and as pattern.
        extLength = lstrlenW(ext);
        CopyMemory(filter, ext, (extLength + 1) * sizeof(WCHAR));
        CopyMemory(filter + extLength + 1, ext, (extLength + 1) * sizeof(WCHAR));
        CopyMemory(filter + 2 * (extLength + 1), kStandardFilter, STANDARD_FILTER_UNITS * sizeof(WCHAR));
        lstrcpynW(defExt, ext + 1, PATH_UNITS);
        ofn.lpstrFilter = filter;
        ofn.lpstrDefExt = defExt;
    } else {
        ofn.lpstrFilter = kStandardFilter;
        ofn.lpstrDefExt = TEXT("txt");
    }

    result = GetSaveFileNameW(&ofn);
    if (result)
        lstrcpynW(g_app.filePath, file, PATH_UNITS);
    return result;
}
