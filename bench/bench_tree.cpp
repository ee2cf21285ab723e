// A tree download through the client's own operations, headless: a named
// login driven through the engine (the start directory the folder that
// holds the tree), the listing read as the panel reads it, the cursor on
// the tree's folder, and the panel command the transfer key runs for a
// folder (download_tree: the scan, the batch statistics, one copy per file
// with its status screen, transfer watch, file times and transfer log
// line, the folders made and walked), then the local listing re-read.
// bench/bench_tree.sh runs it beside lftp's mirror.
//
// Usage: bench_tree PORT USER PASSWORD passive|active REMOTE_DIR TREE LOCAL_DIR LOG_FILE
//   fetches the folder TREE of REMOTE_DIR into LOCAL_DIR; LOG_FILE is the
//   transfer log ("-" for none)
// Prints one line: "WALL CPU FILES" (seconds of the scan, the batch and the
// re-read, user + system CPU seconds of the process during them, the files
// the batch counted as done).  Exit status 0 when a file moved and none
// failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "bench/bench_client.h"
#include "client/base/screen_state.h"
#include "client/fileops/file_ops.h"
#include "client/fileops/transfer_log.h"
#include "client/fileops/transfer_stats.h"
#include "client/ftp/remote_list.h"
#include "client/records/dirlist.h"
#include "client/screens/screens.h"

int main(int argc, char** argv)
{
    if (argc < 9) {
        std::fprintf(stderr, "usage: bench_tree PORT USER PASSWORD passive|active REMOTE_DIR TREE LOCAL_DIR LOG_FILE\n");
        return 2;
    }
    int port = std::atoi(argv[1]);
    bool passive = std::strcmp(argv[4], "active") != 0;
    if (chdir(argv[7]) != 0) {
        std::perror(argv[7]);
        return 1;
    }
    bench_client_settings(passive);
    settings.transfer_pause = 0;
    if (std::strcmp(argv[8], "-") == 0)
        settings.log_transfers = 0;
    else
        set_transfer_log_path(argv[8]);
    bench_client_start();

    FtpSession& s = panel_session();
    if (!bench_login("bench_tree", s, port, argv[2], argv[3], argv[5], passive))
        return 1;
    if (build_remote_filelist(s, READ_REFRESH) != 0) {
        std::fprintf(stderr, "bench_tree: no remote listing of %s\n", argv[5]);
        return 1;
    }
    DirList* list = current_remote_list();
    list->cursor = -1;
    for (int32_t i = 0; i < list->count; i++)
        if (std::strcmp(list->entries[i].name, argv[6]) == 0)
            list->cursor = i;
    if (list->cursor < 0) {
        std::fprintf(stderr, "bench_tree: no folder %s in %s\n", argv[6], argv[5]);
        return 1;
    }
    ScreenMode = SCREEN_REMOTE;

    double c0 = bench_cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    int rc = download_tree();
    build_local_filelist(nullptr);
    ScreenMode = SCREEN_REMOTE;
    refresh_screen(REFRESH_ALL);
    auto t1 = std::chrono::steady_clock::now();
    double c1 = bench_cpu_seconds();
    unsigned done = transfer_stats().FilesDone.load();
    std::printf("%.3f %.3f %u\n", std::chrono::duration<double>(t1 - t0).count(), c1 - c0, done);
    std::fflush(stdout);
    Logoff(s);
    return rc == 0 && transfer_stats().FilesFailed == 0 ? 0 : 1;
}
