// Appearance: the font dialog, the Options and About dialogs.
#ifndef QUILLET_APPEARANCE_H
#define QUILLET_APPEARANCE_H

#include <windows.h>
#include <commdlg.h>

// Declares the commands that change or show the program's look, with the dialog procedures behind
// them and the size table they share.
#define FONT_SIZE_COUNT 19

// fontdlg.cpp
extern const int g_fontSizes[FONT_SIZE_COUNT];
void CommandFont(HWND hwnd);
// Returns nonzero only if the choice differs from the font passed in; cancel and failure give 0.
int RunFontDialog(CHOOSEFONTW* request);
INT_PTR CALLBACK FontDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
int CALLBACK FontEnumProc(const LOGFONTW* logFont, const TEXTMETRICW* metrics, DWORD fontType, LPARAM lParam);
// Moves *position past the number it read.
int ParseInt(LPCWSTR* position);

// options.cpp
void CommandOptions(HWND hwnd);
void CommandAbout(HWND hwnd);
INT_PTR CALLBACK OptionsDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

#endif
