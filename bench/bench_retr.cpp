// RETR throughput of the engine: an anonymous login to a server on
// 127.0.0.1, then one RETR through the Receiver and the file sink, timed
// from the RETR command to the final reply.  Prints the seconds and MB/s.
// Usage: bench_retr PORT REMOTE-NAME LOCAL-PATH [active|passive]
// (bench/bench_retr.sh runs it beside curl on the same file.)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/app/startup.h"
#include "client/ftp/control.h"
#include "client/ftp/data.h"
#include "client/ftp/session.h"
#include "platform/keyboard.h"
#include "platform/vio.h"
#include "settings/settings.h"

int main(int argc, char** argv)
{
    FtpSession& s = panel_session();
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_retr PORT REMOTE-NAME LOCAL-PATH [active|passive]\n");
        return 2;
    }
    settings_defaults(&settings);
    settings.save_bookmark_at_logoff = 0;
    settings.use_pasv_mode = !(argc > 4 && std::strcmp(argv[4], "active") == 0);
    std::snprintf(settings.anonymous_password, sizeof settings.anonymous_password, "bench@example.org");
    vio_init(25, 80, false);
    control_store_init();
    kbd_script_mode(true);
    if (LoginAnonymous(s, "127.0.0.1", "", std::atoi(argv[1])) != 2) {
        std::fprintf(stderr, "bench_retr: login failed\n");
        return 1;
    }
    int fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(argv[3]);
        return 1;
    }
    TransferBlock block{};
    block.handler = file_sink;
    block.handle = fd;
    auto t0 = std::chrono::steady_clock::now();
    s.DataReadySem.reset();
    s.DataDoneSem.reset();
    int rc = -1;
    if (s.PasvMode) {
        if (SendPasv(s) == 2 && set_command(s, "RETR ", argv[2]) == 0 && WriteControlConnection(s) == 0) {
            data_thread_start(s, true, &block);
            rc = ReadControlConnection(s);
        }
    } else {
        data_thread_start(s, true, &block);
        s.DataReadySem.wait();
        if (SendPort(s) == 2 && set_command(s, "RETR ", argv[2]) == 0 && WriteControlConnection(s) == 0)
            rc = ReadControlConnection(s);
    }
    if (rc != 1) {
        data_thread_end(s);
        std::fprintf(stderr, "bench_retr: RETR refused\n");
        return 1;
    }
    s.DataDoneSem.wait();
    data_thread_join(s);
    rc = ReadControlConnection(s);
    auto t1 = std::chrono::steady_clock::now();
    close(fd);
    double secs = std::chrono::duration<double>(t1 - t0).count();
    std::printf("%.3f %.1f\n", secs, (double)s.BytesMoved.load() / secs / 1e6);
    Logoff(s);
    return rc == 2 && !block.write_error ? 0 : 1;
}
