// KeyCodes, ActionCodes, the key-name table (248 rows), the action-name
// table (43 rows) and the default KeyMap, shared by all three programs.
#pragma once
#include <cstdint>

#include "settings/settings.h"

enum ActionCode : int32_t {
    ACT_NOTHING = -1,
    ACT_BOOKMARKS = 10,
    ACT_LOGIN_ANONYMOUS = 11,
    ACT_LOGIN_NAMED = 12,
    ACT_LOGOFF = 13,
    ACT_EXIT = 14,
    ACT_AUTOCONTROL = 20,
    ACT_CHANGE_TRANSFER_MODE = 21,
    ACT_NOOP = 22,
    ACT_USEFLAGS = 23,
    ACT_QUOTE = 24,
    ACT_SWITCH_TO_CC = 30,
    ACT_SWITCH_LOCAL_REMOTE = 31,
    ACT_DIRECTORY_MODE_RAW = 32,
    ACT_DIRECTORY_MODE_PARSED = 33,
    ACT_DIRECTORY_MODE_BLANK = 34,
    ACT_SAVE_BOOKMARK = 35,
    ACT_SCREEN_REDRAW = 36,
    ACT_DOWNLOAD = 40,
    ACT_UPLOAD = 41,
    ACT_VIEW_INT = 50,
    ACT_VIEW_EXT = 51,
    ACT_DELETE = 52,
    ACT_MKDIR = 53,
    ACT_RENAME = 54,
    ACT_CHMOD = 55,
    ACT_SORT_NAME = 60,
    ACT_SORT_EXT = 61,
    ACT_SORT_TIME = 62,
    ACT_SORT_SIZE = 63,
    ACT_SORT_UNSORT = 64,
    ACT_SORT_REVERSE = 65,
    ACT_REREAD = 70,
    ACT_ENTER_DIRECTORY = 71,
    ACT_GO_ROOT = 72,
    ACT_GO_UP = 73,
    ACT_CHANGE_DIRECTORY = 74,
    ACT_CHANGE_LOCAL_DRIVE = 75,
    ACT_SELECT_ALL = 80,
    ACT_DESELECT_ALL = 81,
    ACT_SELECT = 82,
    ACT_SELECT_BY_FILTER = 83,
    ACT_DESELECT_BY_FILTER = 84,
    ACT_COMPARE = 90,
    ACT_HELP = 100,
    ACT_GENERAL_HELP = 101,
    ACT_UP = 102,
    ACT_DOWN = 103,
    ACT_RIGHT = 104,
    ACT_LEFT = 105,
    ACT_PGUP = 106,
    ACT_PGDN = 107,
    ACT_HOME = 108,
    ACT_END = 109,
    ACT_ESC = 110,
    ACT_ENTER = 111,
    ACT_VERSION = 120,
};

// KeyCodes the programs themselves test for.
enum {
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_ENTER = 13,
    KEY_ESC = 27,
    KEY_SHIFT_TAB = 271,
    KEY_F1 = 315,
    KEY_F10 = 324,
    KEY_HOME = 327,
    KEY_UP = 328,
    KEY_PGUP = 329,
    KEY_LEFT = 331,
    KEY_RIGHT = 333,
    KEY_END = 335,
    KEY_DOWN = 336,
    KEY_PGDN = 337,
    KEY_INSERT = 338,
    KEY_DELETE = 339,
};

struct KeyName {
    const char* name;
    int code;
};
struct ActionName {
    int32_t action;
    const char* name;
};

enum { KEY_NAME_ROWS = 248, ACTION_NAME_ROWS = 43 };
extern const KeyName key_names[KEY_NAME_ROWS];
extern const ActionName action_names[ACTION_NAME_ROWS];

// Names of sections, keys, key names and actions compare ignoring the case
// of ASCII letters only; bytes above 127 compare as they are.
inline int settings_fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}
bool settings_same_name(const char* a, const char* b);

// Code of the first row whose name equals name ignoring case, or -1.
int KeyNameToCode(const char* name);
// Names of every row with this code, in row order, at most max (16); returns
// the number found.
int KeyCodeToNames(int code, const char* names[], int max);

// Every slot -1, then the default bindings.
void default_keymap(int32_t keymap[KEYMAP_SIZE]);

// ActionCode of a key in the process's settings (-1 for codes out of range).
int32_t key_action(int code);
