// Resource numbers: strings, menus, accelerators, dialogs, controls, icon.
#ifndef QUILLET_RESOURCE_H
#define QUILLET_RESOURCE_H

// Strings
#define IDS_CAPTION 1
#define IDS_CLASS 2
#define IDS_MENU_EDIT 104
#define IDS_MENU_MENU 105
// These four values equal IDM_PAGE_UP to IDM_END; strings and commands are looked up separately,
// so the shared numbers do not collide.
#define IDS_SAVE_PROMPT 40026
#define IDS_NOT_FOUND 40027
#define IDS_LOSSY_LOAD 40028
#define IDS_CHANGED_ON_DISK 40029

// Menu bar, menu, accelerators, icon
#define IDR_ACCEL 2
#define IDI_APP 101
#define IDR_MENUBAR 102

// Dialogs
#define IDD_ABOUT 106
#define IDD_FONT 107
// FindDlgProc serves this dialog and IDD_REPLACE, so both templates need IDC_FIND_TEXT and
// IDC_MATCH_CASE; IDC_REPLACE_TEXT is touched only while g_app.findDialogId is IDD_REPLACE.
#define IDD_FIND 108
#define IDD_REPLACE 109
#define IDD_OPTIONS 129
#define IDD_SELECT_WINDOW 130

// Commands
#define IDM_MENU_EDIT 40001
#define IDM_MENU_MENU 40002
#define IDM_OPEN 40007
#define IDM_SAVE_AS 40008
#define IDM_UNDO 40009
#define IDM_CUT 40010
#define IDM_COPY 40011
#define IDM_PASTE 40012
#define IDM_SELECT_ALL 40013
#define IDM_FONT 40020
#define IDM_SAVE 40021
#define IDM_NEW 40022
#define IDM_PAGE_UP 40026
#define IDM_PAGE_DOWN 40027
#define IDM_HOME 40028
#define IDM_END 40029
#define IDM_EXIT 40030
#define IDM_FIND 40031
#define IDM_REPLACE 40034
#define IDM_REPLACE_NEXT 40035
#define IDM_FIND_PREV 40036
// Besides the user's choice of it, CommandReplaceNext sends this to the main window after its
// replacement attempt, to move on to the next occurrence.
#define IDM_FIND_NEXT 40037
#define IDM_ABOUT 40039
#define IDM_OPTIONS 40041
#define IDM_WINDOW_NEW 40047
#define IDM_WINDOW_SELECT 40051
#define IDM_WINDOW_NEW_FILE 40055
#define IDM_WINDOW_NEXT 40058
#define IDM_WINDOW_CLOSE_ALL 40062

// Controls
#define IDC_STATIC (-1)
#define IDC_BOLD 1003
#define IDC_ITALIC 1004
#define IDC_FACE 1005
#define IDC_SIZE 1006
#define IDC_FIND_TEXT 1011
#define IDC_MATCH_CASE 1012
#define IDC_REPLACE_TEXT 1015
#define IDC_REPLACE_ALL 1017
#define IDC_NO_WORD_WRAP 1018
#define IDC_WINDOW_LIST 1019

#endif
