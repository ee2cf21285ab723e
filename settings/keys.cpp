// The key-name table, the action-name table and the default KeyMap that all
// three programs share: qarv-opt turns key names into KeyCodes, tastor shows
// the names of a KeyCode, the client looks its keys up in the KeyMap.
#include "settings/keys.h"

#include <cstddef>

// Row order matters: a lookup by name takes the first matching row (so
// "alt-numplus" means 387, not the 334 of its second row) and a lookup by
// code lists the names in row order.
const KeyName key_names[KEY_NAME_ROWS] = {
    {"ctrl-a", 1}, {"ctrl-b", 2}, {"ctrl-c", 3}, {"ctrl-d", 4},
    {"ctrl-e", 5}, {"ctrl-f", 6}, {"ctrl-g", 7}, {"ctrl-h", 8},
    {"ctrl-i", 9}, {"ctrl-j", 10}, {"ctrl-k", 11}, {"ctrl-l", 12},
    {"ctrl-m", 13}, {"ctrl-n", 14}, {"ctrl-o", 15}, {"ctrl-p", 16},
    {"ctrl-q", 17}, {"ctrl-r", 18}, {"ctrl-s", 19}, {"ctrl-t", 20},
    {"ctrl-u", 21}, {"ctrl-v", 22}, {"ctrl-w", 23}, {"ctrl-x", 24},
    {"ctrl-y", 25}, {"ctrl-z", 26}, {"esc", 27}, {"approx", 126},
    {"backapostrophe", 96}, {"exclamation", 33}, {"at", 64}, {"grate", 35},
    {"dollar", 36}, {"percentsign", 37}, {"caret", 94}, {"ampersand", 38},
    {"asterisk", 42}, {"lparenth", 40}, {"rparenth", 41}, {"minus", 45},
    {"underline", 95}, {"plus", 43}, {"equalsign", 61}, {"vertline", 124},
    {"backslash", 92}, {"backspace", 8}, {"tab", 9}, {"enter", 13},
    {"space", 32}, {"lrbracket", 91}, {"rrbracket", 93}, {"lcbracket", 123},
    {"rcbracket", 125}, {"colon", 58}, {"semicolon", 59}, {"doublequote", 34},
    {"apostrophe", 39}, {"lessthan", 60}, {"comma", 44}, {"greaterthan", 62},
    {"period", 46}, {"questionmark", 63}, {"slash", 47}, {"ctrl-tab", 404},
    {"ctrl-enter", 10}, {"ctrl-lrbracket", 27}, {"ctrl-lcbracket", 27}, {"ctrl-backslash", 28},
    {"ctrl-vertline", 28}, {"ctrl-rrbracket", 29}, {"ctrl-rcbracket", 29}, {"ctrl-6", 30},
    {"ctrl-caret", 30}, {"ctrl-minus", 31}, {"ctrl-underline", 31}, {"ctrl-backspace", 127},
    {"ctrl-2", 259}, {"ctrl-at", 259}, {"alt-a", 286}, {"alt-b", 304},
    {"alt-c", 302}, {"alt-d", 288}, {"alt-e", 274}, {"alt-f", 289},
    {"alt-g", 290}, {"alt-h", 291}, {"alt-i", 279}, {"alt-j", 292},
    {"alt-k", 293}, {"alt-l", 294}, {"alt-m", 306}, {"alt-n", 305},
    {"alt-o", 280}, {"alt-p", 281}, {"alt-q", 272}, {"alt-r", 275},
    {"alt-s", 287}, {"alt-t", 276}, {"alt-u", 278}, {"alt-v", 303},
    {"alt-w", 273}, {"alt-x", 301}, {"alt-y", 277}, {"alt-z", 300},
    {"alt-1", 376}, {"alt-exclamation", 376}, {"alt-2", 377}, {"alt-at", 377},
    {"alt-3", 378}, {"alt-grate", 378}, {"alt-4", 379}, {"alt-dollar", 379},
    {"alt-5", 380}, {"alt-percentsign", 380}, {"alt-6", 381}, {"alt-caret", 381},
    {"alt-7", 382}, {"alt-ampersand", 382}, {"alt-8", 383}, {"alt-asterisk", 383},
    {"alt-9", 384}, {"alt-lparenth", 384}, {"alt-0", 385}, {"alt-rparenth", 385},
    {"alt-esc", 257}, {"alt-backapostrophe", 297}, {"alt-approx", 297}, {"alt-minus", 386},
    {"alt-underline", 386}, {"alt-plus", 387}, {"alt-numplus", 387}, {"alt-backslash", 299},
    {"alt-vertline", 299}, {"alt-lrbracket", 282}, {"alt-lcbracket", 282}, {"alt-rrbracket", 283},
    {"alt-rcbracket", 283}, {"alt-semicolon", 295}, {"alt-colon", 295}, {"alt-apostrophe", 296},
    {"alt-doublequote", 296}, {"alt-comma", 307}, {"alt-lessthan", 307}, {"alt-period", 308},
    {"alt-greaterthan", 308}, {"alt-slash", 309}, {"alt-questionmark", 309}, {"alt-tab", 421},
    {"alt-backspace", 270}, {"alt-enter", 284}, {"shift+tab", 271}, {"f1", 315},
    {"f2", 316}, {"f3", 317}, {"f4", 318}, {"f5", 319},
    {"f6", 320}, {"f7", 321}, {"f8", 322}, {"f9", 323},
    {"f10", 324}, {"f11", 389}, {"f12", 390}, {"ctrl-f1", 350},
    {"ctrl-f2", 351}, {"ctrl-f3", 352}, {"ctrl-f4", 353}, {"ctrl-f5", 354},
    {"ctrl-f6", 355}, {"ctrl-f7", 356}, {"ctrl-f8", 357}, {"ctrl-f9", 358},
    {"ctrl-f10", 359}, {"ctrl-f11", 393}, {"ctrl-f12", 394}, {"shift-f1", 340},
    {"shift-f2", 341}, {"shift-f3", 342}, {"shift-f4", 343}, {"shift-f5", 344},
    {"shift-f6", 345}, {"shift-f7", 346}, {"shift-f8", 347}, {"shift-f9", 348},
    {"shift-f10", 349}, {"shift-f11", 391}, {"shift-f12", 392}, {"alt-f1", 360},
    {"alt-f2", 361}, {"alt-f3", 362}, {"alt-f4", 363}, {"alt-f5", 364},
    {"alt-f6", 365}, {"alt-f7", 366}, {"alt-f8", 367}, {"alt-f9", 368},
    {"alt-f10", 369}, {"alt-f11", 395}, {"alt-f12", 396}, {"insert", 338},
    {"delete", 339}, {"home", 327}, {"end", 335}, {"pgup", 329},
    {"pgdn", 337}, {"left", 331}, {"right", 333}, {"up", 328},
    {"down", 336}, {"alt-insert", 418}, {"alt-delete", 419}, {"alt-home", 407},
    {"alt-end", 415}, {"alt-pgup", 409}, {"alt-pgdn", 417}, {"alt-left", 411},
    {"alt-right", 413}, {"alt-up", 408}, {"alt-down", 416}, {"ctrl-insert", 402},
    {"ctrl-delete", 403}, {"ctrl-home", 375}, {"ctrl-end", 373}, {"ctrl-pgup", 388},
    {"ctrl-pgdn", 374}, {"ctrl-left", 371}, {"ctrl-right", 372}, {"ctrl-up", 397},
    {"ctrl-down", 401}, {"gold", 332}, {"numinsert", 338}, {"numdelete", 339},
    {"numslash", 47}, {"numasterisk", 42}, {"numminus", 45}, {"numplus", 43},
    {"numenter", 13}, {"alt-numslash", 420}, {"alt-numasterisk", 311}, {"alt-numminus", 330},
    {"alt-numplus", 334}, {"alt-numenter", 422}, {"ctrl-numslash", 405}, {"ctrl-numasterisk", 406},
    {"ctrl-numminus", 398}, {"ctrl-numplus", 400}, {"ctrl-numenter", 10}, {"ctrl-gold", 399},
};

// Row order matters: when a key is named under two actions, the later row
// wins.
const ActionName action_names[ACTION_NAME_ROWS] = {
    {ACT_NOTHING, "nothing"},
    {ACT_BOOKMARKS, "bookmarks"},
    {ACT_LOGIN_ANONYMOUS, "login-anonymous"},
    {ACT_LOGIN_NAMED, "login_named"},
    {ACT_LOGOFF, "logoff"},
    {ACT_EXIT, "exit"},
    {ACT_AUTOCONTROL, "autocontrol"},
    {ACT_CHANGE_TRANSFER_MODE, "change-transfer-mode"},
    {ACT_NOOP, "noop"},
    {ACT_USEFLAGS, "useflags"},
    {ACT_QUOTE, "quote"},
    {ACT_SWITCH_TO_CC, "switch-to-cc"},
    {ACT_SWITCH_LOCAL_REMOTE, "switch-local-remote"},
    {ACT_DIRECTORY_MODE_RAW, "directory-mode-raw"},
    {ACT_DIRECTORY_MODE_PARSED, "directory-mode-parsed"},
    {ACT_SAVE_BOOKMARK, "save-bookmark"},
    {ACT_SCREEN_REDRAW, "screen-redraw"},
    {ACT_DOWNLOAD, "download"},
    {ACT_UPLOAD, "upload"},
    {ACT_VIEW_INT, "view-int"},
    {ACT_VIEW_EXT, "view-ext"},
    {ACT_DELETE, "delete"},
    {ACT_MKDIR, "mkdir"},
    {ACT_SORT_NAME, "sort-name"},
    {ACT_SORT_EXT, "sort-ext"},
    {ACT_SORT_TIME, "sort-time"},
    {ACT_SORT_SIZE, "sort-size"},
    {ACT_SORT_UNSORT, "sort-unsort"},
    {ACT_SORT_REVERSE, "sort-reverse"},
    {ACT_REREAD, "reread"},
    {ACT_ENTER_DIRECTORY, "enter-directory"},
    {ACT_GO_ROOT, "go-root"},
    {ACT_GO_UP, "go-up"},
    {ACT_CHANGE_DIRECTORY, "change-directory"},
    {ACT_CHANGE_LOCAL_DRIVE, "change-local-drive"},
    {ACT_SELECT_ALL, "select-all"},
    {ACT_DESELECT_ALL, "deselect-all"},
    {ACT_SELECT, "select"},
    {ACT_SELECT_BY_FILTER, "select-by-filter"},
    {ACT_DESELECT_BY_FILTER, "deselect-by-filter"},
    {ACT_RENAME, "rename"},
    {ACT_CHMOD, "chmod"},
    {ACT_COMPARE, "compare"},
};

// The default bindings, one KeyCode per default key.  Names that share a
// code (ctrl-i and tab, insert and numinsert ...) share the binding.
static const struct {
    // Used directly as an index into the keymap, so it must lie from 0 to KEYMAP_SIZE - 1;
    // default_keymap stores through it without a check. The highest code in these rows is 400
    // (ctrl-numplus), so KEYMAP_SIZE has to stay above that.
    int code;
    // The same int32_t type as a keymap entry, so it is stored unconverted. A row may use an
    // action that has no row in action_names, as ACT_HELP, ACT_UP and ACT_VERSION do; such an
    // action has a default key but no name to be found in that table.
    int32_t action;
} default_bindings[] = {
    {2, ACT_BOOKMARKS},             // ctrl-b
    {12, ACT_LOGIN_ANONYMOUS},      // ctrl-l
    {14, ACT_LOGIN_NAMED},          // ctrl-n
    {11, ACT_LOGOFF},               // ctrl-k
    {324, ACT_EXIT},                // f10
    {1, ACT_AUTOCONTROL},           // ctrl-a
    {20, ACT_CHANGE_TRANSFER_MODE}, // ctrl-t
    {305, ACT_NOOP},                // alt-n
    {289, ACT_USEFLAGS},            // alt-f
    {272, ACT_QUOTE},               // alt-q
    {32, ACT_SWITCH_TO_CC},         // space
    {9, ACT_SWITCH_LOCAL_REMOTE},   // ctrl-i, tab
    {23, ACT_DIRECTORY_MODE_RAW},   // ctrl-w
    {16, ACT_DIRECTORY_MODE_PARSED},// ctrl-p
    {15, ACT_DIRECTORY_MODE_BLANK}, // ctrl-o
    {318, ACT_SAVE_BOOKMARK},       // f4
    {4, ACT_SCREEN_REDRAW},         // ctrl-d
    {319, ACT_DOWNLOAD},            // f5
    {344, ACT_UPLOAD},              // shift-f5
    {317, ACT_VIEW_INT},            // f3
    {362, ACT_VIEW_EXT},            // alt-f3
    {322, ACT_DELETE},              // f8
    {321, ACT_MKDIR},               // f7
    {320, ACT_RENAME},              // f6
    {365, ACT_CHMOD},               // alt-f6
    {352, ACT_SORT_NAME},           // ctrl-f3
    {353, ACT_SORT_EXT},            // ctrl-f4
    {354, ACT_SORT_TIME},           // ctrl-f5
    {355, ACT_SORT_SIZE},           // ctrl-f6
    {356, ACT_SORT_UNSORT},         // ctrl-f7
    {357, ACT_SORT_REVERSE},        // ctrl-f8
    {18, ACT_REREAD},               // ctrl-r
    {374, ACT_ENTER_DIRECTORY},     // ctrl-pgdn
    {28, ACT_GO_ROOT},              // ctrl-backslash, ctrl-vertline
    {388, ACT_GO_UP},               // ctrl-pgup
    {302, ACT_CHANGE_DIRECTORY},    // alt-c
    {316, ACT_CHANGE_LOCAL_DRIVE},  // f2
    {400, ACT_SELECT_ALL},          // ctrl-numplus
    {398, ACT_DESELECT_ALL},        // ctrl-numminus
    {338, ACT_SELECT},              // insert, numinsert
    {43, ACT_SELECT_BY_FILTER},     // plus, numplus
    {45, ACT_DESELECT_BY_FILTER},   // minus, numminus
    {323, ACT_COMPARE},             // f9
    {315, ACT_HELP},                // f1
    {340, ACT_GENERAL_HELP},        // shift-f1
    {328, ACT_UP},                  // up
    {336, ACT_DOWN},                // down
    {333, ACT_RIGHT},               // right
    {331, ACT_LEFT},                // left
    {329, ACT_PGUP},                // pgup
    {337, ACT_PGDN},                // pgdn
    {327, ACT_HOME},                // home
    {335, ACT_END},                 // end
    {27, ACT_ESC},                  // esc, ctrl-lrbracket, ctrl-lcbracket
    {13, ACT_ENTER},                // enter, ctrl-m, numenter
    {22, ACT_VERSION},              // ctrl-v
};

// Compares two zero-terminated names byte by byte after passing both sides through settings_fold,
// so names count as equal when their folded bytes agree and they end together. Neither pointer may
// be null, since both are read at once. Two empty names are equal.
bool settings_same_name(const char* a, const char* b)
{
    // No end condition is needed here: the loop ends at the first difference or at the shared
    // terminator, so neither pointer moves past the end of its string.
    for (;; a++, b++) {
        // The casts keep bytes above 127 from reaching settings_fold as negative values where char
        // is signed. This test also catches names of different length, provided settings_fold
        // keeps 0 apart from every other byte: "tab" against "tabs" matches three times, then 0
        // meets 's' and the result is false.
        if (settings_fold((unsigned char)*a) != settings_fold((unsigned char)*b))
            return false;
        // Testing one side is enough, because the comparison above has just shown that b holds an
        // equal byte here. The order matters: testing a for its end first would accept "tab" as
        // equal to "tabs".
        if (*a == 0)
            return true;
    }
}

// Turns a key name into its code by a linear search of key_names, using settings_same_name for the
// match. Several names may give one code: "enter", "ctrl-m" and "numenter" all return 13, so the
// name that was typed cannot be recovered from the result.
int KeyNameToCode(const char* name)
{
    // Walks the whole array as declared, KEY_NAME_ROWS entries, so that constant must equal the
    // number of rows written out; a larger value would leave zeroed rows at the end that are
    // compared like the others.
    for (const KeyName& k : key_names)
        if (settings_same_name(k.name, name))
            return k.code;
    // Cannot be mistaken for a key, as the codes in the table run from 1 to 422. key_action
    // accepts it too and answers ACT_NOTHING.
    return -1;
}

// The reverse of KeyNameToCode: collects up to max names of one code and returns how many were
// stored. The pointers lead to the static names, so the caller must neither free nor change them.
// The two functions are not exact inverses: 334 yields "alt-numplus", but looking that name up
// gives 387.
int KeyCodeToNames(int code, const char* names[], int max)
{
    // Both the count so far and the next free slot in names.
    int n = 0;
    // Once names is full the remaining matches are dropped silently. Code 13 with max 2 stores
    // "ctrl-m" and "enter", leaves out "numenter" and returns 2; a max of 0 or less stores
    // nothing.
    for (const KeyName& k : key_names)
        if (k.code == code && n < max)
            names[n++] = k.name;
    // A result equal to max may mean that further names were left out; 0 means the code has no
    // name in the table, or that max left no room. Slots from n onwards are untouched.
    return n;
}

// Overwrites the caller's array completely, so earlier bindings in it are lost and custom ones
// must be applied afterwards. The array parameter is really a pointer: the caller must supply room
// for KEYMAP_SIZE entries. The defaults reach key_action only when they end up in settings.keymap.
void default_keymap(int32_t keymap[KEYMAP_SIZE])
{
    // Runs before the bindings are laid in, so that a key without a default, such as ctrl-c (3),
    // holds ACT_NOTHING rather than whatever the array held before.
    for (int i = 0; i < KEYMAP_SIZE; i++)
        keymap[i] = ACT_NOTHING;
    // Codes are unique in default_bindings at present; if one were repeated, the later row would
    // replace the earlier.
    for (const auto& b : default_bindings)
        keymap[b.code] = b.action;
}

// Looks up what a key does under the current settings. With the default bindings 9 gives
// ACT_SWITCH_LOCAL_REMOTE, whether the key was tab or ctrl-i.
int32_t key_action(int code)
{
    // Keeps the index inside the array for any int, including the -1 of an unknown name. The
    // caller cannot tell such a code from a valid key that is bound to nothing.
    if (code < 0 || code >= KEYMAP_SIZE)
        return ACT_NOTHING;
    // Read afresh on each call, so a changed binding takes effect at the next lookup.
    return settings.keymap[code];
}
