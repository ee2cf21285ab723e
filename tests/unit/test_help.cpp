// Help screens: the texts of every slot with the KeyMap in force, their
// agreement with what each screen's key handler really takes, and the
// scrolling window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "client/bookmarks/bookmark_table.h"
#include "client/ftp/session.h"
#include "client/screens/help.h"
#include "client/screens/screens.h"
#include "client/screens/viewer.h"
#include "client/ui/ui.h"
#include "compiler/compile.h"
#include "compiler/ini.h"
#include "platform/beep.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/headless.h"
#include "tests/unit/support/modal_probe.h"

namespace {

class Help : public ::testing::Test {
protected:
    BeepSink old_sink = nullptr;
    void SetUp() override
    {
        headless_setup();
        panel_session().Connected = 0;
        old_sink = beep_set_sink([](unsigned, unsigned) {});
    }
    void TearDown() override
    {
        beep_set_sink(old_sink);
        settings_defaults(&settings);
        vio_init(25, 80, false);
    }
};

bool has_line(const std::vector<std::string>& lines, const std::string& want)
{
    for (const std::string& l : lines)
        if (l == want)
            return true;
    return false;
}

// The key column of a line: the text between the leading blank and the
// hyphen column, without its padding; "" for a line that is not a key line.
std::string key_column(const std::string& line, int hyphen)
{
    if ((int)line.size() < hyphen + 2 || line.compare((std::size_t)hyphen, 2, "- ") != 0 ||
        line[(std::size_t)hyphen - 1] != ' ')
        return "";
    std::string key = line.substr(1, (std::size_t)hyphen - 1);
    while (!key.empty() && key.back() == ' ')
        key.pop_back();
    return key;
}

// Every key named in a group: the key columns, and the names that stood on a
// line of their own because they were too long for the column.
std::set<std::string> keys_named(const std::vector<std::string>& lines, int hyphen)
{
    std::set<std::string> keys;
    for (std::size_t i = 0; i < lines.size(); i++) {
        std::string k = key_column(lines[i], hyphen);
        if (!k.empty())
            keys.insert(k);
        else if (i + 1 < lines.size() && key_column(lines[i + 1], hyphen).empty() &&
                 lines[i + 1].compare(0, (std::size_t)hyphen + 2, std::string((std::size_t)hyphen, ' ') + "- ") == 0)
            keys.insert(lines[i].substr(1));
    }
    return keys;
}

std::string name_of(int code)
{
    char buf[64];
    help_key_name(code, buf, sizeof buf);
    return buf;
}

// Slots that hold no group show nothing and read no key (the empty key
// script would end the test).  Every group, with the default keys: a blank
// first line, every line starting with a blank, at most 40 lines of at most
// 72 characters, the hyphens of the key lines in the group's column, and the
// lines quoted for it word for word.
TEST_F(Help, EveryGroupHasItsShape)
{
    for (int topic : {-1, 1, 4, 6, 7, 10}) {
        ScreenCopy before = ScreenCopy::take();
        show_help(topic);
        EXPECT_TRUE(ScreenCopy::take() == before) << "slot " << topic;
        EXPECT_TRUE(help_build(topic).empty()) << "slot " << topic;
    }

    struct Case {
        int topic, hyphen;
        std::vector<std::string> quoted;
    } cases[] = {
        {HELP_GENERAL, 10,
         {" QARV Version 0.70", " [tryck Ctrl-V för att se kompileringsdag/tid]"_cp, " ALLMÄNNA TANGENTKOMMANDON"_cp,
          " F1       - tar fram hjälp för aktivt fönster"_cp, " Ctrl-T   - byt mellan ASCII/BINÄR överföring"_cp}},
        {HELP_CONTROL, 14,
         {" Tangenter tillgängliga i förbindelsekontrollens fönster :"_cp,
          " Esc          - till slutet av fönstret (samma som End)"_cp,
          " Meddelanden från värddatorn är grå; givna kommandon är ljusgröna och"_cp,
          " information från qarv är ljusröda. Dessa färger gäller förutsatt att"_cp}},
        {HELP_BOOKMARKS, 14, {" Tangentkommandon i Bokmärkesfönstret :"_cp}},
        {HELP_REMOTE, 14,
         {" Detta är värdens katalog. Om du inte har kontakt, är fönstret svart."_cp,
          " Insert       - markera/avmarkera markerad fil. Gäller ej kataloger"_cp,
          " Ctrl-F6      - sortera filer efter storlek, sedan namn, kataloger först"_cp,
          " Observera, du kan inte markera kataloger. Men, eventuella markeringarna"_cp,
          " finns kvar när du byter katalog. "_cp}},
        {HELP_VIEWER, 17,
         {" Tangenter i den inbyggda filvisaren : "_cp, " Ctrl-Vä/Hö      - bläddra 10 tecken i sidled"_cp}},
        {HELP_LOCAL, 14,
         {" Detta är den lokala katalogen."_cp, " F2           - välj enhet"_cp,
          " Insert       - markera/avmarkera markerad fil. Gäller ej kataloger"_cp,
          " Ctrl-F6      - sortera filer efter storlek, sedan namn, kataloger först"_cp}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(help_groups[c.topic], nullptr) << c.topic;
        EXPECT_EQ(help_groups[c.topic]->hyphen, c.hyphen) << c.topic;
        std::vector<std::string> lines = help_build(c.topic);
        ASSERT_FALSE(lines.empty()) << c.topic;
        EXPECT_EQ(lines[0], " ") << c.topic;
        EXPECT_LE(lines.size(), 40u) << c.topic;
        for (const std::string& l : lines) {
            EXPECT_EQ(l.compare(0, 1, " "), 0) << c.topic << ": [" << l << "]";
            EXPECT_LE(l.size(), 72u) << c.topic << ": [" << l << "]";
            // From the third character on: a key may be a hyphen itself.
            std::size_t dash = l.find(" - ", 2);
            if (dash != std::string::npos) {
                EXPECT_EQ((int)dash + 1, c.hyphen) << c.topic << ": [" << l << "]";
            }
        }
        for (const std::string& q : c.quoted)
            EXPECT_TRUE(has_line(lines, q)) << c.topic << ": [" << q << "]";
    }

    // A second key with the same meaning: the ditto line right below.
    std::vector<std::string> remote = help_build(HELP_REMOTE);
    bool ditto = false;
    for (std::size_t i = 0; i + 1 < remote.size(); i++)
        if (remote[i].rfind(" Ctrl-PgDn    - ", 0) == 0)
            ditto = remote[i + 1] == " Enter        - ------ \" ------";
    EXPECT_TRUE(ditto);
}

// The actions a key handler takes: each ActionCode in turn is bound to a
// spare key and offered to the handler offline, on an empty local directory,
// with Esc ready for any question or help window it opens.
std::set<int32_t> handled_actions(int (*handler)(int), int screen, const std::string& dir)
{
    const int spare = 'x';
    std::set<int32_t> taken;
    for (int32_t action = 0; action < 256; action++) {
        settings_defaults(&settings);
        reset_session(panel_session());
        EXPECT_EQ(chdir(dir.c_str()), 0);
        build_local_filelist(nullptr);
        ScreenMode = screen;
        settings.keymap[spare] = action;
        kbd_script_keys({KEY_ESC, KEY_ESC, KEY_ESC, KEY_ESC});
        if (handler(spare))
            taken.insert(action);
        while (kbd_script_pending())
            GetKey();
    }
    settings_defaults(&settings);
    return taken;
}

// Every action a screen's handler takes has a line in that screen's help
// table, and every key the default KeyMap binds to it is named in the built
// text; a help line never names an action that neither the screen nor the
// general commands take.  A handler that learns a new action fails here
// until its help says so.
TEST_F(Help, EveryHandledActionHasALine)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    char tmpl[] = "/tmp/qarv-help-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string top = tmpl, sub = top + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);

    std::set<int32_t> general = handled_actions(general_key, SCREEN_CONTROL, sub);
    struct Screen {
        const char* name;
        int topic, mode;
        int (*handler)(int);
    } screens[] = {
        {"general commands", HELP_GENERAL, SCREEN_CONTROL, general_key},
        {"remote panel", HELP_REMOTE, SCREEN_REMOTE, remote_panel_key},
        {"control window", HELP_CONTROL, SCREEN_CONTROL, control_window_key},
        {"local panel", HELP_LOCAL, SCREEN_LOCAL, local_panel_key},
    };
    for (const Screen& s : screens) {
        std::set<int32_t> taken = s.handler == general_key ? general : handled_actions(s.handler, s.mode, sub);
        EXPECT_FALSE(taken.empty()) << s.name;
        const HelpGroup& g = *help_groups[s.topic];
        std::set<int32_t> listed;
        for (int i = 0; i < g.count; i++)
            for (int32_t a : g.items[i].actions)
                if (g.items[i].kind == HelpItem::KEYS && a != ACT_NOTHING)
                    listed.insert(a);
        std::set<std::string> named = keys_named(help_build(s.topic), g.hyphen);

        for (int32_t a : taken) {
            EXPECT_TRUE(listed.count(a)) << s.name << ": action " << a << " has no help line";
            for (int code : help_keys_of(a))
                EXPECT_TRUE(named.count(name_of(code)))
                    << s.name << ": key " << name_of(code) << " of action " << a << " is not named";
        }
        for (int32_t a : listed) {
            // The general help also names the key of each screen's own help.
            bool works = taken.count(a) || general.count(a) || (s.topic == HELP_GENERAL && a == ACT_HELP);
            EXPECT_TRUE(works) << s.name << ": the help names action " << a << ", which nothing there takes";
        }
    }

    ASSERT_EQ(chdir(cwd), 0);
    remove_tree(top);
}

// The names of a written-out key column: "PgUp/PgDn" is two keys, and a
// modifier before the first applies to the second ("Ctrl-Vä/Hö").
std::set<std::string> fixed_keys(int topic)
{
    std::set<std::string> keys;
    const HelpGroup& g = *help_groups[topic];
    for (int i = 0; i < g.count; i++) {
        if (g.items[i].kind != HelpItem::FIXED)
            continue;
        std::string k = g.items[i].key, mod;
        if (k == "/") { // the slash key itself, not two keys
            keys.insert(k);
            continue;
        }
        std::size_t dash = k.find('-');
        if (dash != std::string::npos && dash + 1 < k.size())
            mod = k.substr(0, dash + 1);
        std::size_t start = 0;
        for (;;) {
            std::size_t slash = k.find('/', start);
            std::string part = k.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            keys.insert(start == 0 || part.rfind(mod, 0) == 0 ? part : mod + part);
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
    }
    return keys;
}

// The viewer and the bookmark list test for their keys themselves: every
// KeyCode that changes their state, ends them or opens something (a help
// window or a question, which reads a scripted Esc) is named in their help,
// and every key their help names does something.
TEST_F(Help, WrittenOutKeysAreTheScreensOwn)
{
    std::vector<std::string> texts(100, std::string(600, 'a'));
    std::vector<ViewLine> view;
    for (const std::string& t : texts)
        view.push_back({t.c_str(), (int32_t)t.size()});

    BookmarkTable& b = bookmark_table;
    b.text = (char*)Allocate(BOOKMARK_TEXT_SIZE);
    b.used = 0;
    b.count = 0;
    b.cursor = 0;
    b.rows = screen_rows - 6;
    for (int i = 0; i < 60; i++)
        ASSERT_EQ(bookmark_insert(("* host" + std::to_string(i) + " : /").c_str()), 0);

    struct Screen {
        const char* name;
        int topic;
        std::function<bool(int)> acts; // true when the key did something
    } screens[] = {
        {"viewer", HELP_VIEWER,
         [&](int key) {
             Viewer v{view.data(), (int64_t)view.size(), "t", 10, 5};
             Viewer before = v;
             bool stays = viewer_key(&v, key);
             return !stays || v.top != before.top || v.shift != before.shift;
         }},
        {"bookmark list", HELP_BOOKMARKS,
         [&](int key) {
             b.cursor = 30;
             b.first_row = 20;
             b.selection = -2;
             b.modified = 0;
             int count = b.count;
             bookmark_key(key);
             return b.cursor != 30 || b.first_row != 20 || b.selection != -2 || b.modified || b.count != count;
         }},
    };
    for (const Screen& s : screens) {
        std::set<std::string> named = fixed_keys(s.topic), acting;
        for (int key = 1; key < KEYMAP_SIZE; key++) {
            kbd_script_keys({KEY_ESC, KEY_ESC, KEY_ESC});
            bool acts = s.acts(key);
            if (kbd_script_pending() < 3)
                acts = true;
            while (kbd_script_pending())
                GetKey();
            if (!acts)
                continue;
            acting.insert(name_of(key));
            EXPECT_TRUE(named.count(name_of(key))) << s.name << ": key " << name_of(key) << " has no help line";
        }
        for (const std::string& k : named)
            EXPECT_TRUE(acting.count(k)) << s.name << ": the help names " << k << ", which does nothing there";
    }
    release_bookmarks();
}

// The key column follows qarv.ini: an added key shows under the ditto mark,
// a key taken from an action loses its line there, an action left without
// keys has no line at all, and a name too long for the column stands on a
// line of its own with the description below it.
TEST_F(Help, ReboundKeysShowTheirNewNames)
{
    const char* ini = "[keys]\n"
                      "download = f6\n"
                      "view-int = ctrl-f1\n"
                      "nothing = f3\n"
                      "logoff = f12\n"
                      "bookmarks = alt-f4\n"
                      "select = space\n"
                      "reread = ctrl-backspace\n";
    std::vector<char> marked(ini_marked_bound(std::strlen(ini)));
    ini_mark(ini, std::strlen(ini), marked.data());
    compile_read_settings(marked.data(), &settings);
    ASSERT_EQ(compile_apply_keys(marked.data(), settings.keymap), 0);

    struct Case {
        int topic;
        const char* line;
        bool present;
    } cases[] = {
        {HELP_REMOTE, " F5           - hämta markerade filer, annars filen under markören"_cp, true},
        {HELP_REMOTE, " F6           - ------ \" ------", true},
        {HELP_REMOTE, " Ctrl-F1      - visa filen i den inbyggda filvisaren"_cp, true},
        {HELP_REMOTE, " F3           - visa filen i den inbyggda filvisaren"_cp, false},
        {HELP_REMOTE, " Insert       - markera/avmarkera markerad fil. Gäller ej kataloger"_cp, true},
        {HELP_REMOTE, " Mellanslag   - ------ \" ------", true},
        {HELP_REMOTE, " Mellanslag   - byt till förbindelsekontrollens fönster"_cp, false},
        {HELP_REMOTE, " Ctrl-R       - läs om katalogen från värddatorn"_cp, true},
        {HELP_REMOTE, " Ctrl-Backspace", true},
        {HELP_REMOTE, "              - ------ \" ------", true},
        {HELP_LOCAL, " Ctrl-F1      - visa filen i den inbyggda filvisaren"_cp, true},
        {HELP_CONTROL, " Mellanslag   - tillbaka till värdens katalog"_cp, false},
        {HELP_GENERAL, " Ctrl-K   - loggar av från värddatorn"_cp, true},
        {HELP_GENERAL, " F12      - ------ \" ------", true},
        {HELP_GENERAL, " Alt-F4   - ------ \" ------", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(has_line(help_build(c.topic), c.line), c.present) << c.topic << ": [" << c.line << "]";

    // Order: the action's default key first, then the added one.
    std::vector<std::string> remote = help_build(HELP_REMOTE);
    for (std::size_t i = 0; i + 1 < remote.size(); i++)
        if (remote[i].rfind(" F5 ", 0) == 0) {
            EXPECT_EQ(remote[i + 1], " F6           - ------ \" ------");
        }

    // The version hint names the version key, and goes when it has none.
    settings_defaults(&settings);
    settings.keymap[22] = ACT_NOTHING;
    settings.keymap[387] = ACT_VERSION;
    std::vector<std::string> general = help_build(HELP_GENERAL);
    EXPECT_TRUE(has_line(general, " [tryck Alt-+ för att se kompileringsdag/tid]"_cp));
    settings.keymap[387] = ACT_NOTHING;
    general = help_build(HELP_GENERAL);
    for (const std::string& l : general)
        EXPECT_EQ(l.find("kompileringsdag"), std::string::npos) << l;
}

TEST_F(Help, KeyNames)
{
    struct Case {
        int code;
        const char* name;
    } cases[] = {
        {9, "Tab"},         {13, "Enter"},          {10, "Ctrl-Enter"}, {8, "Backspace"},
        {27, "Esc"},        {32, "Mellanslag"},     {1, "Ctrl-A"},      {28, "Ctrl-\\"},
        {43, "+"},          {45, "-"},              {44, ","},          {307, "Alt-,"},
        {315, "F1"},        {340, "Shift-F1"},      {362, "Alt-F3"},    {394, "Ctrl-F12"},
        {374, "Ctrl-PgDn"}, {388, "Ctrl-PgUp"},     {400, "Ctrl-Num+"}, {398, "Ctrl-Num-"},
        {387, "Alt-+"},     {334, "Alt-Num+"},      {332, "Num5"},      {271, "Shift-Tab"},
        {338, "Insert"},    {328, "Upp"},           {371, "Ctrl-Vä"_cp}, {302, "Alt-C"},
        {259, "Ctrl-2"},    {300, "Alt-Z"},         {500, "#500"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(name_of(c.code), c.name) << c.code;

    // Cut to the room given, never past it.
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(help_key_name(374, small, sizeof small), 4u);
    EXPECT_STREQ(small, "Ctrl");
}

std::vector<std::string> numbered(int n, std::size_t width = 10)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) {
        std::string s = " line " + std::to_string(i);
        s.resize(width, '.');
        out.push_back(s);
    }
    return out;
}

std::vector<const char*> pointers(const std::vector<std::string>& lines)
{
    std::vector<const char*> p;
    for (const std::string& l : lines)
        p.push_back(l.c_str());
    p.push_back(nullptr);
    return p;
}

std::string row_text(int row, int col, int len)
{
    std::string s;
    for (int c = col; c < col + len; c++)
        s += (char)vio_cell_char(row, c);
    return s;
}

// Scrolling on 25 rows: a page step of 22 (one more than the 21 text rows),
// stopping where the last line stands on the bottom text row.
TEST_F(Help, WindowPaging)
{
    struct Case {
        int lines;
        std::vector<int> keys;
        int top;
    } cases[] = {
        {30, {KEY_PGDN}, 9},
        {30, {KEY_END}, 9},
        {39, {KEY_PGDN}, 18},
        {39, {KEY_PGDN, KEY_PGDN}, 18},
        {39, {KEY_PGDN, KEY_PGUP}, 0},
        {39, {' '}, 18},
        {39, {KEY_END, KEY_HOME}, 0},
        {39, {KEY_UP}, 0},
        {39, {KEY_DOWN, KEY_DOWN}, 2},
        {39, {KEY_END, KEY_DOWN}, 18},
        {39, {KEY_END, KEY_UP}, 17},
        {39, {KEY_DOWN, 'x', KEY_F1, KEY_ENTER}, 1},
        {80, {KEY_PGDN, KEY_PGDN, KEY_PGUP}, 22},
        {10, {KEY_PGDN, KEY_END, KEY_DOWN}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = numbered(c.lines);
        std::vector<const char*> p = pointers(lines);
        HelpView v;
        help_view_init(&v, p.data());
        for (int k : c.keys)
            EXPECT_TRUE(help_view_key(&v, k));
        EXPECT_EQ(v.top, c.top) << c.lines << " lines";
        help_view_draw(&v);
        for (int r = 2; r <= 22; r++) {
            int i = c.top + r - 2;
            std::string want = i < c.lines ? lines[(std::size_t)i] : "";
            want.resize(73, ' ');
            EXPECT_EQ(row_text(r, 4, 73), want) << c.lines << " lines, row " << r;
        }
        EXPECT_FALSE(help_view_key(&v, KEY_ESC));
    }

    // Lines are cut to the width of the window: 73 characters on 80 columns.
    std::vector<std::string> wide = numbered(3, 100);
    std::vector<const char*> p = pointers(wide);
    HelpView v;
    help_view_init(&v, p.data());
    VioWrtNChar('#', 1, 2, 77);
    help_view_draw(&v);
    EXPECT_EQ(row_text(2, 4, 73), wide[0].substr(0, 73));
    EXPECT_EQ(vio_cell_char(2, 77), '#');
}

// The window on the screen: help colour inside a frame from (1, 3) to
// (H - 2, W - 3), the title on its top line from column 7; after Esc the
// screen and the cursor are as before.
TEST_F(Help, WindowDrawsAndRestores)
{
    settings.help = 0x30;
    paint_background();
    std::vector<std::string> lines = numbered(5);
    std::vector<const char*> p = pointers(lines);
    {
        ModalProbe probe([&] { help_window(p.data()); });
        ScreenCopy open;
        ASSERT_TRUE(probe.wait_still(&open));
        EXPECT_EQ(open.at(1, 3), CH_TOPLEFT);
        EXPECT_EQ(open.at(23, 77), CH_BOTRIGHT);
        EXPECT_EQ(open.text(1, 7, 31), "┤ Hjälp - Esc för att avsluta ├"_cp);
        EXPECT_EQ(open.text(2, 4, 10), lines[0]);
        EXPECT_EQ(open.at_attr(2, 4), 0x30);
        EXPECT_EQ(open.at_attr(12, 40), 0x30);
        EXPECT_EQ(open.at(0, 0), ScreenCopy::take().at(0, 0));
        probe.send("\x1b");
        EXPECT_TRUE(probe.finish());
    }

    struct Case {
        int rows, cols, visible;
    } cases[] = {{25, 80, 1}, {25, 80, 0}, {50, 132, 1}, {4, 8, 1}, {3, 5, 0}, {1, 1, 1}};
    for (const Case& c : cases) {
        vio_init(c.rows, c.cols, false);
        paint_background();
        SetCursorVisible(c.visible);
        ScreenCopy before = ScreenCopy::take();
        kbd_script_keys({KEY_PGDN, 'x', KEY_END, KEY_F1, KEY_ESC});
        show_help(HELP_REMOTE);
        EXPECT_EQ(kbd_script_pending(), 0) << c.rows << "x" << c.cols;
        EXPECT_EQ(ScreenCopy::take().first_difference(before), "") << c.rows << "x" << c.cols;
        EXPECT_EQ(SetCursorVisible(c.visible), c.visible) << c.rows << "x" << c.cols;
    }
}

} // namespace
