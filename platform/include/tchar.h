#ifndef QUILLET_TCHAR_H
#define QUILLET_TCHAR_H
#include "windows.h"
#endif
