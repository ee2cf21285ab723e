// The values the dialogs take and give: the options of a message box or a
// chooser, the options and results of an entry field, the widest field.
// They live below the dialogs so that the layers that ask through the UI
// hook table (ui_hooks.h) name the same values as the dialogs themselves.
#pragma once

// Message box and chooser options (the chooser takes MB_WARN alone).
enum { MB_WARN = 1, MB_YESNO = 2, MB_OK = 4 };

// Entry fields are screen_cols - 11 wide, but never wider than this; the
// field keeps the width it opened with when the screen changes size.
enum { FIELD_WIDTH_MAX = 200 };

// Entry field options and results.
enum { FIELD_TABS = 1, FIELD_SECRET = 2, FIELD_LINES = 4 };
enum { FIELD_ESC = 1, FIELD_ENTER = 2, FIELD_NEXT = 3, FIELD_PREV = 4, FIELD_UP = 5, FIELD_DOWN = 6 };
