// Hooks for tests to play the user: answer boxes and dialogs, type, tap, hold, look.
#pragma once
#include <windows.h>
#include <commdlg.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/hooks.h"

namespace plat::automation {

// Sets up the headless screen (width x height at dpi) and the resources of this executable.
// Every in-process test calls this first (the test main does).
void StartHeadless(int width = 480, int height = 640, int dpi = 192);

// --- message boxes ---
using MessageBoxRecord = dialogs::MessageBoxRecord;
// Called when a box opens; returns the button id to press (IDOK, IDYES...). Without a handler
// every box is answered with its default button. Every box is recorded either way.
void OnMessageBox(std::function<int(const MessageBoxRecord&)> answer);
const std::vector<MessageBoxRecord>& MessageBoxes();
void ClearMessageBoxes();

// --- modal dialogs ---
// Called inside the dialog's modal loop right after WM_INITDIALOG (the dialog is shown); the
// handler acts (sets fields, clicks) through ordinary calls such as SetDlgItemTextW and
// ClickButton. A handler that does not end the dialog leaves it to the queue of later handlers
// (OnDialog may be called several times: handlers run in order, one per dialog opened).
// A dialog still open 30 s after its handlers ran is cancelled, so a test cannot hang on it.
void OnDialog(std::function<void(HWND dlg)> act);
void ClickButton(HWND dlg, int id);   // as a tap on the control
void ClickDone(HWND dlg);             // the Done button in the caption (IDOK)

// --- file dialogs ---
using FileDialogRecord = dialogs::FileDialogRecord;
// Returns true with the chosen device path, or false to cancel.
void OnFileDialog(std::function<bool(const FileDialogRecord&, std::u16string& chosen)> answer);
const std::vector<FileDialogRecord>& FileDialogs();

// --- input, as from the screen ---
void TypeText(const std::u16string& text);           // key presses producing these characters
void PressKey(UINT vk, bool ctrl = false, bool shift = false);
void Tap(int screenX, int screenY);                   // press and release at once
void Hold(int screenX, int screenY, int ms = 700);    // press, stay still, release
void Drag(int x0, int y0, int x1, int y1);
void CloseFromDesktop();                              // the window manager's close button

// Runs the message loop until nothing is queued, no paint is pending and no timer is due
// within a few milliseconds.
void PumpUntilIdle();

// --- looking ---
bool Screenshot(const std::string& pngPath);
std::vector<uint32_t> ScreenPixels();

}  // namespace plat::automation
