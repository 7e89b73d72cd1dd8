// Between the combo box and the list box that it drops down.
#pragma once
#include <windows.h>

#include "controls/listbox_items.h"

namespace plat::controls {

// Private messages of the "listbox" class (never sent by programs).
constexpr UINT LBP_ATTACH = WM_USER + 0x7A0;    // lParam: ListItems* to show instead of its own
constexpr UINT LBP_DROPDOWN = WM_USER + 0x7A1;  // lParam: the combo box this list drops from
constexpr UINT LBP_REFRESH = WM_USER + 0x7A2;   // the attached items changed; wParam 1: keep the
                                                // selection in view, 2: show it at the top
// Sent by a dropped-down list to its combo box: wParam 1 accepts the selection, 0 cancels;
// lParam, when not 0, is the list (posted: ignored once that list is gone).
constexpr UINT CBP_CLOSEUP = WM_USER + 0x7A3;
// Sent by a dropped-down list when the user moved its selection.
constexpr UINT CBP_SELMOVED = WM_USER + 0x7A4;

int ListItemHeight(HFONT font);  // the height of one row in that font

}  // namespace plat::controls
