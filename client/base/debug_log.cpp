// The per-process debug log "qarv.dbg.<pid>": English developer lines in the
// callers' own formats, appended and flushed after every call so the log is
// complete up to the last line even if the process dies.  Written only while
// the setting debug is on and the file is open.
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

#include "client/base/debug_log.h"
#include "settings/settings.h"

static FILE* debug_file = nullptr;

void debug_log_open()
{
    if (debug_file || !settings.debug)
        return;
    char name[64];
    std::snprintf(name, sizeof name, "qarv.dbg.%d", (int)getpid());
    debug_file = std::fopen(name, "a"); // a failure leaves logging off, silently
}

void debug_log_close()
{
    if (debug_file) {
        std::fclose(debug_file);
        debug_file = nullptr;
    }
}

void debug_log(const char* format, ...)
{
    if (!settings.debug || !debug_file)
        return;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(debug_file, format, ap);
    va_end(ap);
    std::fflush(debug_file);
}
