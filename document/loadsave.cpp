// Reading the file named by filePath into the editor and writing the editor's text back.
// A save goes through the platform's replacement file, which takes the old file's place only
// once every byte is written, so a failing disk never costs the user the file they had; and it
// first checks that the file on disk is still the one this instance loaded or saved.
#include "app.h"
#include "resource.h"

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

// Texts longer than this are converted a piece at a time: the converter counts in int.
SIZE_T g_convertPieceBytes = 0x40000000;

static UINT ResolvedCodePage(UINT codePage)
{
    return codePage == CP_ACP && GetACP() == CP_UTF8 ? CP_UTF8 : codePage;
}

// Where a piece that starts at start and may reach limit ends, so that no character is cut.
static SIZE_T PieceEnd(UINT codePage, const BYTE* bytes, SIZE_T start, SIZE_T limit)
{
    SIZE_T i;

    if (codePage == CP_UTF8) {
        // A sequence reaching past the cut starts at a lead byte among the last three.
        for (i = 1; i <= 3 && limit - i > start; i++) {
            if (bytes[limit - i] < 0x80)
                break;
            if (bytes[limit - i] >= 0xC0)
                return limit - i;
        }
        return limit;
    }
    // Bytes below 0x30 (controls, space, punctuation) are never the second or later byte of a
    // character in an ANSI page: a cut right after one is safe.
    for (i = limit; i > start && limit - i < 65536; i--) {
        if (bytes[i - 1] < 0x30)
            return i;
    }
    return limit;
}

static SIZE_T PieceBytes(void)
{
    SIZE_T piece = g_convertPieceBytes;

    if (piece < 4)
        piece = 4;
    if (piece > 0x7FFFFFFF)
        piece = 0x7FFFFFFF;
    return piece;
}

// The units that count bytes need, piece by piece; 0 with the converter's error when it refuses
// (with MB_ERR_INVALID_CHARS: an invalid sequence).
static SIZE_T CountUnits(UINT codePage, DWORD flags, const BYTE* bytes, SIZE_T count)
{
    UINT cutPage = ResolvedCodePage(codePage);
    SIZE_T piece = PieceBytes();
    SIZE_T total = 0;
    SIZE_T at;
    SIZE_T end;
    int units;

    for (at = 0; at < count; at = end) {
        end = PieceEnd(cutPage, bytes, at, count - at > piece ? at + piece : count);
        units = MultiByteToWideChar(codePage, flags, (LPCSTR)(bytes + at), (int)(end - at), NULL, 0);
        if (units == 0)
            return 0;
        total += (SIZE_T)units;
    }
    return total;
}

static BOOL IsUtf8(const BYTE* bytes, SIZE_T count)
{
    return count == 0 || CountUnits(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, count) != 0;
}

// The count bytes (no zero among them) as a terminated UTF-16 text in a new block, converted
// piece by piece so that any size the platform can hold converts. Null with the converter's
// error, or ERROR_NOT_ENOUGH_MEMORY.
static LPWSTR ConvertText(UINT codePage, DWORD flags, const BYTE* bytes, SIZE_T count)
{
    UINT cutPage = ResolvedCodePage(codePage);
    SIZE_T piece = PieceBytes();
    SIZE_T total;
    SIZE_T done = 0;
    SIZE_T room;
    SIZE_T at;
    SIZE_T end;
    LPWSTR result;
    int units;

    total = CountUnits(codePage, flags, bytes, count);
    if (total == 0 && count != 0)
        return NULL;
    result = (LPWSTR)LocalAlloc(LMEM_FIXED, (total + 1) * sizeof(WCHAR));
    if (result == NULL) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    for (at = 0; at < count; at = end) {
        end = PieceEnd(cutPage, bytes, at, count - at > piece ? at + piece : count);
        room = total - done;
        if (room > 0x7FFFFFFF)
            room = 0x7FFFFFFF;
        units = MultiByteToWideChar(codePage, flags, (LPCSTR)(bytes + at), (int)(end - at), result + done, (int)room);
        if (units == 0) {
            LocalFree(result);
            return NULL;
        }
        done += (SIZE_T)units;
    }
    result[done] = 0;
    return result;
}

// Said when a file is larger than the editor can hold, whatever memory is free.
static void ShowTooBig(void)
{
    WCHAR text[2 * STRING_UNITS];

    if (LoadStringW(g_app.hInst, IDS_TOO_BIG, text, ARRAYSIZE(text)) == 0)
        lstrcpynW(text, TEXT("The file is too big to open."), ARRAYSIZE(text));
    ShowFailure(text);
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

// The file at filePath as this instance now knows it: loaded or written just now.
static void RememberDiskFile(const BY_HANDLE_FILE_INFORMATION* info)
{
    lstrcpynW(g_app.diskPath, g_app.filePath, PATH_UNITS);
    g_app.diskFile = *info;
    g_app.diskUnknown = 0;
}

void ForgetDiskFile(void)
{
    ZeroMemory(g_app.diskPath, sizeof(g_app.diskPath));
    ZeroMemory(&g_app.diskFile, sizeof(g_app.diskFile));
    g_app.diskUnknown = 0;
}

static int SameTime(const FILETIME* a, const FILETIME* b)
{
    return a->dwLowDateTime == b->dwLowDateTime && a->dwHighDateTime == b->dwHighDateTime;
}

// Nonzero when the file at filePath is no longer the one this instance loaded or last saved
// there: another file took its name, it was written or changed, or it is gone. A path this
// instance never loaded or saved has nothing to compare with; a recovered path whose file was
// never recorded counts any file there as changed.
int DiskFileChanged(void)
{
    HANDLE file;
    BY_HANDLE_FILE_INFORMATION now;
    BOOL known;

    if (g_app.diskPath[0] == 0 || lstrcmpW(g_app.diskPath, g_app.filePath) != 0)
        return 0;
    file = CreateFileW(g_app.filePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return !g_app.diskUnknown && GetLastError() == ERROR_FILE_NOT_FOUND;
    if (g_app.diskUnknown) {
        CloseHandle(file);
        return 1;
    }
    known = GetFileInformationByHandle(file, &now);
    CloseHandle(file);
    if (!known)
        return 0;
    return now.dwVolumeSerialNumber != g_app.diskFile.dwVolumeSerialNumber ||
           now.nFileIndexHigh != g_app.diskFile.nFileIndexHigh ||
           now.nFileIndexLow != g_app.diskFile.nFileIndexLow ||
           now.nFileSizeHigh != g_app.diskFile.nFileSizeHigh ||
           now.nFileSizeLow != g_app.diskFile.nFileSizeLow ||
           !SameTime(&now.ftLastWriteTime, &g_app.diskFile.ftLastWriteTime) ||
           !SameTime(&now.ftCreationTime, &g_app.diskFile.ftCreationTime);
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
    const BYTE* zero;
    SIZE_T textBytes;
    UINT codePage;
    BOOL utf8Page;
    BOOL kept;
    int utf8 = -1;
    const EncodingEntry* shownEncoding = g_app.encoding;
    BY_HANDLE_FILE_INFORMATION info;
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
    // Positions in the file and its text are 32 bits: 4 GiB and more cannot be held.
    if (sizeHigh != 0) {
        ShowTooBig();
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
    offset = row->kind == EncodingUtf16Le ? 0 : (DWORD)row->bomLength;
    // The text ends at the first zero byte.
    zero = (const BYTE*)memchr(data + offset, 0, bytesRead - offset);
    textBytes = zero != NULL ? (SIZE_T)(zero - (data + offset)) : bytesRead - offset;
    // A UTF-8 ANSI page cannot read a legacy 8-bit file: it is read and written as Windows-1252.
    // Without a zero byte the conversion itself tells whether the file is UTF-8.
    if (row->kind == EncodingAnsi && GetACP() == CP_UTF8 && zero != NULL) {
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
        codePage = EncodingCodePage(row);
        utf8Page = ResolvedCodePage(codePage) == CP_UTF8;
        SetLastError(NO_ERROR);
        converted = ConvertText(codePage, utf8Page && utf8 < 0 ? MB_ERR_INVALID_CHARS : 0, data + offset, textBytes);
        if (converted == NULL && utf8 < 0 && GetLastError() == ERROR_NO_UNICODE_TRANSLATION) {
            utf8 = 0;
            if (row->kind == EncodingAnsi) {
                row = Windows1252Encoding();
                g_app.encoding = row;
                codePage = EncodingCodePage(row);
                utf8Page = FALSE;
            }
            converted = ConvertText(codePage, 0, data + offset, textBytes);
        } else if (converted != NULL && utf8Page && utf8 < 0) {
            utf8 = zero == NULL ? 1 : IsUtf8(data + offset, bytesRead - offset);
        }
        if (converted == NULL) {
            ShowFailure(TEXT("No memory."));
            CloseHandle(file);
            LocalFree(data);
            g_app.encoding = shownEncoding;
            return 0;
        }
        text = converted;
        if (utf8Page)
            kept = zero == NULL && utf8 == 1;
        else
            kept = BytesKept(row, data + offset, bytesRead - offset, converted, utf8);
        // The bytes are no longer needed: letting them go before the editor takes its own copy
        // keeps a big file's peak at the converted text and the editor's copy.
        LocalFree(data);
        data = NULL;
    }

    if (!SendMessageW(g_app.hwndEdit, WM_SETTEXT, 0, (LPARAM)text)) {
        // An editor that cannot hold a text this long says so; any other refusal is its own.
        if (GetLastError() == ERROR_FILE_TOO_LARGE)
            ShowTooBig();
        else
            ShowFailure(TEXT("WM_SETTEXT: failed."));
        CloseHandle(file);
        if (data != NULL)
            LocalFree(data);
        if (converted != NULL)
            LocalFree(converted);
        g_app.encoding = shownEncoding;
        return 0;
    }

    // The text it replaced is gone: so is its recovery copy.
    DropRecoveryCopy();
    UpdateTitle();
    if (GetFileInformationByHandle(file, &info))
        RememberDiskFile(&info);
    else
        ForgetDiskFile();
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

// One complete write: the call succeeds and takes every byte.
static int WriteAll(HANDLE file, LPCVOID bytes, DWORD count)
{
    DWORD written = 0;

    if (!WriteFile(file, bytes, count, &written, NULL))
        return 0;
    return written == count;
}

// Units converted and written at a time: a save holds the editor's text and one piece.
SIZE_T g_savePieceUnits = 1 << 20;

// Every unit becomes at most this many bytes in any page (a surrogate pair, two units, at most four).
#define SAVE_BYTES_PER_UNIT 4

#define IS_HIGH_SURROGATE_UNIT(c) ((c) >= 0xD800 && (c) <= 0xDBFF)
#define IS_LOW_SURROGATE_UNIT(c) ((c) >= 0xDC00 && (c) <= 0xDFFF)

static SIZE_T PieceUnits(void)
{
    if (g_savePieceUnits == 0)
        return 1;
    return g_savePieceUnits > (1 << 28) ? (1 << 28) : g_savePieceUnits;
}

// The end of the piece that starts at `at`: never between the two units of a surrogate pair,
// which a page converts as one character.
static SIZE_T PieceEnd(LPCWSTR text, SIZE_T at, SIZE_T end)
{
    SIZE_T cut = end - at > PieceUnits() ? at + PieceUnits() : end;

    if (cut < end && IS_HIGH_SURROGATE_UNIT(text[cut - 1]) && IS_LOW_SURROGATE_UNIT(text[cut]))
        cut = cut - 1 > at ? cut - 1 : cut + 1;
    return cut;
}

// The bytes units [0, n) of text become in the code page, counted piece by piece as they will
// be written. FALSE when the page cannot convert them.
static BOOL CountConvertedBytes(UINT codePage, LPCWSTR text, SIZE_T n, ULONGLONG* total)
{
    SIZE_T at;
    SIZE_T cut;
    int bytes;

    *total = 0;
    for (at = 0; at < n; at = cut) {
        cut = PieceEnd(text, at, n);
        bytes = WideCharToMultiByte(codePage, 0, text + at, (int)(cut - at), NULL, 0, NULL, NULL);
        if (bytes <= 0)
            return FALSE;
        *total += (ULONGLONG)bytes;
    }
    return TRUE;
}

// The editor's whole text, terminated, for reading until the editor next changes: its own
// block when it lends one, else a copy. NULL when out of memory.
static LPCWSTR AccessDocumentText(SIZE_T* length, HLOCAL* handle)
{
    HLOCAL h = (HLOCAL)SendMessageW(g_app.hwndEdit, EM_GETHANDLE, 0, 0);
    LPCWSTR lent = h != NULL ? (LPCWSTR)LocalLock(h) : NULL;
    LRESULT n = SendMessageW(g_app.hwndEdit, WM_GETTEXTLENGTH, 0, 0);
    LPWSTR copy;

    *length = n > 0 ? (SIZE_T)n : 0;
    *handle = NULL;
    if (lent != NULL) {
        *handle = h;
        return lent;
    }
    copy = (LPWSTR)LocalAlloc(LMEM_FIXED, (*length + 1) * sizeof(WCHAR));
    if (copy == NULL)
        return NULL;
    SendMessageW(g_app.hwndEdit, WM_GETTEXT, (WPARAM)(*length + 1), (LPARAM)copy);
    copy[*length] = 0;
    return copy;
}

static void ReleaseDocumentText(LPCWSTR text, HLOCAL handle)
{
    if (handle != NULL)
        LocalUnlock(handle);
    else
        LocalFree((HLOCAL)text);
}

// Whether the user lets the save go on: asked only when another program has changed the file
// since. No is the default: a hurried Enter keeps the other program's version.
static int MayOverwrite(void)
{
    WCHAR question[2 * STRING_UNITS];

    if (!DiskFileChanged())
        return 1;
    if (LoadStringW(g_app.hInst, IDS_CHANGED_ON_DISK, question, ARRAYSIZE(question)) == 0)
        lstrcpynW(question, TEXT("The file has been changed by another program.\nOverwrite it?"), ARRAYSIZE(question));
    return MessageBoxW(g_app.hwndEdit, question, g_app.caption, MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

// Writes units [0, n) of text after the mark, piece by piece: a UTF-16 text as it is, any
// other converted into piece. written counts the bytes after the mark.
static BOOL WritePieces(HANDLE file, const EncodingEntry* row, LPCWSTR text, SIZE_T n, LPSTR piece,
                        ULONGLONG* written)
{
    UINT codePage = EncodingCodePage(row);
    SIZE_T at;
    SIZE_T cut;
    int bytes;

    *written = 0;
    if (row->bomLength != 0 && !WriteAll(file, row->bom, (DWORD)row->bomLength))
        return FALSE;
    for (at = 0; at < n; at = cut) {
        cut = PieceEnd(text, at, n);
        if (row->kind == EncodingUtf16Le) {
            if (!WriteAll(file, text + at, (DWORD)((cut - at) * sizeof(WCHAR))))
                return FALSE;
            *written += (ULONGLONG)(cut - at) * sizeof(WCHAR);
            continue;
        }
        bytes = WideCharToMultiByte(codePage, 0, text + at, (int)(cut - at), piece,
                                    (int)((PieceUnits() + 1) * SAVE_BYTES_PER_UNIT), NULL, NULL);
        if (bytes <= 0 || !WriteAll(file, piece, (DWORD)bytes))
            return FALSE;
        *written += (ULONGLONG)bytes;
    }
    return TRUE;
}

// Writes the editor's text in the document's encoding as the whole new content of filePath,
// through a replacement file that takes the old file's place only once every byte is written.
// Reports its own failures; 0 also when the user chose not to overwrite.
int SaveDocument(void)
{
    const EncodingEntry* row;
    LPCWSTR text = NULL;
    HLOCAL handle = NULL;
    SIZE_T length = 0;
    SIZE_T n;
    LPSTR piece = NULL;
    ULONGLONG byteCount;
    ULONGLONG written = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION info;
    LPCWSTR failure = NULL;
    int saved = 0;

    if (g_app.encoding == NULL)
        g_app.encoding = AnsiEncoding();
    row = g_app.encoding;

    // Asked before the text is read: the editor may change while the question is up.
    if (!MayOverwrite())
        return 0;

    text = AccessDocumentText(&length, &handle);
    if (text == NULL) {
        failure = TEXT("No memory.");
        goto done;
    }
    if (row->kind == EncodingUtf16Le) {
        n = length;
        byteCount = (ULONGLONG)n * sizeof(WCHAR);
    } else {
        // A converted text ends at its first zero unit.
        n = wcslen(text);
        if (n > length)
            n = length;
        piece = (LPSTR)LocalAlloc(LMEM_FIXED, (PieceUnits() + 1) * SAVE_BYTES_PER_UNIT);
        if (piece == NULL || !CountConvertedBytes(EncodingCodePage(row), text, n, &byteCount)) {
            failure = TEXT("No memory.");
            goto done;
        }
    }

    file = CreateReplacementFileW(g_app.filePath, (ULONGLONG)row->bomLength + byteCount);
    if (file == INVALID_HANDLE_VALUE) {
        // No room for the new content is a failed write; the file is as it was.
        failure = GetLastError() == ERROR_DISK_FULL ? TEXT("WriteFile: failed.") : TEXT("CreateFile: failed.");
        goto done;
    }
    // Exactly the bytes reserved, or the reservation did not cover them.
    if (!WritePieces(file, row, text, n, piece, &written) || written != byteCount || !CommitReplacementFile(file)) {
        failure = TEXT("WriteFile: failed.");
        goto done;
    }
    if (GetFileInformationByHandle(file, &info))
        RememberDiskFile(&info);
    else
        ForgetDiskFile();
    saved = 1;

done:
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (piece != NULL)
        LocalFree(piece);
    if (text != NULL)
        ReleaseDocumentText(text, handle);
    if (failure != NULL)
        ShowFailure(failure);
    if (saved) {
        SendMessageW(g_app.hwndEdit, EM_SETMODIFY, 0, 0);
        g_app.lossyLoad = 0;
        DropRecoveryCopy();
        UpdateTitle();
    }
    return saved;
}
