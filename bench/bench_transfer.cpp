// One download or one upload through the client's own operations, headless:
// a named login driven through the engine (USER / PASS from the session
// fields), the remote (or local) listing read as the panels read it, the
// cursor put on the file, and the panel command that the download / upload
// key runs (download_current / upload_current: the transfer statistics,
// download_file / upload_file, the status screen that the engine asks for
// through the hooks, the keyboard monitor and its redraws on the cell
// screen).  bench/bench_transfer.sh runs it beside curl, lftp and the limit.
//
// Usage: bench_transfer PORT USER PASSWORD passive|active down|up NAME DIR [--no-screen] [--tls CAFILE]
//   down   fetches NAME from the login directory into DIR (NAME must not exist there)
//   up     sends DIR/NAME to the login directory under the same name
//   --no-screen  leaves the status screen and the redraw handler out (to
//                measure what they cost; not what the client does)
//   --tls CAFILE ftp-tls = required with tls-ca-file = CAFILE: the login,
//                the listing and the transfer over TLS
// Prints one line: "WALL CPU BYTES" (seconds of the command, user + system
// CPU seconds of the whole process during it, bytes the data thread moved).
// Exit status 0 when the command reported success.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/ftp/data.h"
#include "client/ftp/remote_list.h"
#include "client/records/dirlist.h"
#include "client/base/ui_hooks.h"
#include "client/fileops/file_ops.h"
#include "client/ftp/session.h"
#include "client/screens/client_hooks.h"
#include "client/screens/screens.h"
#include "platform/keyboard.h"
#include "platform/vio.h"
#include "settings/settings.h"
#include "bench/bench_client.h"

namespace {

// Puts the list's cursor on the entry called name.  False when it is not listed.
bool point_at(DirList* list, const char* name)
{
    for (int32_t i = 0; list && i < list->count; i++)
        if (std::strcmp(list->entries[i].name, name) == 0) {
            list->cursor = i;
            return true;
        }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    FtpSession& s = panel_session();
    if (argc < 8) {
        std::fprintf(stderr, "usage: bench_transfer PORT USER PASSWORD passive|active down|up NAME DIR [--no-screen]"
                             " [--tls CAFILE]\n");
        return 2;
    }
    int port = std::atoi(argv[1]);
    bool passive = std::strcmp(argv[4], "active") != 0;
    bool down = std::strcmp(argv[5], "up") != 0;
    const char* name = argv[6];
    bool no_screen = false;
    const char* tls_ca = nullptr;
    for (int i = 8; i < argc; i++) {
        if (std::strcmp(argv[i], "--no-screen") == 0)
            no_screen = true;
        else if (std::strcmp(argv[i], "--tls") == 0 && i + 1 < argc)
            tls_ca = argv[++i];
    }

    if (chdir(argv[7]) != 0) {
        std::perror(argv[7]);
        return 1;
    }
    // The headless client: cell screen without a terminal, default settings,
    // scripted (empty) keyboard, the screens' hooks as start-up installs them.
    bench_client_settings(passive);
    settings.log_transfers = 0;
    if (tls_ca) {
        settings.ftp_tls = FTP_TLS_REQUIRED;
        bench_copy_field(settings.tls_ca_file, sizeof settings.tls_ca_file, tls_ca);
    }
    // QARV_BENCH_DEBUG=1 writes the client's debug log into DIR.
    bench_client_start();
    if (!bench_login("bench_transfer", s, port, argv[2], argv[3], "", passive))
        return 1;

    if (down) {
        if (build_remote_filelist(s, READ_REFRESH) != 0 || !point_at(current_remote_list(), name)) {
            std::fprintf(stderr, "bench_transfer: %s is not in the remote listing\n", name);
            return 1;
        }
        ScreenMode = SCREEN_REMOTE;
    } else {
        build_local_filelist(nullptr);
        if (!point_at(&local_list, name)) {
            std::fprintf(stderr, "bench_transfer: %s is not in %s\n", name, argv[7]);
            return 1;
        }
        ScreenMode = SCREEN_LOCAL;
    }
    if (no_screen) {
        ui_hooks.screens.transfer_screen = nullptr;
        screen_redraw_handler = nullptr;
    }

    double c0 = bench_cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    int rc = down ? download_current() : upload_current();
    auto t1 = std::chrono::steady_clock::now();
    double c1 = bench_cpu_seconds();
    std::printf("%.3f %.3f %llu\n", std::chrono::duration<double>(t1 - t0).count(), c1 - c0,
                (unsigned long long)s.BytesMoved.load());
    std::fflush(stdout);
    Logoff(s);
    return rc == 0 ? 0 : 1;
}
