// Documents: encodings, loading and saving, the window title, file-name dialogs, file commands.
#ifndef QUILLET_DOCUMENT_H
#define QUILLET_DOCUMENT_H

#include <windows.h>

// One row of the constant encoding table. Rows are tried in table order; the ANSI row
// (kind EncodingAnsi) ends every scan and is the default. The row after it has no mark and is
// never detected: the loader picks it for files that a UTF-8 ANSI code page cannot read.
enum {
    EncodingAnsi = 0,
    EncodingUtf16Le = 1,
    EncodingUtf8 = 2,
    EncodingWindows1252 = 3
};

typedef struct EncodingEntry {
    DWORD kind;     // EncodingAnsi, EncodingUtf16Le or EncodingUtf8
    BYTE bom[8];    // mark bytes; those beyond bomLength are zero
    int bomLength;  // 0..8 mark bytes in use
} EncodingEntry;

// encoding.cpp
extern const EncodingEntry g_encodings[4];
const EncodingEntry* AnsiEncoding(void);
const EncodingEntry* Windows1252Encoding(void);
UINT EncodingCodePage(const EncodingEntry* row);
const EncodingEntry* FindEncoding(const BYTE* data, DWORD length);
LPWSTR MultiByteToWideAlloc(UINT codePage, LPCSTR text);
LPSTR WideToMultiByteAlloc(UINT codePage, LPCWSTR text);

// loadsave.cpp
// Bytes converted per piece when loading (tests lower it to cut inside a character).
extern SIZE_T g_convertPieceBytes;
int LoadDocument(void);
int SaveDocument(void);
// Units a save converts and writes at a time; tests lower it to cut a text anywhere.
extern SIZE_T g_savePieceUnits;
void ShowFailure(LPCWSTR text);
int DiskFileChanged(void);
void ForgetDiskFile(void);

// recovery.cpp
void KeepRecoveryCopy(void);
void DropRecoveryCopy(void);
void OfferRecoveredDocuments(BOOL editorFree);

// title.cpp
void UpdateTitle(void);

// filedlg.cpp
int PromptOpenPath(LPWSTR path);
int PromptSavePath(void);

// filecmd.cpp
int QuerySaveChanges(LPCWSTR caption);
void CommandNew(void);
void CommandOpen(void);
void CommandSave(void);
void CommandSaveAs(void);
void CommandExit(void);

#endif
