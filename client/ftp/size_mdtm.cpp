// The replies of SIZE and MDTM (see size_mdtm.h).
#include "client/ftp/size_mdtm.h"

#include <cstring>

// The text after "213 ", or nullptr when the line is no such reply.
static const char* after_213(const char* line)
{
    return std::strncmp(line, "213 ", 4) == 0 ? line + 4 : nullptr;
}

bool parse_size_reply(const char* line, uint64_t* size)
{
    const char* p = after_213(line);
    if (!p || *p < '0' || *p > '9')
        return false;
    uint64_t n = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        unsigned d = (unsigned)(*p - '0');
        if (n > (UINT64_MAX - d) / 10)
            return false;
        n = n * 10 + d;
    }
    // Only blanks may follow the number.
    while (*p == ' ')
        p++;
    if (*p)
        return false;
    *size = n;
    return true;
}

// The value of len digits at p, or -1 when one of them is no digit.
static int digits(const char* p, int len)
{
    int v = 0;
    for (int i = 0; i < len; i++) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

bool parse_mdtm_reply(const char* line, time_t* when)
{
    const char* p = after_213(line);
    if (!p || std::strlen(p) < 14)
        return false;
    int year = digits(p, 4), month = digits(p + 4, 2), day = digits(p + 6, 2);
    int hour = digits(p + 8, 2), minute = digits(p + 10, 2), second = digits(p + 12, 2);
    const char* rest = p + 14;
    if (*rest == '.')
        for (rest++; *rest >= '0' && *rest <= '9'; rest++) {
        }
    while (*rest == ' ')
        rest++;
    if (*rest || year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60)
        return false;
    struct tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    time_t t = timegm(&utc);
    if (t == (time_t)-1 || t <= 0)
        return false;
    *when = t;
    return true;
}

bool reply_unknown_command(const char* line)
{
    return std::strncmp(line, "500", 3) == 0 || std::strncmp(line, "502", 3) == 0;
}
