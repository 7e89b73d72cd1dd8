// Automation of the open and save dialogs: a test answers them and sees what they offered.
#include <utility>

#include "automation/hooks.h"

namespace plat::automation {
namespace {
std::function<bool(const FileDialogRecord&, std::u16string&)>& Handler() {
  static std::function<bool(const FileDialogRecord&, std::u16string&)> handler;
  return handler;
}
std::vector<FileDialogRecord>& Records() {
  static std::vector<FileDialogRecord> records;
  return records;
}
}  // namespace

void OnFileDialog(std::function<bool(const FileDialogRecord&, std::u16string& chosen)> answer) {
  Handler() = std::move(answer);
}

const std::vector<FileDialogRecord>& FileDialogs() { return Records(); }

bool hooks::AnswerFileDialog(const FileDialogRecord& record, bool& accepted, std::u16string& chosen) {
  Records().push_back(record);
  auto& handler = Handler();
  if (!handler) return false;
  // A copy, so a handler that replaces itself does not destroy the running one.
  auto run = handler;
  chosen.clear();
  accepted = run(record, chosen);
  return true;
}

}  // namespace plat::automation
