// A server's directory listing through the IBM parser or the format its
// first lines choose (UNIX, DOS, EPLF, IBM or raw), then every sort mode
// in both directions and the remote panel drawn from it.
//
// Input: one option byte, then the listing text.  Option bits: 0 IBM parser
// (else the chosen format), 1 a sub-directory path (else "/"), 2-3 the screen size,
// 4-7 today's month.  Checked: every entry keeps the limits dirlist.h
// promises, and every sort leaves the list in its comparison's order.
#include <cstddef>
#include <cstdint>

#include "client/records/dirlist.h"
#include "client/parsers/parsers.h"
#include "client/screens/screens.h"
#include "settings/keys.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

void check_entries(const DirList* l)
{
    FUZZ_CHECK(l->count >= 0 && l->count <= l->room);
    for (int32_t i = 0; i < l->count; i++) {
        const FileEntry& e = l->entries[i];
        FUZZ_CHECK(e.name && e.line);
        std::size_t n = std::strlen(e.name);
        FUZZ_CHECK(n > 0 && n < ENTRY_NAME_SIZE);
        FUZZ_CHECK(e.line[e.line_len] == 0);
        FUZZ_CHECK(e.ext_offset >= 0 && (std::size_t)e.ext_offset <= n);
        FUZZ_CHECK(std::strcmp(e.name, ".") != 0);
    }
}

// Sorted means no entry compares below the one before it.
void check_sorted(const DirList* l, int mode, int direction)
{
    for (int32_t i = 1; i < l->count; i++)
        FUZZ_CHECK(compare_entries(&l->entries[i], &l->entries[i - 1], mode, direction) >= 0);
    if (mode == SORT_UNSORTED)
        for (int32_t i = 0; i < l->count; i++)
            FUZZ_CHECK(l->entries[i].number == i);
}

void draw(DirList* l)
{
    for (int mode : {DIR_PARSED, DIR_RAW}) {
        dir_mode = mode;
        refresh_screen(REFRESH_ALL);
    }
    move_cursor(KEY_END, &l->first_row, &l->cursor, l->count, panel_page());
    refresh_screen(REFRESH_ALL);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_headless();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    unsigned opt = data[0];
    const char* text = (const char*)data + 1;
    std::size_t len = size - 1;
    bool ibm = opt & 1;
    const char* path = (opt & 2) ? "/pub/incoming" : "/";
    static const int sizes[4][2] = {{25, 80}, {50, 132}, {3, 12}, {1, 1}};
    vio_init(sizes[(opt >> 2) & 3][0], sizes[(opt >> 2) & 3][1], false);
    set_listing_today(2026, 1 + (int)((opt >> 4) % 12));

    clear_dir_table();
    ScreenMode = SCREEN_REMOTE;
    for (int round = 0; round < 2; round++) {
        // The second round reads the listing again into the slot it took,
        // as a refresh of the shown directory does.
        int slot = round == 0 ? -1 : current_dir;
        if (ibm)
            parse_ibm_listing(text, len, slot, path);
        else
            parse_listing_as(choose_listing_format(text, len), text, len, slot, path);
        DirList* l = current_remote_list();
        FUZZ_CHECK(l != nullptr);
        check_entries(l);
        if (round == 1)
            break;
        for (int mode : {SORT_NAME, SORT_EXT, SORT_SIZE, SORT_TIME, SORT_UNSORTED})
            for (int direction : {1, -1}) {
                remote_sort_mode = mode;
                remote_direction = direction;
                sort_remote_list();
                check_sorted(l, mode, direction);
            }
        draw(l);
    }
    clear_dir_table();
    return 0;
}
