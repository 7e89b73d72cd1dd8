// The dialog manager's own records, shared by dialogs, message boxes and the shell's set-up.
#pragma once
#include <windows.h>

#include "kernel/resources.h"

namespace plat::dialogs {

struct DialogData {
  HFONT font = nullptr;
  bool ownsFont = false;     // made for this dialog (deleted with it)
  int baseX = 4, baseY = 8;  // dialog base units in pixels: 4 x-units and 8 y-units make one
  bool ended = false;        // EndDialog was called: the modal loop ends
  INT_PTR result = 0;
  int defId = 0;             // DM_SETDEFID or the template's BS_DEFPUSHBUTTON; 0: none known yet
  bool defKnown = false;     // defId was set or taken from the buttons (not to be looked up again)
  int escapeId = 0;          // Escape answers this when there is no Cancel button (0: nothing)
  HWND savedFocus = nullptr;
};

DialogData* DataOf(HWND dlg);
DialogData& Attach(HWND dlg);  // makes dlg (a "#32770" window) a dialog of the manager
HWND CreateFromTemplate(HINSTANCE inst, const resources::DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param);
// The focus moved to `to` (anything, maybe outside dlg): the default border goes to the focused
// push button, or back to the dialog's default one.
void FocusMoved(HWND dlg, HWND to);
// The dialog of the manager that holds ctl (its parent, or further up), or null.
HWND DialogOf(HWND ctl);
// Runs dlg modally over owner (disabled meanwhile) until EndDialog; destroys it; its result.
INT_PTR RunModal(HWND dlg, HWND owner);

}  // namespace plat::dialogs

// What the window manager, its start and the automation hooks ask of the dialog manager.
namespace plat::user {

void DialogClassRegister();      // the "#32770" class, at the start
bool DialogEnded(HWND dlg);
bool IsManagedDialog(HWND dlg);  // a dialog of the dialog manager (its keys go through IsDialogMessageW)

}  // namespace plat::user
