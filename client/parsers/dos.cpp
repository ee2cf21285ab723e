// The DOS-style listing parser of Windows servers (IIS's default style and
// others like it): a month-day-year date with a two- or four-digit year, a
// 12-hour (AM/PM) or 24-hour time, then "<DIR>" or the size (with or
// without thousands separators), then the name.
#include <cstring>

#include "client/base/debug_log.h"
#include "client/base/ui_hooks.h"
#include "client/records/dirlist.h"
#include "client/parsers/listing_lines.h"
#include "client/parsers/parsers.h"
#include "platform/cp850.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads one to four digits at *pos; -1 when there is none.
int read_digits(const char* line, std::size_t len, std::size_t* pos, int* count)
{
    int value = 0;
    int n = 0;
    while (*pos < len && n < 4 && is_digit(line[*pos])) {
        value = value * 10 + (line[*pos] - '0');
        (*pos)++;
        n++;
    }
    *count = n;
    return n ? value : -1;
}

void skip_spaces(const char* line, std::size_t len, std::size_t* pos)
{
    while (*pos < len && line[*pos] == ' ')
        (*pos)++;
}

// "mm-dd-yy" or "mm-dd-yyyy" (also with '/' or '.'): month, day and the
// year counted from 1900.  Two-digit years 00-79 are 2000-2079.
bool read_date(const char* line, std::size_t len, std::size_t* pos, FileEntry* e)
{
    int digits = 0;
    int month = read_digits(line, len, pos, &digits);
    if (digits < 1 || digits > 2 || *pos >= len)
        return false;
    char sep = line[*pos];
    if (sep != '-' && sep != '/' && sep != '.')
        return false;
    (*pos)++;
    int day = read_digits(line, len, pos, &digits);
    if (digits < 1 || digits > 2 || *pos >= len || line[*pos] != sep)
        return false;
    (*pos)++;
    int year = read_digits(line, len, pos, &digits);
    if (digits != 2 && digits != 4)
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    if (digits == 2)
        year += year < 80 ? 2000 : 1900;
    e->month = (signed char)month;
    e->day = (signed char)day;
    e->year = year - 1900;
    return true;
}

// "hh:mm" with an optional "AM"/"PM" (directly after it or one space on).
bool read_time(const char* line, std::size_t len, std::size_t* pos, FileEntry* e)
{
    int digits = 0;
    int hour = read_digits(line, len, pos, &digits);
    if (digits < 1 || digits > 2 || *pos >= len || line[*pos] != ':')
        return false;
    (*pos)++;
    int minute = read_digits(line, len, pos, &digits);
    if (digits != 2 || minute > 59)
        return false;
    std::size_t at = *pos;
    if (at < len && line[at] == ' ' && at + 1 < len && (line[at + 1] == 'A' || line[at + 1] == 'P'))
        at++;
    if (at + 1 < len && (line[at] == 'A' || line[at] == 'P') && line[at + 1] == 'M') {
        if (hour < 1 || hour > 12)
            return false;
        hour %= 12;  // 12:xxAM is just after midnight, 12:xxPM just after noon
        if (line[at] == 'P')
            hour += 12;
        *pos = at + 2;
    } else if (hour > 23) {
        return false;
    }
    e->hour = (signed char)hour;
    e->minute = (signed char)minute;
    return true;
}

// A size of digits, perhaps in groups of three parted by ',' or '.'.
bool read_size(const char* line, std::size_t len, std::size_t* pos, uint64_t* size)
{
    std::size_t start = *pos;
    uint64_t value = 0;
    std::size_t group = 0;   // digits since the last separator
    bool grouped = false;
    while (*pos < len) {
        char c = line[*pos];
        if (is_digit(c)) {
            value = value * 10 + (uint64_t)(c - '0');
            group++;
        } else if ((c == ',' || c == '.') && group > 0 && (!grouped || group == 3) && *pos + 1 < len &&
                   is_digit(line[*pos + 1])) {
            grouped = true;
            group = 0;
        } else {
            break;
        }
        (*pos)++;
    }
    if (*pos == start || (grouped && group != 3))
        return false;
    *size = value;
    return true;
}

bool parse_line(const char* line, std::size_t len, FileEntry* e, ListingName* name)
{
    std::size_t pos = 0;
    if (!read_date(line, len, &pos, e))
        return false;
    if (pos >= len || line[pos] != ' ')
        return false;
    skip_spaces(line, len, &pos);
    if (!read_time(line, len, &pos, e))
        return false;
    if (pos >= len || line[pos] != ' ')
        return false;
    skip_spaces(line, len, &pos);
    bool dir = len - pos >= 5 && std::memcmp(line + pos, "<DIR>", 5) == 0;
    if (dir) {
        pos += 5;
    } else if (!read_size(line, len, &pos, &e->size)) {
        return false;
    }
    if (pos >= len || line[pos] != ' ')
        return false;
    skip_spaces(line, len, &pos);
    if (pos >= len)
        return false;
    e->flags = dir ? ENTRY_DIR : ENTRY_FILE;
    std::memcpy(e->rights, dir ? "drw-rw-rw-" : "-rw-rw-rw-", 11);
    name->start = line + pos;
    name->length = len - pos;
    return true;
}

bool dos_line(const char* line, std::size_t len, FileEntry* e, ListingName* name, void*)
{
    return parse_line(line, len, e, name);
}

}  // namespace

bool dos_line_read(const char* line, std::size_t len)
{
    FileEntry e{};
    ListingName name{nullptr, 0};
    return parse_line(line, len, &e, &name);
}

void parse_dos_listing(const char* text, std::size_t len, int dir_no, const char* path)
{
    ui_status("   Tolkar DOS katalog listning...   "_cp);
    parse_listing(text, len, dir_no, path, 1, "dos", dos_line, nullptr);
    debug_log("[dos parser finished]\n");
}
