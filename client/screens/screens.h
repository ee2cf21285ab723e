// Panels and screens: the two file panels, sorting and marking, the key
// handlers of each screen, the general commands and the control-connection
// window.
#pragma once
#include <cstdint>

#include "client/bookmarks/bookmarks.h"
#include "client/base/screen_state.h"
#include "client/records/dirlist.h"

enum { DIR_RAW = 0, DIR_PARSED = 1, DIR_BLANK = 2 };
extern int dir_mode;

// Redraws what the mask asks for on the shown screen; the installed redraw
// handler of the frame's screen state.
void refresh_screen(int mask);

// Panels
void draw_frame();
void draw_remote_panel();
void draw_local_panel();
void remote_status_line();
void local_status_line();
const char* format_size(uint64_t n);
void put_size(uint64_t n, int row, int col);
const char* month_name(int m);
void move_cursor(int key, int32_t* first_row, int32_t* cursor, int32_t count, int page);
// Panel page P = screen_rows - 5.
int panel_page();
// Moves the list's first shown row so that the cursor is on the panel rows
// of the current size (after a size change).
void keep_cursor_on_page(DirList* l);

// Sorting and marking
int compare_entries(const FileEntry* a, const FileEntry* b, int mode, int direction);
void sort_remote_list();
void sort_local_list();
int match_filter(const char* filter, const char* name);
// Applies a sort command (sort-name ... sort-unsort set the mode,
// sort-reverse negates the direction) to one panel's sort state.
void sort_action(int action, int* mode, int* direction);
// Marking commands on a list; the callers choose the refresh.
void mark_select(DirList* list);
void mark_select_all(DirList* list);
void mark_deselect_all(DirList* list);
void mark_select_by_filter(DirList* list);
void mark_deselect_by_filter(DirList* list);

// Key handlers: 1 when consumed
int remote_panel_key(int key);
int local_panel_key(int key);
int general_key(int key);
int control_window_key(int key);
void draw_control_window();

// Local directory
// previous: the local path before a change of directory, or nullptr.
void build_local_filelist(const char* previous);
// The freshly read local list sorted, with the cursor placed as
// build_local_filelist places it.
void arrange_local_list(const char* previous);
void choose_drive();

// The help window, the viewers and the transfer status screen.
void show_help(int topic);
// The internal viewer over a text in memory of length bytes (the caller
// owns it and may find it changed afterwards).
void browse_buffer(char* text, int64_t length, const char* title);
// The internal viewer over the local cursor file: 0 shown, -1 otherwise.
int view_local_file();
// The transfer status screen's figures; refresh_screen calls it for any mask
// while that screen is shown.
void update_transfer_screen();
// Clears the screen, draws the transfer status screen's template and makes
// it the shown screen (ScreenMode SCREEN_TRANSFER).
void init_transfer_stats();
