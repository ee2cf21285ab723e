// A batch of many files through the client's own operations, headless: a
// named login driven through the engine (USER / PASS, then CWD into the
// remote folder as a start directory), the listing read as the panel reads
// it, every file marked as the mark-all key marks them, and the panel
// command the transfer key runs (download_marked / upload_marked: the batch
// statistics, one download_file / upload_file per file with its status
// screen, transfer watch, file times and transfer log line), then what the
// key does after the batch (the local listing re-read after a download, the
// panel repaint).  bench/bench_many.sh runs it beside curl and lftp.
//
// Usage: bench_many PORT USER PASSWORD passive|active down|up REMOTE_DIR LOCAL_DIR LOG_FILE [--no-screen]
//   down   fetches every file of REMOTE_DIR into LOCAL_DIR
//   up     sends every file of LOCAL_DIR into REMOTE_DIR
//   LOG_FILE     the transfer log (one line per file); "-" for none
//   --no-screen  leaves the status screen and the redraw handler out (to
//                measure what they cost; not what the client does)
// Prints one line: "WALL CPU FILES" (seconds of the batch and the re-read
// after it, user + system CPU seconds of the whole process during it, the
// files the batch counted as done).  Exit status 0 when every file moved.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/fileops/file_ops.h"
#include "client/fileops/transfer_log.h"
#include "client/fileops/transfer_stats.h"
#include "client/ftp/data.h"
#include "client/base/ui_hooks.h"
#include "client/ftp/remote_list.h"
#include "client/ftp/session.h"
#include "client/records/dirlist.h"
#include "client/screens/client_hooks.h"
#include "client/screens/screens.h"
#include "platform/keyboard.h"
#include "platform/vio.h"
#include "settings/settings.h"
#include "bench/bench_client.h"

namespace {

int marked_files(const DirList* list)
{
    int n = 0;
    for (int32_t i = 0; list && i < list->count; i++)
        if (list->entries[i].flags & ENTRY_MARKED)
            n++;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 9) {
        std::fprintf(stderr, "usage: bench_many PORT USER PASSWORD passive|active down|up REMOTE_DIR LOCAL_DIR LOG_FILE"
                             " [--no-screen]\n");
        return 2;
    }
    int port = std::atoi(argv[1]);
    bool passive = std::strcmp(argv[4], "active") != 0;
    bool down = std::strcmp(argv[5], "up") != 0;
    bool no_screen = argc > 9 && std::strcmp(argv[9], "--no-screen") == 0;

    if (chdir(argv[7]) != 0) {
        std::perror(argv[7]);
        return 1;
    }
    // The headless client: cell screen without a terminal, default settings
    // (the transfer log on), no pause for a key after the batch, scripted
    // (empty) keyboard, the screens' hooks as start-up installs them.
    bench_client_settings(passive);
    settings.transfer_pause = 0;
    if (std::strcmp(argv[8], "-") == 0)
        settings.log_transfers = 0;
    else
        set_transfer_log_path(argv[8]);
    bench_client_start();

    FtpSession& s = panel_session();
    if (!bench_login("bench_many", s, port, argv[2], argv[3], argv[6], passive))
        return 1;

    DirList* list = nullptr;
    if (down) {
        if (build_remote_filelist(s, READ_REFRESH) != 0) {
            std::fprintf(stderr, "bench_many: no remote listing of %s\n", argv[6]);
            return 1;
        }
        list = current_remote_list();
        ScreenMode = SCREEN_REMOTE;
    } else {
        build_local_filelist(nullptr);
        list = &local_list;
        ScreenMode = SCREEN_LOCAL;
    }
    mark_select_all(list);
    int marked = marked_files(list);
    if (marked == 0) {
        std::fprintf(stderr, "bench_many: no files to move\n");
        return 1;
    }
    if (no_screen) {
        ui_hooks.screens.transfer_screen = nullptr;
        screen_redraw_handler = nullptr;
    }

    double c0 = bench_cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    int rc = down ? download_marked() : upload_marked();
    // What the transfer keys do once the batch has ended.
    if (down) {
        build_local_filelist(nullptr);
        ScreenMode = SCREEN_REMOTE;
    } else {
        ScreenMode = SCREEN_LOCAL;
    }
    refresh_screen(REFRESH_ALL);
    auto t1 = std::chrono::steady_clock::now();
    double c1 = bench_cpu_seconds();
    unsigned done = transfer_stats().FilesDone.load();
    std::printf("%.3f %.3f %u\n", std::chrono::duration<double>(t1 - t0).count(), c1 - c0, done);
    std::fflush(stdout);
    Logoff(s);
    return rc == 0 && (int)done == marked ? 0 : 1;
}
