/* The Pocket PC shell: menu bar, dialog initialisation, activation, tap-and-hold.
   Written to compile both here and against the standard Win32 headers. */
#ifndef QUILLET_AYGSHELL_H
#define QUILLET_AYGSHELL_H
#include <windows.h>

#ifndef WS_EX_CAPTIONOKBTN
/* Defined only when windows.h has not supplied it, so that definition wins. The value is bit 31,
   so it belongs in an unsigned DWORD. */
#define WS_EX_CAPTIONOKBTN 0x80000000L
#endif

/* SHCreateMenuBar */
#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010
typedef struct tagSHMENUBARINFO {
  /* The caller sets this to sizeof(SHMENUBARINFO), which differs between 32-bit and 64-bit builds
     because of the handle members. */
  DWORD cbSize;
  HWND hwndParent;
  DWORD dwFlags;
  UINT nToolBarId;
  HINSTANCE hInstRes;
  int nBmpId;
  int cBmpImages;
  /* Output: receives the menu bar's window when the call succeeds. */
  HWND hwndMB;
  COLORREF clrBk;
} SHMENUBARINFO, *PSHMENUBARINFO;
BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* pmbi);

/* SHInitDialog */
#define SHIDIM_FLAGS 0x0001
#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010
#define SHIDIF_EMPTYMENU 0x0020
typedef struct tagSHINITDLGINFO {
  /* SHIDIM_FLAGS here marks dwFlags as valid. */
  DWORD dwMask;
  HWND hDlg;
  DWORD dwFlags;
} SHINITDLGINFO, *PSHINITDLGINFO;
BOOL WINAPI SHInitDialog(PSHINITDLGINFO pshidi);

/* Activation and setting changes */
typedef struct {
  DWORD cbSize;
  HWND hwndLastFocus;
  /* The four bit-fields fill one 32-bit UINT: 1 + 1 + 1 + 29. The shell keeps state here between
     activations, so the record must outlive a single message. */
  UINT fSipUp : 1;
  UINT fSipOnDeactivation : 1;
  UINT fActive : 1;
  UINT fReserved : 29;
} SHACTIVATEINFO, *PSHACTIVATEINFO;
#define SHA_INPUTDIALOG 0x00000001
BOOL WINAPI SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* psai, DWORD dwFlags);
BOOL WINAPI SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* psai);

/* Tap-and-hold */
#define SHRG_RETURNCMD 0x00000001
#define SHRG_NOTIFYPARENT 0x00000002
#define SHRG_LONGDELAY 0x00000008
#define SHRG_NOANIMATION 0x00000010
#define GN_CONTEXTMENU 1000
typedef struct tagSHRGI {
  DWORD cbSize;
  HWND hwndClient;
  POINT ptDown;
  DWORD dwFlags;
} SHRGINFO, *PSHRGINFO;
/* With SHRG_RETURNCMD set, a completed tap-and-hold is reported by the return value
   GN_CONTEXTMENU. */
DWORD WINAPI SHRecognizeGesture(SHRGINFO* shrg);
#endif
