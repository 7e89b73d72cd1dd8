// The seam where something other than a person may answer the modal loops: message boxes,
// modal dialogs and the file dialogs ask this table first. Empty entries (a normal run) leave
// every answer to the user and record nothing.
#pragma once
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace plat::dialogs {

// A message box as it was asked for.
struct MessageBoxRecord {
  HWND owner = nullptr;
  std::u16string text;
  std::u16string caption;
  UINT style = 0;
};

// An open or save dialog as it was asked for.
struct FileDialogRecord {
  bool save = false;
  HWND owner = nullptr;
  std::vector<std::pair<std::u16string, std::u16string>> filters;  // display text, pattern
  std::u16string defExt;
  std::u16string proposedPath;
  DWORD maxFile = 0;
};

struct Hooks {
  // Before a box is built: the button to answer with, or 0 to show the box to the user.
  int (*messageBox)(const MessageBoxRecord& box, int defaultId) = nullptr;
  // A modal dialog is shown and its queue has run dry for the first time.
  void (*dialogIdle)(HWND dlg) = nullptr;
  // The dialog's modal loop has ended; the dialog is destroyed next.
  void (*dialogDone)(HWND dlg) = nullptr;
  // Before a file dialog is shown: true when answered here, the answer in accepted and chosen.
  bool (*fileDialog)(const FileDialogRecord& request, bool& accepted, std::u16string& chosen) = nullptr;
};

// Replaces the whole table; a default Hooks{} takes every hook away.
void SetHooks(const Hooks& hooks);
const Hooks& CurrentHooks();

}  // namespace plat::dialogs
