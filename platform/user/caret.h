// The caret, as painting, focus and destruction tell it what changed.
#pragma once
#include <windows.h>

#include <cairo.h>

namespace plat::user {

void CaretPaintOverlay(cairo_t* cr, const RECT& dirty);
void CaretOnDestroy(HWND hwnd);
void CaretFocusChanged();
void NoteInput();             // resets the caret's idle clock

}  // namespace plat::user
