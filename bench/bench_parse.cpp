// Times the UNIX listing parser and the remote sort on a 5,000-line
// listing (by name, then by time), best of several runs, and prints the
// milliseconds.  With --memory MB [dirs] it instead reads dirs directories
// (default 4) whose listings are MB megabytes of 25-byte lines, one after
// another as new directories, and prints the resident and peak memory after
// each.  Not a test: nothing is asserted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/app/startup.h"
#include "client/records/dirlist.h"
#include "client/parsers/parsers.h"
#include "client/screens/screens.h"
#include "platform/vio.h"
#include "settings/settings.h"

// Uses the steady clock, which does not jump when the system time is set; the result keeps
// fractions of a millisecond.
static double ms_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// VmRSS and VmHWM of this process in MiB, from /proc/self/status.
static void memory_now(double* rss, double* peak)
{
    *rss = *peak = 0;
    // Where this cannot be opened, both figures stay 0 and the benchmark goes on.
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        long kb = 0;
        // The kernel gives these values in kB, so 51200 becomes 50.0 MiB. Other lines match
        // neither pattern and are passed over.
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            *rss = kb / 1024.0;
        else if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            *peak = kb / 1024.0;
    }
    std::fclose(f);
}

static int memory_run(long megabytes, int dirs)
{
    // "-rw-r--r-- 1 u 1 J 1 1 a" and a line feed: 25 bytes, one entry.
    std::string text;
    std::size_t want = (std::size_t)megabytes << 20;
    // Reserved in one go, since a growing string would hold its old and new buffers at once and
    // raise the peak before any parsing.
    text.reserve(want + 32);
    // Adds whole lines only and never exceeds the wanted size: 50 MB is 52,428,800 bytes, which
    // gives 2,097,152 lines.
    for (unsigned i = 0; text.size() + 25 <= want; i++) {
        text += "-rw-r--r-- 1 u 1 J 1 1 ";
        text += (char)('a' + i % 26);
        text += '\n';
    }
    double rss, peak;
    // The baseline with just the text in memory. The same text serves every directory, so later
    // growth does not come from the input.
    memory_now(&rss, &peak);
    std::printf("bench_parse --memory: %zu bytes of 25-byte lines, %d directories\n", text.size(), dirs);
    std::printf("  listing text alone      rss %8.1f MiB  peak %8.1f MiB\n", rss, peak);
    for (int d = 0; d < dirs; d++) {
        char path[32];
        // A path of its own for each round makes it a new directory instead of a repeat of the
        // last one.
        std::snprintf(path, sizeof path, "/d%d", d);
        auto t0 = std::chrono::steady_clock::now();
        parse_unix_listing(text.data(), text.size(), -1, path);
        // Taken before memory_now, so reading /proc is not timed.
        double ms = ms_since(t0);
        memory_now(&rss, &peak);
        std::printf("  after directory %d       rss %8.1f MiB  peak %8.1f MiB  (%d entries, %.0f ms)\n", d + 1, rss,
                    peak, current_remote_list()->count, ms);
    }
    std::printf("  cache %.1f MiB of its bound %.1f MiB\n", dir_cache_memory() / 1048576.0,
                dir_cache_limit() / 1048576.0);
    clear_dir_table();
    return 0;
}

int main(int argc, char** argv)
{
    settings_defaults(&settings);
    vio_init(25, 80, false);
    control_store_init();
    // A fixed date keeps the results independent of the day the benchmark runs.
    set_listing_today(2026, 12);
    if (argc > 1 && std::strcmp(argv[1], "--memory") == 0)
        return memory_run(argc > 2 ? std::atol(argv[2]) : 50, argc > 3 ? std::atoi(argv[3]) : 4);

    // Without --memory, the first argument is the number of lines; text that is not a number gives
    // 0.
    int lines = argc > 1 ? std::atoi(argv[1]) : 5000;
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string text;
    for (int i = 0; i < lines; i++) {
        char line[160];
        // The product wraps at 32 bits. The multiplier is odd, so different i give different h:
        // names do not repeat, and they come in scattered order, which gives the sorts real work.
        unsigned h = (unsigned)i * 2654435761u;
        if (i % 3 == 0)
            std::snprintf(line, sizeof line, "-rw-r--r--    1 1000     1000     %10u %s %2u %02u:%02u file_%08x.%s\r\n",
                          h % 100000000u, months[h % 12], 1 + h % 28, h % 24, h % 60, h, (h & 1) ? "txt" : "tar.gz");
        else
            std::snprintf(line, sizeof line, "%crw-r--r--    1 ftp      ftp      %10u %s %2u  %4u name %08x.dat\r\n",
                          (h & 7) == 0 ? 'd' : '-', h % 100000000u, months[h % 12], 1 + h % 28, 1990 + h % 35, h);
        text += line;
    }

    double parse_best = 1e9, name_best = 1e9, time_best = 1e9;
    for (int run = 0; run < 7; run++) {
        // Each run parses into an empty table, so no run finds /bench there from the one before.
        clear_dir_table();
        auto t0 = std::chrono::steady_clock::now();
        parse_unix_listing(text.data(), text.size(), -1, "/bench");
        double parse_ms = ms_since(t0);
        remote_sort_mode = SORT_NAME;
        remote_direction = 1;
        t0 = std::chrono::steady_clock::now();
        sort_remote_list();
        double name_ms = ms_since(t0);
        // The list is now in name order, so the sort by time starts from the same arrangement in
        // every run.
        remote_sort_mode = SORT_TIME;
        t0 = std::chrono::steady_clock::now();
        sort_remote_list();
        double time_ms = ms_since(t0);
        // The three minima are kept apart and may come from different runs. Other load on the
        // machine only adds time, so the smallest value is the steadiest.
        parse_best = parse_ms < parse_best ? parse_ms : parse_best;
        name_best = name_ms < name_best ? name_ms : name_best;
        time_best = time_ms < time_best ? time_ms : time_best;
    }
    // The list left by the last run; with none, the entry count prints as 0.
    DirList* l = current_remote_list();
    std::printf("bench_parse: %d lines (%zu bytes), %d entries\n", lines, text.size(), l ? l->count : 0);
    std::printf("  parse        %8.3f ms\n", parse_best);
    std::printf("  sort by name %8.3f ms\n", name_best);
    std::printf("  sort by time %8.3f ms\n", time_best);
    clear_dir_table();
    return 0;
}
