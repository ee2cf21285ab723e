// A listing entry's date and time as the times of a local file: the local
// time of the entry's fields, set as access and modification time (POSIX
// keeps no settable creation time).
#include "client/local/local_times.h"

#include <sys/stat.h>

#include "client/base/debug_log.h"

bool entry_file_times(const FileEntry* e, struct timespec times[2])
{
    if (e->month < 1 || e->month > 12 || e->day < 1 || e->day > 31 || e->year < 0 || e->year > 8099)
        return false;
    struct tm tm{};
    tm.tm_year = e->year; // years from 1900
    tm.tm_mon = e->month - 1;
    tm.tm_mday = e->day;
    tm.tm_hour = e->hour >= 0 && e->hour < 24 ? e->hour : 0;
    tm.tm_min = e->minute >= 0 && e->minute < 60 ? e->minute : 0;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == (time_t)-1)
        return false;
    times[0] = times[1] = timespec{t, 0};
    return true;
}

void set_entry_times(int fd, const FileEntry* e)
{
    struct stat st;
    int rc = fstat(fd, &st);
    debug_log("rc from fstat is %d\n", rc);
    if (rc != 0)
        return;
    struct timespec times[2];
    rc = entry_file_times(e, times) ? futimens(fd, times) : -1;
    debug_log("setting timestamp, rc=%d\n", rc);
}
