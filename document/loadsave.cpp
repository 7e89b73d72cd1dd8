// Reading the file named by filePath into the editor and writing the editor's text back.
// A save goes to a new file in the same folder that replaces the old one only once every
// byte is written, so a failing disk never costs the user the file they had.
#include "app.h"
#include "resource.h"

#define TEMP_NAME_TRIES 16

// Failures are shown over the editor, titled with the caption, OK only, no icon.
void ShowFailure(LPCWSTR text)
{
    MessageBoxW(g_app.hwndEdit, text, g_app.caption, MB_OK);
}

// A UTF-16 text keeps its file whole when no zero unit cuts it short and no odd byte is left.
static BOOL Utf16Kept(const BYTE* bytes, DWORD count)
{
    DWORD i;

    if (count % 2 != 0)
        return FALSE;
    for (i = 0; i < count; i += 2) {
        if (bytes[i] == 0 && bytes[i + 1] == 0)
            return FALSE;
    }
    return TRUE;
}

static BOOL IsUtf8(const BYTE* bytes, DWORD count)
{
    if (count == 0)
        return TRUE;
    if (count > 0x7FFFFFFF)
        return FALSE;
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, (LPCSTR)bytes, (int)count, NULL, 0) != 0;
}

// Whether saving the converted text in the row's encoding writes the file's bytes again.
// utf8 is IsUtf8 of the bytes when the caller already knows it, else -1.
static BOOL BytesKept(const EncodingEntry* row, const BYTE* bytes, DWORD count, LPCWSTR text, int utf8)
{
    UINT codePage = EncodingCodePage(row);
    LPSTR written;
    DWORD n;
    BOOL same;

    // The text ends at the first zero byte.
    if (memchr(bytes, 0, count) != NULL)
        return FALSE;
    if (codePage == CP_UTF8 || (codePage == CP_ACP && GetACP() == CP_UTF8))
        return utf8 >= 0 ? utf8 : IsUtf8(bytes, count);
    // Other pages may read two forms as one character, or replace what they cannot read.
    written = WideToMultiByteAlloc(codePage, text);
    if (written == NULL)
        return FALSE;
    for (n = 0; n <= count && written[n] != 0; n++)
        ;
    same = n == count && memcmp(written, bytes, count) == 0;
    LocalFree(written);
    return same;
}

// Said once, when such a file is opened: its first Save asks for a name.
static void ShowLossyLoad(void)
{
    WCHAR text[2 * STRING_UNITS];

    if (LoadStringW(g_app.hInst, IDS_LOSSY_LOAD, text, ARRAYSIZE(text)) == 0)
        return;
    MessageBoxW(g_app.hwndEdit, text, g_app.caption, MB_OK | MB_ICONWARNING);
}

int LoadDocument(void)
{
    HANDLE file;
    DWORD size;
    DWORD sizeHigh = 0;
    DWORD error;
    DWORD bytesRead = 0;
    BYTE* data;
    LPWSTR converted = NULL;
    LPCWSTR text;
    const EncodingEntry* row;
    DWORD offset;
    BOOL kept;
    int utf8 = -1;
    WCHAR message[PATH_UNITS];

    file = CreateFileW(g_app.filePath, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        ShowFailure(TEXT("CreateFile: failed."));
        return 0;
    }

    SetLastError(NO_ERROR);
    size = GetFileSize(file, &sizeHigh);
    error = GetLastError();
    if (size == INVALID_FILE_SIZE && error != NO_ERROR) {
        wsprintfW(message, TEXT("GetFileSize: failed. [%x]"), error);
        ShowFailure(message);
        CloseHandle(file);
        return 0;
    }
    // The whole file has to fit one buffer: 4 GiB and more cannot be held.
    if (sizeHigh != 0) {
        ShowFailure(TEXT("No memory."));
        CloseHandle(file);
        return 0;
    }

    // Three zero bytes follow the data: a zero-terminated byte string, and for UTF-16 a zero
    // unit right after the last whole unit or after an odd last byte.
    data = (BYTE*)LocalAlloc(LMEM_FIXED, (SIZE_T)size + 3);
    if (data == NULL) {
        ShowFailure(TEXT("No memory."));
        CloseHandle(file);
        return 0;
    }

    if (!ReadFile(file, data, size, &bytesRead, NULL)) {
        ShowFailure(TEXT("ReadFile: failed."));
        CloseHandle(file);
        LocalFree(data);
        return 0;
    }
    if (bytesRead > size)
        bytesRead = size;
    data[bytesRead] = 0;
    data[bytesRead + 1] = 0;
    data[bytesRead + 2] = 0;

    row = FindEncoding(data, bytesRead);
    // A UTF-8 ANSI page cannot read a legacy 8-bit file: it is read and written as Windows-1252.
    if (row->kind == EncodingAnsi && GetACP() == CP_UTF8) {
        utf8 = IsUtf8(data, bytesRead);
        if (!utf8)
            row = Windows1252Encoding();
    }
    g_app.encoding = row;

    if (row->kind == EncodingUtf16Le) {
        // Read in place: the zero bytes after the data end the text, also after an odd byte.
        text = (LPCWSTR)(data + 2);
        kept = Utf16Kept(data + 2, bytesRead - 2);
    } else {
        offset = (DWORD)row->bomLength;
        converted = MultiByteToWideAlloc(EncodingCodePage(row), (LPCSTR)(data + offset));
        if (converted == NULL) {
            ShowFailure(TEXT("No memory."));
            CloseHandle(file);
            LocalFree(data);
            return 0;
        }
        text = converted;
        kept = BytesKept(row, data + offset, bytesRead - offset, converted, utf8);
        // The bytes are no longer needed: letting them go before the editor takes its own copy
        // keeps a big file's peak at the converted text and the editor's copy.
        LocalFree(data);
        data = NULL;
    }

    if (!SendMessageW(g_app.hwndEdit, WM_SETTEXT, 0, (LPARAM)text)) {
        ShowFailure(TEXT("WM_SETTEXT: failed."));
        CloseHandle(file);
        if (data != NULL)
            LocalFree(data);
        if (converted != NULL)
            LocalFree(converted);
        return 0;
    }

    UpdateTitle();
    CloseHandle(file);
    if (data != NULL)
        LocalFree(data);
    if (converted != NULL)
        LocalFree(converted);
    g_app.lossyLoad = !kept;
    if (!kept)
        ShowLossyLoad();
    return 1;
}

// Fails when an existing file at filePath cannot be opened for writing (read-only, held open
// elsewhere, a folder). *exists tells whether there is a file to replace.
static int CheckTargetWritable(BOOL* exists)
{
    DWORD attributes = GetFileAttributesW(g_app.filePath);
    HANDLE file;

    *exists = FALSE;
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 1;
    *exists = TRUE;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return 0;
    file = CreateFileW(g_app.filePath, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    CloseHandle(file);
    return 1;
}

// Creates a new, empty file beside filePath and returns it open for writing, its path in tempPath.
static HANDLE CreateTempBeside(LPWSTR tempPath, int capacity)
{
    int folderLength = 0;
    int i;
    int try_;
    WCHAR name[32];
    HANDLE file;
    DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 12);

    for (i = 0; g_app.filePath[i] != 0; i++) {
        if (g_app.filePath[i] == TEXT('\\'))
            folderLength = i + 1;
    }
    for (try_ = 0; try_ < TEMP_NAME_TRIES; try_++) {
        wsprintfW(name, TEXT("~ql%08x.tmp"), (unsigned)(seed + try_ * 0x9E37));
        if (folderLength + lstrlenW(name) + 1 > capacity)
            return INVALID_HANDLE_VALUE;
        CopyMemory(tempPath, g_app.filePath, folderLength * sizeof(WCHAR));
        lstrcpyW(tempPath + folderLength, name);
        file = CreateFileW(tempPath, GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
        if (file != INVALID_HANDLE_VALUE)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

// One complete write: the call succeeds and takes every byte.
static int WriteAll(HANDLE file, LPCVOID bytes, DWORD count)
{
    DWORD written = 0;

    if (!WriteFile(file, bytes, count, &written, NULL))
        return 0;
    return written == count;
}

int SaveDocument(void)
{
    LRESULT length;
    LPWSTR text;
    LPSTR converted = NULL;
    const void* bytes;
    DWORD byteCount;
    const EncodingEntry* row;
    HANDLE file;
    BOOL exists;
    BOOL ok;
    WCHAR tempPath[PATH_UNITS + 32];

    length = SendMessageW(g_app.hwndEdit, WM_GETTEXTLENGTH, 0, 0);
    text = (LPWSTR)LocalAlloc(LMEM_FIXED, ((SIZE_T)length + 1) * sizeof(WCHAR));
    if (text == NULL) {
        ShowFailure(TEXT("No memory."));
        return 0;
    }
    SendMessageW(g_app.hwndEdit, WM_GETTEXT, (WPARAM)(length + 1), (LPARAM)text);
    text[length] = 0;

    if (g_app.encoding == NULL)
        g_app.encoding = AnsiEncoding();
    row = g_app.encoding;

    if (row->kind == EncodingUtf16Le) {
        bytes = text;
        byteCount = (DWORD)(length * sizeof(WCHAR));
    } else {
        converted = WideToMultiByteAlloc(EncodingCodePage(row), text);
        if (converted == NULL) {
            ShowFailure(TEXT("No memory."));
            LocalFree(text);
            return 0;
        }
        bytes = converted;
        byteCount = 0;
        while (converted[byteCount] != 0)
            byteCount++;
    }

    file = INVALID_HANDLE_VALUE;
    if (CheckTargetWritable(&exists))
        file = CreateTempBeside(tempPath, ARRAYSIZE(tempPath));
    if (file == INVALID_HANDLE_VALUE) {
        ShowFailure(TEXT("CreateFile: failed."));
        LocalFree(text);
        if (converted != NULL)
            LocalFree(converted);
        return 0;
    }

    ok = TRUE;
    if (row->bomLength != 0)
        ok = WriteAll(file, row->bom, (DWORD)row->bomLength);
    if (ok)
        ok = WriteAll(file, bytes, byteCount);
    if (!CloseHandle(file))
        ok = FALSE;
    if (ok) {
        if (exists)
            ok = DeleteAndRenameFile(g_app.filePath, tempPath);
        else
            ok = MoveFileW(tempPath, g_app.filePath);
    }
    if (!ok) {
        DeleteFileW(tempPath);
        ShowFailure(TEXT("WriteFile: failed."));
        LocalFree(text);
        if (converted != NULL)
            LocalFree(converted);
        return 0;
    }

    SendMessageW(g_app.hwndEdit, EM_SETMODIFY, 0, 0);
    g_app.lossyLoad = 0;
    UpdateTitle();
    LocalFree(text);
    if (converted != NULL)
        LocalFree(converted);
    return 1;
}
