// What the dialog manager asks of the automation hooks.
#pragma once
#include "automation/automation.h"

namespace plat::automation::hooks {

bool Active();  // a test drives this process (StartHeadless ran)
// Records the box; returns the button to answer with, or 0 to let the user answer.
int AnswerMessageBox(const MessageBoxRecord& record, int defaultId);
// Runs the waiting dialog handlers on dlg until one ends it; true when any ran.
bool RunDialogHook(HWND dlg);

}  // namespace plat::automation::hooks
