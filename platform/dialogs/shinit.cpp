// SHInitDialog: the shell's set-up of a Pocket PC dialog (Done button, full-screen size).
#include <aygshell.h>

#include "dialogs/dialog_internal.h"
#include "user/paint.h"
#include "user/window.h"
#include "user/wm_internal.h"

using namespace plat;

BOOL WINAPI SHInitDialog(PSHINITDLGINFO info) {
  if (!info || !(info->dwMask & SHIDIM_FLAGS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  user::Window* w = user::Find(info->hDlg);
  if (!w || w->parent) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  HWND dlg = w->hwnd;
  DWORD flags = info->dwFlags;
  if (flags & SHIDIF_DONEBUTTON) {
    // The Done button lives in the caption: a dialog without one gets it.
    if ((w->style & WS_CAPTION) != WS_CAPTION) {
      SetWindowLongW(dlg, GWL_STYLE, static_cast<LONG>(w->style | WS_CAPTION));
      user::InvalidateAll(dlg);
    }
    w = user::Find(dlg);
    w->captionOk = true;
    user::InvalidateNonClient(dlg);
  }
  if (flags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR | SHIDIF_SIZEDLG)) {
    RECT wa = user::WorkArea();
    int bottom = wa.bottom;
    if (!(flags & SHIDIF_FULLSCREENNOMENUBAR)) bottom -= user::MenuBarHeight();
    SetWindowPos(dlg, nullptr, wa.left, wa.top, wa.right - wa.left, bottom - wa.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}
