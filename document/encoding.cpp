// The encoding table, detection of a file's encoding and the code-page conversions.
#include "app.h"

// Detection order: the UTF-16 mark before the UTF-8 mark; the ANSI row ends every scan, so
// the Windows-1252 row after it is reached only when the loader chooses it.
const EncodingEntry g_encodings[4] = {
    { EncodingUtf16Le, { 0xFF, 0xFE, 0, 0, 0, 0, 0, 0 }, 2 },
    { EncodingUtf8, { 0xEF, 0xBB, 0xBF, 0, 0, 0, 0, 0 }, 3 },
    { EncodingAnsi, { 0, 0, 0, 0, 0, 0, 0, 0 }, 0 },
    { EncodingWindows1252, { 0, 0, 0, 0, 0, 0, 0, 0 }, 0 },
};

const EncodingEntry* AnsiEncoding(void)
{
    return &g_encodings[2];
}

const EncodingEntry* Windows1252Encoding(void)
{
    return &g_encodings[3];
}

// The code page that converts a row's text; UTF-16 needs none and is never asked.
UINT EncodingCodePage(const EncodingEntry* row)
{
    if (row->kind == EncodingUtf8)
        return CP_UTF8;
    if (row->kind == EncodingWindows1252)
        return 1252;
    return CP_ACP;
}

const EncodingEntry* FindEncoding(const BYTE* data, DWORD length)
{
    const EncodingEntry* row = &g_encodings[0];

    for (;;) {
        if (length >= (DWORD)row->bomLength && memcmp(data, row->bom, row->bomLength) == 0)
            return row;
        row++;
        if (row->kind == EncodingAnsi)
            return row;
    }
}

LPWSTR MultiByteToWideAlloc(UINT codePage, LPCSTR text)
{
    int units = MultiByteToWideChar(codePage, 0, text, -1, NULL, 0);
    LPWSTR result;

    if (units == 0)
        return NULL;
    result = (LPWSTR)LocalAlloc(LMEM_FIXED, ((SIZE_T)units + 1) * sizeof(WCHAR));
    if (result == NULL)
        return NULL;
    if (MultiByteToWideChar(codePage, 0, text, -1, result, units + 1) == 0) {
        LocalFree(result);
        return NULL;
    }
    result[units] = 0;
    return result;
}

LPSTR WideToMultiByteAlloc(UINT codePage, LPCWSTR text)
{
    int bytes = WideCharToMultiByte(codePage, 0, text, -1, NULL, 0, NULL, NULL);
    LPSTR result;

    if (bytes == 0)
        return NULL;
    result = (LPSTR)LocalAlloc(LMEM_FIXED, (SIZE_T)bytes + 1);
    if (result == NULL)
        return NULL;
    if (WideCharToMultiByte(codePage, 0, text, -1, result, bytes + 1, NULL, NULL) == 0) {
        LocalFree(result);
        return NULL;
    }
    result[bytes] = 0;
    return result;
}
