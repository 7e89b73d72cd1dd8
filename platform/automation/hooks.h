// The answers the automation gives the dialog manager's hooks (installed by StartHeadless).
#pragma once
#include "automation/automation.h"

namespace plat::automation::hooks {

// Records the box; returns the button to answer with.
int AnswerMessageBox(const MessageBoxRecord& record, int defaultId);
// Runs the waiting dialog handlers on dlg until one ends it; then watches for a dialog that
// no handler ended.
void DialogIdle(HWND dlg);
void DialogDone(HWND dlg);
// Records the request; true when a test handler answered it.
bool AnswerFileDialog(const FileDialogRecord& record, bool& accepted, std::u16string& chosen);

}  // namespace plat::automation::hooks
