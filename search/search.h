// Find and replace: search state and matching, the Find and Replace dialogs, replace all.
#ifndef QUILLET_SEARCH_H
#define QUILLET_SEARCH_H

#include <windows.h>

#define FIND_TEXT_UNITS 260
#define FIND_TEXT_MAX 258

// The find and replace parameters of the process.
// Invariants: findText[findLength] == 0 and replaceText[replaceLength] == 0;
// 0 <= findLength, replaceLength <= FIND_TEXT_MAX. hInst and hwndEdit are refreshed
// from AppState before every use.
typedef struct FindState {
    HINSTANCE hInst;
    HWND hwndEdit;
    WCHAR findText[FIND_TEXT_UNITS];
    int findLength;
    WCHAR replaceText[FIND_TEXT_UNITS];
    int replaceLength;
    BOOL matchCase;
    BOOL searchUp;
} FindState;

#define SEARCH_NONE (-1)

// match.cpp
BOOL CheckFindState(const FindState* state);
// Positions in the text are INT_PTR: an editor holds texts past 2^31 units.
INT_PTR SearchForward(LPCWSTR text, INT_PTR first, INT_PTR last, const FindState* state);
INT_PTR SearchBackward(LPCWSTR text, INT_PTR start, INT_PTR low, const FindState* state);
LPWSTR CopyEditorText(HWND hwndEdit, INT_PTR* length);
LPCWSTR AccessEditorText(HWND hwndEdit, INT_PTR* length, HLOCAL* handle);
void ReleaseEditorText(LPCWSTR text, HLOCAL handle);
int FindAndSelect(FindState* state);
int ReplaceSelection(FindState* state);
void ShowNotFound(HWND owner, const FindState* state);
void CommandFindNext(void);
void CommandFindPrev(void);
void CommandReplaceNext(void);

// finddlg.cpp
INT_PTR ShowFindDialog(FindState* state);
INT_PTR ShowReplaceDialog(FindState* state);
INT_PTR CALLBACK FindDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
void CommandFind(void);
void CommandReplace(void);

// replaceall.cpp
int ReplaceAll(FindState* state);

#endif
