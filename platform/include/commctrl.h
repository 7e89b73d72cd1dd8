/* Toolbar values used by the menu-bar definition. */
#ifndef QUILLET_COMMCTRL_H
#define QUILLET_COMMCTRL_H
#include "windef.h"

/* State bits combine: checked and enabled is 0x01 | 0x04 = 0x05. */
#define TBSTATE_CHECKED 0x01
#define TBSTATE_PRESSED 0x02
#define TBSTATE_ENABLED 0x04
#define TBSTATE_HIDDEN 0x08
#define TBSTYLE_BUTTON 0x0000
#define TBSTYLE_SEP 0x0001
#define TBSTYLE_CHECK 0x0002
#define TBSTYLE_GROUP 0x0004
#define TBSTYLE_DROPDOWN 0x0008
#define TBSTYLE_AUTOSIZE 0x0010
/* Negative, so it cannot collide with a zero-based image index. */
#define I_IMAGENONE (-2)
#endif
