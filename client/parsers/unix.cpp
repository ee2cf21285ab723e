// The UNIX listing parser: turns "ls -l" style lines (permissions, link
// count, owner, optional group, size, month, day, time or year, name) into
// the entries of one remote directory listing.  Fields are split at runs of
// spaces; the group column is recognised by a numeric fourth field.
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

struct Field {
    const char* start;
    std::size_t length;
};

// Reads the next space-separated field from pos; it must be followed by at
// least one space.  False when the line ends first.
bool next_field(const char* line, std::size_t len, std::size_t* pos, Field* f)
{
    std::size_t i = *pos;
    while (i < len && line[i] == ' ')
        i++;
    if (i >= len)
        return false;
    std::size_t start = i;
    while (i < len && line[i] != ' ')
        i++;
    if (i >= len)
        return false;
    f->start = line + start;
    f->length = i - start;
    *pos = i;
    return true;
}

// Month number from the English three-letter name, 0 when not recognised.
int month_from_name(const Field& f)
{
    char c1 = f.start[0];
    char c2 = f.length > 1 ? f.start[1] : 0;
    char c3 = f.length > 2 ? f.start[2] : 0;
    switch (c1) {
    case 'J':
        if (c2 == 'a')
            return 1;
        if (c2 == 'u' && c3 == 'n')
            return 6;
        if (c2 == 'u' && c3 == 'l')
            return 7;
        return 0;
    case 'F':
        return 2;
    case 'M':
        if (c3 == 'r')
            return 3;
        if (c3 == 'y')
            return 5;
        return 0;
    case 'A':
        if (c2 == 'p')
            return 4;
        if (c2 == 'u')
            return 8;
        return 0;
    case 'S':
        return 9;
    case 'O':
        return 10;
    case 'N':
        return 11;
    case 'D':
        return 12;
    default:
        return 0;
    }
}

// Length of the link's own name inside "name -> target": it ends at the
// byte before the first "->" found after the first byte (the space in
// front of the arrow), so "lib -> usr/lib" gives "lib" and "a->b" gives an
// empty name; the whole length when there is no arrow.
std::size_t link_name_length(const char* name, std::size_t len)
{
    for (std::size_t i = 1; i + 2 <= len; i++)
        if (name[i] == '-' && name[i + 1] == '>')
            return i - 1;
    return len;
}

// Fills e and name from one listing line; false when the line gives no
// entry.
bool parse_line(const char* line, std::size_t len, int this_year, int this_month, FileEntry* e, ListingName* name)
{
    if (len <= 1 || (unsigned char)line[0] == 26)
        return false;
    uint32_t kind;
    switch (line[0]) {
    case 'd': kind = ENTRY_DIR; break;
    case '-': kind = ENTRY_FILE; break;
    case 'l': kind = ENTRY_LINK; break;
    default: return false;
    }
    if (len < 10)
        return false;

    // GNU ls marks an access list or a security context with one byte
    // after the permissions ("-rw-r--r--+", "drwxr-xr-x."); macOS marks
    // extended attributes with "@".
    std::size_t pos = 10;
    if (len > 11 && (line[10] == '+' || line[10] == '.' || line[10] == '@') && line[11] == ' ')
        pos = 11;
    Field links, owner, third, fourth, month_field, day_field, when;
    if (!next_field(line, len, &pos, &links) || !next_field(line, len, &pos, &owner) ||
        !next_field(line, len, &pos, &third) || !next_field(line, len, &pos, &fourth))
        return false;
    Field size_field;
    if (fourth.start[0] >= '0' && fourth.start[0] <= '9') {
        size_field = fourth;  // owner, group, size
        if (!next_field(line, len, &pos, &month_field))
            return false;
    } else {
        size_field = third;   // owner, size (no group column)
        month_field = fourth;
    }
    if (!next_field(line, len, &pos, &day_field) || !next_field(line, len, &pos, &when))
        return false;
    while (pos < len && line[pos] == ' ')
        pos++;
    if (pos >= len)
        return false;

    std::memcpy(e->rights, line, 10);
    e->rights[10] = 0;
    e->flags = kind;
    e->size = listing_size(size_field.start, size_field.length);
    e->day = (signed char)listing_number(day_field.start, day_field.length);
    e->month = (signed char)month_from_name(month_field);

    const char* colon = (const char*)std::memchr(when.start, ':', when.length);
    if (colon) {
        // A time of day: the year is this year, or last year for a month
        // still to come.
        e->hour = (signed char)listing_number(when.start, (std::size_t)(colon - when.start));
        e->minute = (signed char)listing_number(colon + 1, when.length - (std::size_t)(colon - when.start) - 1);
        e->year = e->month > this_month ? this_year - 1901 : this_year - 1900;
    } else {
        int64_t year = listing_number(when.start, when.length);
        if (year >= LISTING_YEAR_MIN && year <= LISTING_YEAR_MAX) {
            e->year = (int)year - 1900;
        } else {
            // No date holds that year: the date is unknown.
            e->day = 0;
            e->month = 0;
            e->year = 0;
        }
        e->hour = 0;
        e->minute = 0;
    }

    // Only a symbolic link carries " -> target" after its name; the arrow
    // is looked for in the whole name, before the name is cut to its room.
    name->start = line + pos;
    name->length = len - pos;
    if (kind == ENTRY_LINK)
        name->length = link_name_length(name->start, name->length);
    return true;
}

struct Today {
    int year, month;
};

bool unix_line(const char* line, std::size_t len, FileEntry* e, ListingName* name, void* ctx)
{
    const Today* t = (const Today*)ctx;
    return parse_line(line, len, t->year, t->month, e, name);
}

}  // namespace

bool unix_line_read(const char* line, std::size_t len)
{
    FileEntry e{};
    ListingName name{nullptr, 0};
    if (!parse_line(line, len, 2000, 6, &e, &name))
        return false;
    // A complete line has a real date: a month name, a day, and a time of
    // day or a year.
    bool time_ok = e.hour >= 0 && e.hour <= 23 && e.minute >= 0 && e.minute <= 59;
    return e.month >= 1 && e.month <= 12 && e.day >= 1 && e.day <= 31 && time_ok;
}

void parse_unix_listing(const char* text, std::size_t len, int dir_no, const char* path)
{
    ui_status("   Tolkar UNIX katalog listning...   "_cp);
    debug_log("[new unix parser] entered, dir_no = %d\n", dir_no);
    Today today;
    listing_today(&today.year, &today.month);
    parse_listing(text, len, dir_no, path, 1, "unix", unix_line, &today);
    debug_log("[unix parser finished]\n");
}
