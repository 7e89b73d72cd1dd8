/* Declarations the device's own headers carry and the desktop ones lack; forced into every
   file of the portability check. */
#ifndef QUILLET_PORTABILITY_DEVICE_H
#define QUILLET_PORTABILITY_DEVICE_H
#include <windows.h>
#include <wchar.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif
BOOL WINAPI DeleteAndRenameFile(LPCWSTR lpszDestFile, LPCWSTR lpszSourceFile);
/* The platform's safe replacement of a file's content (platform/include/winbase.h). */
HANDLE WINAPI CreateReplacementFileW(LPCWSTR lpFileName, ULONGLONG cbReserve);
BOOL WINAPI CommitReplacementFile(HANDLE hFile);
#ifdef __cplusplus
}
#endif

/* The desktop headers name an old cursor IDC_SIZE; on the device the name is free for a control id. */
#undef IDC_SIZE

#ifndef WS_EX_CAPTIONOKBTN
#define WS_EX_CAPTIONOKBTN 0x80000000L
#endif
#endif
