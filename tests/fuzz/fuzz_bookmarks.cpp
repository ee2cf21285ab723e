// A bookmark file through the bookmark list: loaded, shown, walked with
// keys and chosen from, as at start-up with no host given.
//
// Input: one byte with the number of keys (bits 0-4) and the screen size
// (bits 5-7), that many key bytes (each picks a key from the table below),
// then the file's bytes.  After
// the input's keys come enough Esc keys to close whatever they opened.
// Checked: every line that splits has its fields inside the line and
// non-empty, and a chosen bookmark fills the session fields terminated.
#include <cstddef>
#include <cstdint>

#include "client/bookmarks/bookmark_table.h"
#include "client/bookmarks/bookmarks.h"
#include "settings/keys.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

std::string marks;

const int keys[] = {
    KEY_UP, KEY_DOWN, KEY_PGUP, KEY_PGDN, KEY_HOME, KEY_END, KEY_ENTER, KEY_ESC,
    KEY_DELETE, KEY_INSERT, KEY_F1, KEY_TAB, 'y', 'n', 'a', ' ', ':', '*', '/', KEY_BACKSPACE,
};
constexpr int KEY_CHOICES = sizeof keys / sizeof keys[0];

void check_split(const char* line)
{
    BookmarkPlace p;
    if (split_bookmark(line, &p) != PLACE_OK)
        return;
    const char* end = line + std::strlen(line);
    FUZZ_CHECK(p.user >= line && p.user + p.user_len <= end && p.user_len > 0);
    FUZZ_CHECK(p.host >= line && p.host + p.host_len <= end && p.host_len > 0);
    FUZZ_CHECK(p.dir >= line && p.dir <= end);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_headless();
    static FuzzDir d;
    marks = d.file("qarv.bmk");
    std::snprintf(settings.bookmarks_file, sizeof settings.bookmarks_file, "%s", marks.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 256 * 1024)
        return 0;
    std::size_t nkeys = data[0] & 31;
    if (size < 1 + nkeys)
        return 0;
    static const int sizes[8][2] = {{25, 80}, {24, 80}, {50, 132}, {60, 200},
                                    {12, 40}, {7, 20}, {3, 10}, {1, 1}};
    vio_init(sizes[data[0] >> 5][0], sizes[data[0] >> 5][1], false);
    FUZZ_CHECK(fuzz_write_file(marks, data + 1 + nkeys, size - 1 - nkeys));

    // The table as loaded, line by line.
    kbd_script_keys({KEY_ESC, KEY_ESC});
    if (load_bookmarks() == 0)
        for (int i = 0; i < bookmark_table.count; i++)
            check_split(bookmark_table.lines[i]);
    release_bookmarks();
    fuzz_drain_keys();

    for (std::size_t i = 0; i < nkeys; i++)
        kbd_script_key(keys[data[1 + i] % KEY_CHOICES]);
    for (int i = 0; i < 16; i++)
        kbd_script_key(KEY_ESC);
    BookmarkLogin chosen;
    if (bookmark_list(&chosen) == 1) {
        FUZZ_CHECK(chosen.host[0] != 0);
        FUZZ_CHECK(std::memchr(chosen.user, 0, sizeof chosen.user));
        FUZZ_CHECK(std::memchr(chosen.password, 0, sizeof chosen.password));
        FUZZ_CHECK(std::memchr(chosen.dir, 0, sizeof chosen.dir));
    }
    chosen.wipe();
    FUZZ_CHECK(bookmark_table.text == nullptr);
    fuzz_drain_keys();
    return 0;
}
