// The terminal side of the cell screen: brings the terminal up to date with
// the cells by writing only what changed since the last flush.  Used by
// vio.cpp under its lock; the output sink is replaceable for tests.
#pragma once

using RenderSink = bool (*)(const char* buf, unsigned long len);

// Replaces where frames are written (nullptr: term_write); returns the previous.
RenderSink render_set_sink(RenderSink sink);

// Forgets what the terminal shows (contents, colours, cursor), so the next
// render_flush repaints every cell.  rows x cols is the cell screen's size.
void render_reset(int rows, int cols);

// Writes one frame: every cell of cells (rows x cols (character, attribute)
// pairs) that differs from what the terminal shows, then places the cursor
// at (cur_row, cur_col) and shows it, or hides it.  Nothing is written when
// the terminal is up to date.
void render_flush(const unsigned char* cells, int rows, int cols, int cur_row, int cur_col, bool cur_visible);
