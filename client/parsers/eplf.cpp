// The EPLF listing parser: "+" and comma-separated facts, a tab, the name.
// Facts read: "/" (a folder), "r" (a file that can be fetched), "s" size,
// "m" modification time in seconds since 1970 (UTC, shown in local time),
// "up" the UNIX permission bits in octal; others ("i" and the rest) are
// skipped.
#include <cstring>
#include <ctime>

#include "client/base/debug_log.h"
#include "client/base/ui_hooks.h"
#include "client/records/dirlist.h"
#include "client/parsers/listing_lines.h"
#include "client/parsers/parsers.h"
#include "platform/cp850.h"

namespace {

// Permission bits as ls writes them, after the kind byte.
void rights_from_mode(unsigned mode, char* rights)
{
    static const char letters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; i++)
        rights[1 + i] = (mode & (0400u >> i)) ? letters[i] : '-';
    rights[10] = 0;
}

bool parse_line(const char* line, std::size_t len, FileEntry* e, ListingName* name)
{
    if (len < 3 || line[0] != '+')
        return false;
    const char* tab = (const char*)std::memchr(line, '\t', len);
    if (!tab || tab + 1 >= line + len)
        return false;
    std::size_t facts_end = (std::size_t)(tab - line);
    bool dir = false;
    bool has_mode = false;
    unsigned mode = 0;
    std::size_t pos = 1;
    while (pos < facts_end) {
        std::size_t end = pos;
        while (end < facts_end && line[end] != ',')
            end++;
        const char* f = line + pos;
        std::size_t flen = end - pos;
        if (flen >= 1 && f[0] == '/') {
            dir = true;
        } else if (flen >= 2 && f[0] == 's') {
            e->size = listing_size(f + 1, flen - 1);
        } else if (flen >= 2 && f[0] == 'm') {
            std::time_t t = (std::time_t)listing_number(f + 1, flen - 1);
            std::tm tm_local{};
            if (t >= 0 && localtime_r(&t, &tm_local)) {
                e->year = tm_local.tm_year;
                e->month = (signed char)(tm_local.tm_mon + 1);
                e->day = (signed char)tm_local.tm_mday;
                e->hour = (signed char)tm_local.tm_hour;
                e->minute = (signed char)tm_local.tm_min;
            }
        } else if (flen >= 3 && f[0] == 'u' && f[1] == 'p') {
            has_mode = true;
            mode = 0;
            for (std::size_t i = 2; i < flen && f[i] >= '0' && f[i] <= '7'; i++)
                mode = (mode << 3 | (unsigned)(f[i] - '0')) & 07777;
        }
        pos = end + 1;
    }
    e->flags = dir ? ENTRY_DIR : ENTRY_FILE;
    if (has_mode)
        rights_from_mode(mode, e->rights);
    else
        std::memcpy(e->rights, "-rw-rw-rw-", 11);
    e->rights[0] = dir ? 'd' : '-';
    name->start = tab + 1;
    name->length = (std::size_t)(line + len - (tab + 1));
    return true;
}

bool eplf_line(const char* line, std::size_t len, FileEntry* e, ListingName* name, void*)
{
    return parse_line(line, len, e, name);
}

}  // namespace

bool eplf_line_read(const char* line, std::size_t len)
{
    FileEntry e{};
    ListingName name{nullptr, 0};
    return parse_line(line, len, &e, &name);
}

void parse_eplf_listing(const char* text, std::size_t len, int dir_no, const char* path)
{
    ui_status("   Tolkar EPLF katalog listning...   "_cp);
    parse_listing(text, len, dir_no, path, 1, "eplf", eplf_line, nullptr);
    debug_log("[eplf parser finished]\n");
}
