// The help screens: the lines of a slot are built from its table each time
// it is shown, with the key column taken from the KeyMap in force, so a key
// rebound in qarv.ini is shown under its new name and an unbound command
// has no line.  The window scrolls with the raw keys, whatever the KeyMap
// says.
#include "client/screens/help.h"

#include <cstdio>
#include <cstring>

#include "client/screens/screens.h"
#include "client/ui/overlays.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

const char help_ditto[] = "------ \" ------";

// The key-name row a code is shown by: the key's own name where a control
// character shares its code (Tab rather than Ctrl-I), else the first row.
static const char* row_name(int code)
{
    switch (code) {
    case 8: return "backspace";
    case 9: return "tab";
    case 10: return "ctrl-enter";
    case 13: return "enter";
    default: break;
    }
    const char* names[16];
    return KeyCodeToNames(code, names, 16) > 0 ? names[0] : nullptr;
}

// Display forms of the key names that are not a letter, digit, function key
// or printable character.
static const struct {
    const char* name;
    const char* shown;
} base_names[] = {
    {"esc", "Esc"}, {"tab", "Tab"}, {"enter", "Enter"}, {"space", "Mellanslag"},
    {"backspace", "Backspace"}, {"insert", "Insert"}, {"delete", "Delete"},
    {"home", "Home"}, {"end", "End"}, {"pgup", "PgUp"}, {"pgdn", "PgDn"},
    {"up", "Upp"}, {"down", "Ned"}, {"left", "Vä"_cp}, {"right", "Hö"_cp},
    {"gold", "Num5"}, {"numinsert", "Insert"}, {"numdelete", "Delete"},
    {"numslash", "Num/"}, {"numasterisk", "Num*"}, {"numminus", "Num-"},
    {"numplus", "Num+"}, {"numenter", "NumEnter"},
};

static const struct {
    const char* prefix;
    const char* shown;
} modifiers[] = {
    {"ctrl-", "Ctrl-"}, {"alt-", "Alt-"}, {"shift-", "Shift-"}, {"shift+", "Shift-"},
};

static bool starts_with(const char* s, const char* prefix)
{
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

std::size_t help_key_name(int code, char* out, std::size_t size)
{
    if (size == 0)
        return 0;
    out[0] = 0;
    const char* name = row_name(code);
    if (!name) {
        // A printable key the key names leave out (a letter a screen reads
        // itself) shows as its character.
        if (code > 32 && code < 127)
            std::snprintf(out, size, "%c", (char)code);
        else
            std::snprintf(out, size, "#%d", code);
        return std::strlen(out);
    }
    const char* mod = "";
    for (const auto& m : modifiers)
        if (starts_with(name, m.prefix)) {
            mod = m.shown;
            name += std::strlen(m.prefix);
            break;
        }

    char base[32];
    const char* shown = nullptr;
    for (const auto& b : base_names)
        if (std::strcmp(name, b.name) == 0)
            shown = b.shown;
    if (!shown) {
        int printable = KeyNameToCode(name);
        if (name[0] == 'f' && name[1] >= '1' && name[1] <= '9') {
            std::snprintf(base, sizeof base, "F%s", name + 1);
        } else if (name[0] && !name[1]) {
            base[0] = (char)(name[0] >= 'a' && name[0] <= 'z' ? name[0] - 'a' + 'A' : name[0]);
            base[1] = 0;
        } else if (printable > 32 && printable < 127) {
            // Punctuation names show as the character ("comma" as ",").
            base[0] = (char)printable;
            base[1] = 0;
        } else {
            std::snprintf(base, sizeof base, "%s", name);
        }
        shown = base;
    }
    std::snprintf(out, size, "%s%s", mod, shown);
    return std::strlen(out);
}

std::vector<int> help_keys_of(int32_t action)
{
    std::vector<int> keys;
    if (action == ACT_NOTHING)
        return keys;
    int32_t defaults[KEYMAP_SIZE];
    default_keymap(defaults);
    for (int pass = 0; pass < 2; pass++)
        for (int code = 1; code < KEYMAP_SIZE; code++)
            if (settings.keymap[code] == action && (defaults[code] == action) == (pass == 0))
                keys.push_back(code);
    return keys;
}

static std::string key_name(int code)
{
    char name[64];
    help_key_name(code, name, sizeof name);
    return name;
}

// The lines of one key: the name padded to the hyphen column (a name too
// long for the column stands on a line of its own), the first part of the
// description after the hyphen, the other parts indented below it.
static void add_key_lines(std::vector<std::string>* out, const std::string& name, const char* text, int hyphen)
{
    std::string line = " " + name;
    if ((int)line.size() >= hyphen) {
        out->push_back(line);
        line.clear();
    }
    line.resize((std::size_t)hyphen, ' ');
    line += "- ";
    const char* part = text;
    const char* nl = std::strchr(part, '\n');
    line.append(part, nl ? (std::size_t)(nl - part) : std::strlen(part));
    out->push_back(line);
    while (nl) {
        part = nl + 1;
        nl = std::strchr(part, '\n');
        std::string more((std::size_t)hyphen + 2, ' ');
        more.append(part, nl ? (std::size_t)(nl - part) : std::strlen(part));
        out->push_back(more);
    }
}

std::vector<std::string> help_build(int topic)
{
    std::vector<std::string> out;
    if (topic < 0 || topic >= HELP_SLOTS || !help_groups[topic])
        return out;
    const HelpGroup& g = *help_groups[topic];
    for (int i = 0; i < g.count; i++) {
        const HelpItem& it = g.items[i];
        switch (it.kind) {
        case HelpItem::TEXT:
            out.push_back(it.text);
            break;
        case HelpItem::FIXED:
            add_key_lines(&out, it.key, it.text, g.hyphen);
            break;
        case HelpItem::KEYED_TEXT: {
            std::vector<int> keys = help_keys_of(it.actions[0]);
            const char* at = std::strstr(it.text, "%s");
            if (keys.empty() || !at)
                break;
            out.push_back(std::string(it.text, (std::size_t)(at - it.text)) + key_name(keys[0]) + (at + 2));
            break;
        }
        case HelpItem::KEYS: {
            bool first = true;
            for (int32_t action : it.actions)
                for (int code : help_keys_of(action)) {
                    add_key_lines(&out, key_name(code), first ? it.text : help_ditto, g.hyphen);
                    first = false;
                }
            break;
        }
        }
    }
    return out;
}

void show_help(int topic)
{
    std::vector<std::string> text = help_build(topic);
    if (text.empty())
        return;
    std::vector<const char*> lines;
    for (const std::string& s : text)
        lines.push_back(s.c_str());
    lines.push_back(nullptr);
    help_window(lines.data());
}

void help_view_init(HelpView* v, const char* const* lines)
{
    v->lines = lines;
    v->count = 0;
    while (lines[v->count])
        v->count++;
    v->step = screen_rows - 3 > 1 ? screen_rows - 3 : 1;
    v->top = 0;
    v->last = v->count - v->step + 1 > 0 ? v->count - v->step + 1 : 0;
}

bool help_view_key(HelpView* v, int key)
{
    switch (key) {
    case KEY_ESC:
        return false;
    case KEY_UP:
        if (v->top > 0)
            v->top--;
        break;
    case KEY_DOWN:
        if (v->top < v->last)
            v->top++;
        break;
    case KEY_PGUP:
        v->top = v->top - v->step > 0 ? v->top - v->step : 0;
        break;
    case KEY_PGDN:
    case ' ':
        v->top = v->top + v->step < v->last ? v->top + v->step : v->last;
        break;
    case KEY_HOME:
        v->top = 0;
        break;
    case KEY_END:
        v->top = v->last;
        break;
    default:
        break;
    }
    return true;
}

void help_view_draw(const HelpView* v)
{
    int width = screen_cols - 7;
    if (width <= 0)
        return;
    char* row = (char*)Allocate((std::size_t)width);
    for (int r = 2; r <= screen_rows - 3; r++) {
        std::memset(row, ' ', (std::size_t)width);
        int i = v->top + r - 2;
        if (i < v->count) {
            std::size_t len = strnlen(v->lines[i], (std::size_t)width);
            std::memcpy(row, v->lines[i], len);
        }
        VioWrtCharStr(row, width, r, 4);
    }
    DeAllocate(row);
}

// The framed window around the text rows.
static void help_frame()
{
    int bottom = screen_rows - 2, right = screen_cols - 3;
    if (bottom > 1 && right > 4) {
        FillBox(1, 3, bottom, right, settings.help);
        DrawFrame(1, 3, bottom, right);
        // The title stops short of the frame's right corner.
        const char* title = "┤ Hjälp - Esc för att avsluta ├"_cp;
        int room = right - 7;
        int len = (int)std::strlen(title);
        if (room > 0)
            VioWrtCharStr(title, len < room ? len : room, 1, 7);
    }
}

void help_view_fit(HelpView* v)
{
    int top = v->top;
    help_view_init(v, v->lines);
    v->top = top;
}

// The window's layer: the page step and the last top follow the new
// height; the first line shown stays the same, so a passing change of size
// loses no place.
static void help_layer_draw(void* state)
{
    HelpView* v = (HelpView*)state;
    help_view_fit(v);
    help_frame();
    help_view_draw(v);
}

void help_window(const char* const* lines)
{
    unsigned char* saved = SaveScreen();
    int was_visible = SetCursorVisible(0);

    help_frame();
    HelpView v;
    help_view_init(&v, lines);
    ui_overlay_open(help_layer_draw, &v);
    do
        help_view_draw(&v);
    while (help_view_key(&v, GetKey()));
    ui_overlay_close();

    RestoreScreen(saved);
    SetCursorVisible(was_visible);
}
