// The IBM OS/2 FTP server listing parser: fixed columns for size, the DIR
// marker, a numeric month-day-year date, the time and the name.  A listing
// whose month column ever exceeds 12 writes its dates day first, and day
// and month are then exchanged in every entry.
#include <cstring>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/base/ui_hooks.h"
#include "client/records/dirlist.h"
#include "client/parsers/listing_lines.h"
#include "client/parsers/parsers.h"
#include "platform/cp850.h"

namespace {

enum {
    COL_SIZE = 0, COL_SIZE_END = 17,
    COL_DIR = 29,
    COL_MONTH = 35, COL_DAY = 38, COL_YEAR = 41,
    COL_HOUR = 46, COL_MINUTE = 49,
    COL_NAME = 53,
};

// Number in columns first..last of the line; columns past its end are empty.
int64_t column_number(const char* line, std::size_t len, std::size_t first, std::size_t last)
{
    if (first >= len)
        return 0;
    std::size_t end = last + 1 < len ? last + 1 : len;
    return listing_number(line + first, end - first);
}

// Fills e and name from one listing line; false when the line gives no
// entry.
bool parse_line(const char* line, std::size_t len, FileEntry* e, ListingName* name)
{
    if (len <= 1 || (unsigned char)line[0] == 26)
        return false;

    bool dir = len >= COL_DIR + 3 && std::memcmp(line + COL_DIR, "DIR", 3) == 0;
    e->flags = dir ? ENTRY_DIR : ENTRY_FILE;
    std::memcpy(e->rights, "-rw-rw-rw-", 11);
    if (dir)
        e->rights[0] = 'd';

    int64_t size = column_number(line, len, COL_SIZE, COL_SIZE_END);
    e->size = size < 0 ? 0 : (uint64_t)size;
    e->month = (signed char)column_number(line, len, COL_MONTH, COL_MONTH + 1);
    e->day = (signed char)column_number(line, len, COL_DAY, COL_DAY + 1);
    // Two-digit years: 00-79 are 2000-2079, 80-99 are 1980-1999; columns
    // without digits leave the year at 0.
    int year = (int)column_number(line, len, COL_YEAR, COL_YEAR + 1);
    bool has_year = false;
    for (std::size_t i = COL_YEAR; i < len && i <= COL_YEAR + 1; i++)
        has_year = has_year || (line[i] >= '0' && line[i] <= '9');
    e->year = has_year && year >= 0 && year < 80 ? year + 100 : year;
    e->hour = (signed char)column_number(line, len, COL_HOUR, COL_HOUR + 1);
    e->minute = (signed char)column_number(line, len, COL_MINUTE, COL_MINUTE + 1);

    // The name is the rest of the line, trailing spaces included.
    std::size_t name_at = len > COL_NAME ? (std::size_t)COL_NAME : len;
    name->start = line + name_at;
    name->length = len - name_at;
    return true;
}

bool ibm_line(const char* line, std::size_t len, FileEntry* e, ListingName* name, void*)
{
    return parse_line(line, len, e, name);
}

bool digits_at(const char* line, std::size_t at)
{
    return line[at] >= '0' && line[at] <= '9' && line[at + 1] >= '0' && line[at + 1] <= '9';
}

}  // namespace

bool ibm_line_read(const char* line, std::size_t len)
{
    // Every column in its place: the date's and the time's separators and
    // digits, and a name after them.
    if (len <= COL_NAME || line[COL_MONTH + 2] != '-' || line[COL_DAY + 2] != '-' || line[COL_HOUR + 2] != ':')
        return false;
    if (!digits_at(line, COL_MONTH) || !digits_at(line, COL_DAY) || !digits_at(line, COL_YEAR) ||
        !digits_at(line, COL_HOUR) || !digits_at(line, COL_MINUTE))
        return false;
    // The size is right-aligned in its columns: blanks, then digits.
    std::size_t i = COL_SIZE;
    while (i <= COL_SIZE_END && line[i] == ' ')
        i++;
    if (i > COL_SIZE_END)
        return false;
    while (i <= COL_SIZE_END && line[i] >= '0' && line[i] <= '9')
        i++;
    return i == COL_SIZE_END + 1;
}

void parse_ibm_listing(const char* text, std::size_t len, int dir_no, const char* path)
{
    ui_status("   Tolkar IBM OS/2 FTPD katalog listning...   "_cp);
    DirList* list = parse_listing(text, len, dir_no, path, 3, "ibm", ibm_line, nullptr);

    // One month above 12 shows the listing writes day first.
    bool day_first = false;
    for (int i = 0; i < list->count && !day_first; i++)
        day_first = list->entries[i].month > 12;
    if (day_first) {
        for (int i = 0; i < list->count; i++) {
            signed char d = list->entries[i].day;
            list->entries[i].day = list->entries[i].month;
            list->entries[i].month = d;
        }
    }
    debug_log("[ibm parser finished]\n");
}
