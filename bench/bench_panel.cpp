// Bytes written to the terminal per cursor move in the remote panel: a
// 1,000-entry listing in parsed mode on 80 x 25, Down pressed 500 times
// (the panel scrolls for most of them) and then Up 500 times, each move
// flushed as a key wait would flush it.  Two listings: a uniform one (names
// differing in a few digits) and a realistic one (names, sizes, dates,
// times and kinds differing from entry to entry).  Prints the average and
// the largest frame per key.  Not a test: nothing is asserted.
#include <cstdio>
#include <cstring>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/app/startup.h"
#include "client/records/dirlist.h"
#include "client/ftp/session.h"
#include "client/screens/screens.h"
#include "platform/memory.h"
#include "platform/render.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

// Filled by count_sink and reset by run before each key, so after vio_flush it holds the size of
// that one frame.
static unsigned long frame_bytes;

// Stands in for the terminal: the bytes are counted and dropped, so no terminal speed or size
// enters the figures.
static bool count_sink(const char*, unsigned long len)
{
    frame_bytes += len;
    return true;
}

// A small fixed pseudo-random sequence, so every run draws the same listing.
static unsigned long seed = 20261222;
// Gives a number from 0 to n - 1; n must not be zero. The state carries over from call to call, so
// adding, removing or reordering a draw changes every entry after it.
static unsigned next_rand(unsigned n)
{
    seed = seed * 6364136223846793005UL + 1442695040888963407UL;
    // The unsigned product above wraps on overflow, as intended. The low bits of such a generator
    // repeat after short periods, so the result is taken from bit 33 upwards.
    return (unsigned)((seed >> 33) % n);
}

// No parser runs here, so the parsed fields are set by hand and must agree with the raw line.
// Entry 999, for example, is file-0999.txt with 36963 bytes in both.
static void fill_uniform(DirList* l, FileEntry* e, int i)
{
    char name[64], line[ENTRY_LINE_SIZE];
    std::snprintf(name, sizeof name, "file-%04d.txt", i);
    std::snprintf(e->rights, sizeof e->rights, "-rw-r--r--");
    std::snprintf(line, sizeof line, "-rw-r--r--   1 ftp ftp %8d Mar  5  1996 %s", i * 37, name);
    set_entry_name(l, e, name, std::strlen(name));
    set_entry_line(l, e, line, std::strlen(line));
    e->size = (uint64_t)i * 37;
    e->day = 5;
    e->month = 3;
    // Years count from 1900, so 96 matches the 1996 in the line.
    e->year = 96;
    e->flags = ENTRY_FILE;
}

// The index is ignored: an entry depends on the generator's state alone. As in fill_uniform,
// fields and raw line are built from the same values.
static void fill_realistic(DirList* l, FileEntry* e, int)
{
    char name[64], line[ENTRY_LINE_SIZE];
    static const char* words[] = {"linux",   "kernel", "readme", "gnu",    "emacs", "xfree86", "patch",
                                  "docs",    "howto",  "ls-lR",  "mirror", "perl",  "tex",     "games",
                                  "netbsd",  "util",   "src",    "contrib", "incoming", "index"};
    static const char* exts[] = {".tar.gz", ".zip", ".txt", ".lzh", "", ".Z", ".diff", ".html", ".c", ".arj"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    bool dir = next_rand(6) == 0;
    const char* a = words[next_rand(20)];
    const char* b = words[next_rand(20)];
    // Directories get two words and no extension. About a third of the files look like perl42.zip,
    // the rest like gnu_docs-3.17.tar.gz, so name lengths vary from row to row.
    if (dir)
        std::snprintf(name, sizeof name, "%s-%s", a, b);
    else if (next_rand(3) == 0)
        std::snprintf(name, sizeof name, "%s%u%s", a, next_rand(100), exts[next_rand(10)]);
    else
        std::snprintf(name, sizeof name, "%s_%s-%u.%u%s", a, b, next_rand(10), next_rand(30),
                      exts[next_rand(10)]);
    std::snprintf(e->rights, sizeof e->rights, "%s", dir ? "drwxr-xr-x" : next_rand(4) ? "-rw-r--r--" : "-rwxr-xr-x");
    // Directories take multiples of 512 up to 4096. One file in five may reach eight digits, the
    // others stay below 200,000, so the size column changes width.
    unsigned long size = dir ? 512 * (1 + next_rand(8)) : next_rand(5) == 0 ? next_rand(100000000) : next_rand(200000);
    // Days stop at 28, which is valid in every month; years run from 1990 to 1996.
    int month = (int)next_rand(12) + 1, day = (int)next_rand(28) + 1, year = 1990 + (int)next_rand(7);
    bool recent = next_rand(3) == 0;
    int hour = (int)next_rand(24), minute = (int)next_rand(60);
    char when[16];
    // The two date forms of ls: a time for recent entries, a year for older ones. Both come to 12
    // characters, so the names still start in one column.
    if (recent)
        std::snprintf(when, sizeof when, "%s %2d %02d:%02d", months[month - 1], day, hour, minute);
    else
        std::snprintf(when, sizeof when, "%s %2d  %d", months[month - 1], day, year);
    std::snprintf(line, sizeof line, "%s %3u ftp ftp %9lu %s %s", e->rights, 1 + next_rand(9), size, when,
                  name);
    set_entry_name(l, e, name, std::strlen(name));
    set_entry_line(l, e, line, std::strlen(line));
    e->size = size;
    e->day = (signed char)day;
    e->month = (signed char)month;
    // A recent line shows no year, so 96 is filled in. Otherwise 1994 becomes 94, and hour and
    // minute are set to -1 because the line gives no time.
    e->year = recent ? 96 : year - 1900;
    e->hour = (signed char)(recent ? hour : -1);
    e->minute = (signed char)(recent ? minute : -1);
    e->flags = dir ? ENTRY_DIR : ENTRY_FILE;
}

// Runs the presses on a fresh 1,000-entry listing; prints one line.
static void run(const char* label, void (*fill)(DirList*, FileEntry*, int), bool dump)
{
    FtpSession& s = panel_session();
    vio_init(25, 80, true);
    // Set before the first draw, so the output is counted from the start.
    render_set_sink(count_sink);
    DirList* l = (DirList*)Allocate(sizeof(DirList));
    dir_list_reset(l, 1001);
    for (int i = 0; i < 1000; i++) {
        FileEntry* e = &l->entries[i];
        e->number = i;
        fill(l, e, i);
        // Needs the name, so it must follow fill.
        e->ext_offset = compute_ext_offset(e->name);
    }
    l->count = 1000;
    std::snprintf(l->path, sizeof l->path, "/pub");
    // Puts the list in place by hand as the sole directory and marks the session connected, so the
    // panel has a listing to show without any login or server.
    dir_table[0] = l;
    dir_count = 1;
    current_dir = 0;
    s.Connected = 1;
    std::snprintf(s.SessionHost, sizeof s.SessionHost, "127.0.0.1");
    ScreenMode = SCREEN_REMOTE;
    dir_mode = DIR_PARSED;

    // The first full draw is flushed here, outside the counted loop; otherwise the first Down
    // would be charged for the whole screen.
    refresh_screen(REFRESH_ALL);
    vio_flush();

    const int presses = 500;
    unsigned long down_total = 0, down_largest = 0, up_total = 0, up_largest = 0;
    // Pass 0 goes down, pass 1 comes back up from where it ended. With 1,000 entries, 500 presses
    // stay clear of the end of the list, where a key would move nothing and lower the average.
    for (int pass = 0; pass < 2; pass++) {
        unsigned long& total = pass ? up_total : down_total;
        unsigned long& largest = pass ? up_largest : down_largest;
        for (int i = 0; i < presses; i++) {
            frame_bytes = 0;
            remote_panel_key(pass ? KEY_UP : KEY_DOWN);
            // Flushed after every key, so changes from several keys cannot merge into one smaller
            // frame.
            vio_flush();
            total += frame_bytes;
            if (frame_bytes > largest)
                largest = frame_bytes;
        }
    }
    std::printf("%s: Down x %d %.1f bytes per key (%lu at most), then Up x %d %.1f (%lu at most)\n", label, presses,
                (double)down_total / presses, down_largest, presses, (double)up_total / presses, up_largest);
    // Shows the screen as it stands after the last Up, to check by eye what was drawn.
    if (dump) {
        char row[256];
        for (int r = 0; r < screen_rows; r++) {
            vio_row_text(r, row, sizeof row);
            std::printf("|%s|\n", row);
        }
    }
    // Empties the table, as the next run installs its own list in slot 0.
    clear_dir_table();
}

int main(int argc, char** argv)
{
    bool dump = argc > 1 && std::strcmp(argv[1], "-dump") == 0;
    settings_defaults(&settings);
    control_store_init();
    std::printf("remote panel, 1,000 entries, 80 x 25 (goal: under 300 bytes per key)\n");
    run("uniform names  ", fill_uniform, dump);
    run("varied listing ", fill_realistic, dump);
    return 0;
}
