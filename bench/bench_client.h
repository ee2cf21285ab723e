// What the benchmarks that drive the real engine headless share: CPU time,
// the headless client's set-up, and a named login on 127.0.0.1.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/ftp/session.h"
#include "client/fileops/backends.h"
#include "client/screens/client_hooks.h"
#include "platform/keyboard.h"
#include "platform/vio.h"
#include "settings/settings.h"

// User + system CPU seconds of this process so far.
inline double bench_cpu_seconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec / 1e6;
}

inline void bench_copy_field(char* field, std::size_t size, const char* text)
{
    std::snprintf(field, size, "%s", text);
}

// The headless client: a cell screen without a terminal, default settings
// without bells or the logoff question, the data mode given.  The caller
// sets what it changes beyond that, then calls bench_client_start.
inline void bench_client_settings(bool passive)
{
    vio_init(25, 80, false);
    settings_defaults(&settings);
    settings.save_bookmark_at_logoff = 0;
    settings.transfer_bell = 0;
    settings.login_bell = 0;
    settings.use_pasv_mode = passive;
}

// The control window store, the scripted (empty) keyboard, the debug log
// when QARV_BENCH_DEBUG=1 (in the current folder), and the panels' back
// ends and the screens' hooks as start-up installs them.
inline void bench_client_start()
{
    control_store_init();
    kbd_script_mode(true);
    if (const char* d = std::getenv("QARV_BENCH_DEBUG"); d && d[0] == '1') {
        settings.debug = 1;
        debug_log_open();
    }
    install_panel_backends();
    install_client_hooks();
}

// A named login on 127.0.0.1 with the session fields the password dialog
// would fill, then USER / PASS / SYST / TYPE through the engine.  False,
// with a message naming the program, when it failed.
inline bool bench_login(const char* program, FtpSession& s, int port, const char* user, const char* password,
                        const char* start_dir, bool passive)
{
    bench_copy_field(s.SessionHost, sizeof s.SessionHost, "127.0.0.1");
    bench_copy_field(s.SessionUser, sizeof s.SessionUser, user);
    bench_copy_field(s.SessionPassword, sizeof s.SessionPassword, password);
    s.SessionAccount[0] = 0;
    bench_copy_field(s.SessionStartDir, sizeof s.SessionStartDir, start_dir);
    if (Login(s, port) != 2) {
        std::fprintf(stderr, "%s: login failed\n", program);
        return false;
    }
    s.PasvMode = passive;
    return true;
}
