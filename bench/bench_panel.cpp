// Bytes written to the terminal per cursor move in the remote panel: a
// 1,000-entry listing in parsed mode on 80 x 25, Down pressed 500 times
// (the panel scrolls for most of them), each move flushed as a key wait
// would flush it.  Prints the average and the largest frame.
#include <cstdio>
#include <cstring>

#include "client/frame/frame.h"
#include "client/ftp/dirlist.h"
#include "client/ftp/session.h"
#include "client/screens/screens.h"
#include "platform/memory.h"
#include "platform/render.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

static unsigned long frame_bytes;

static bool count_sink(const char*, unsigned long len)
{
    frame_bytes += len;
    return true;
}

int main()
{
    settings_defaults(&settings);
    vio_init(25, 80, true);
    render_set_sink(count_sink);
    control_store_init();

    DirList* l = (DirList*)Allocate(sizeof(DirList));
    l->entries = (FileEntry*)Allocate(1001 * sizeof(FileEntry));
    for (int i = 0; i < 1000; i++) {
        FileEntry* e = &l->entries[i];
        e->number = i;
        std::snprintf(e->name, sizeof e->name, "file-%04d.txt", i);
        std::snprintf(e->rights, sizeof e->rights, "-rw-r--r--");
        std::snprintf(e->line, sizeof e->line, "-rw-r--r--   1 ftp ftp %8d Mar  5  1996 %s", i * 37, e->name);
        e->size = (uint64_t)i * 37;
        e->day = 5;
        e->month = 3;
        e->year = 96;
        e->flags = ENTRY_FILE;
        e->ext_offset = compute_ext_offset(e->name);
    }
    l->count = 1000;
    std::snprintf(l->path, sizeof l->path, "/pub");
    dir_table[0] = l;
    dir_count = 1;
    current_dir = 0;
    Connected = 1;
    std::snprintf(SessionHost, sizeof SessionHost, "127.0.0.1");
    ScreenMode = SCREEN_REMOTE;
    dir_mode = DIR_PARSED;

    refresh_screen(REFRESH_ALL);
    vio_flush();
    frame_bytes = 0;

    const int presses = 500;
    unsigned long total = 0, largest = 0;
    for (int i = 0; i < presses; i++) {
        frame_bytes = 0;
        remote_panel_key(KEY_DOWN);
        vio_flush();
        total += frame_bytes;
        if (frame_bytes > largest)
            largest = frame_bytes;
    }
    std::printf("remote panel, 1,000 entries, 80 x 25, Down x %d: %.1f bytes per key on average, "
                "%lu at most (goal: under 300)\n",
                presses, (double)total / presses, largest);
    clear_dir_table();
    return 0;
}
