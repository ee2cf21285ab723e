// What is open over the shown screen (a dialog, the viewer, the help
// window), so that after a size change everything can be drawn again for
// the new size: first the shown screen (redraw_screen), then a status box
// still standing on it, then each open layer from the bottom up.
//
// A modal routine opens its layer before it first draws and closes it
// before it puts the screen back.  Its draw procedure lays the layer out
// for screen_rows x screen_cols from the state it is given and draws it
// whole; the routine's own loop reads its layout from that state too, so
// after a resize it goes on where the layer now stands.
#pragma once

void ui_overlay_open(void (*draw)(void* state), void* state);
void ui_overlay_close();
// Draws the shown screen, the standing status box and the open layers
// again for the current size; the cell screen's resize handler, and what a
// dialog closes with when the screen it saved no longer fits.
void ui_repaint();

// The status box stands until the next redraw of the shown screen, which
// calls statusbox_forget; ui_repaint draws a standing one again.
void statusbox_forget();
// Copies the text of the standing status box (cut to size); false when
// none stands.
bool statusbox_standing(char* text, int size);
