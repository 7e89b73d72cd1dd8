// Between the file dialogs and the automation hooks: what was offered, and who answers.
#pragma once
#include "automation/automation.h"

namespace plat::filedialog {

// Control ids of the chooser (besides IDOK and IDCANCEL), for tests that drive it.
enum ChooserControl : int {
  kIdFolder = 300,  // the folder's path
  kIdUp = 301,
  kIdList = 302,
  kIdNameLabel = 303,
  kIdName = 304,
  kIdTypeLabel = 305,
  kIdType = 306,
};

// Records a request (always, whether or not a handler answers it).
void RecordRequest(const plat::automation::FileDialogRecord& record);
// True when a test handler is set; then `chosen` and the return value are its answer.
bool AnswerByHook(const plat::automation::FileDialogRecord& record, bool& accepted, std::u16string& chosen);

}  // namespace plat::filedialog
