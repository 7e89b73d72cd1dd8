// Between the file dialogs and the automation hooks: what was offered, and who answers.
#pragma once
#include "automation/automation.h"

namespace plat::filedialog {

// Records a request (always, whether or not a handler answers it).
void RecordRequest(const plat::automation::FileDialogRecord& record);
// True when a test handler is set; then `chosen` and the return value are its answer.
bool AnswerByHook(const plat::automation::FileDialogRecord& record, bool& accepted, std::u16string& chosen);

}  // namespace plat::filedialog
