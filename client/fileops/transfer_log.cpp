// The transfer log (see transfer_log.h).  Written on the main thread only.
#include "client/fileops/transfer_log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "client/ui/ui.h"
#include "settings/settings.h"

static char log_path[4096] = "";

void set_transfer_log_path(const char* path)
{
    std::snprintf(log_path, sizeof log_path, "%s", path ? path : "");
}

const char* log_timestamp()
{
    static char text[64];
    text[0] = 0;
    time_t now = time(nullptr);
    struct tm tm;
    if (now == (time_t)-1 || !localtime_r(&now, &tm))
        return text;
    std::snprintf(text, sizeof text, "%02u/%02u/%02u %02u:%02u", (unsigned)tm.tm_mday, (unsigned)tm.tm_mon + 1,
                  (unsigned)tm.tm_year, (unsigned)tm.tm_hour, (unsigned)tm.tm_min);
    return text;
}

void log_transfer(const char* format, ...)
{
    if (!settings.log_transfers)
        return;
    char name[sizeof settings.log_transfers_name + 1];
    const char* path = log_path;
    if (path[0] == 0) {
        std::snprintf(name, sizeof name, "%.*s", (int)sizeof settings.log_transfers_name,
                      settings.log_transfers_name);
        path = name;
    }
    if (path[0] == 0)
        return;
    FILE* f = OpenWithRetry(path, "a");
    if (!f)
        return;
    std::fprintf(f, "%s ", log_timestamp());
    va_list ap;
    va_start(ap, format);
    std::vfprintf(f, format, ap);
    va_end(ap);
    std::fclose(f);
}
