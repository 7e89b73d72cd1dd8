/* The input method context: what is being composed, for windows that draw it themselves. */
#pragma once
#include "windows.h"

#ifdef __cplusplus
extern "C" {
#endif

DECLARE_HANDLE(HIMC);

/* ImmGetCompositionStringW: what to read. */
#define GCS_COMPSTR 0x0008
#define GCS_COMPATTR 0x0010
#define GCS_CURSORPOS 0x0080
#define GCS_RESULTSTR 0x0800

/* One attribute byte per unit of the composition string. */
#define ATTR_INPUT 0x00
#define ATTR_TARGET_CONVERTED 0x01
#define ATTR_CONVERTED 0x02
#define ATTR_TARGET_NOTCONVERTED 0x03

#define IMM_ERROR_NODATA (-1)
#define IMM_ERROR_GENERAL (-2)

HIMC WINAPI ImmGetContext(HWND hwnd);
BOOL WINAPI ImmReleaseContext(HWND hwnd, HIMC himc);
/* Bytes copied (or needed when len is 0); GCS_CURSORPOS returns the caret in units. */
LONG WINAPI ImmGetCompositionStringW(HIMC himc, DWORD index, LPVOID buf, DWORD len);
BOOL WINAPI ImmSetCompositionFontW(HIMC himc, LPLOGFONTW font);

#ifdef __cplusplus
}
#endif
