// The MLSD listing parser: lines of "fact=value;" facts, one space, then
// the name, byte for byte (it may hold spaces, ';' and '=': only the first
// space of the line ends the facts).  Facts read, in any letter case:
// "type" (file, dir, a link as OS.unix=slink[:target] or OS.unix=symlink;
// cdir and pdir give no entry, other types show as files), "size" (and
// "sizd", the size of a folder), "modify" (YYYYMMDDHHMMSS[.sss] in UTC,
// shown in local time), "UNIX.mode" (the rights), "perm" (the rights when
// the mode is not given: what the server lets this user do, shown as the
// owner's letters), and the owner and group facts.  "unique" and the rest
// are skipped: an entry has no room for them.
//
// The display line is made in the columns of an "ls -l" line, so that the
// panel shows an MLSD listing as it shows a UNIX one.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/ui_hooks.h"
#include "client/records/dirlist.h"
#include "client/parsers/listing_lines.h"
#include "client/parsers/parsers.h"
#include "platform/cp850.h"

namespace {

struct Text {
    const char* start = nullptr;
    std::size_t length = 0;
};

// What the facts of one line say.
struct Facts {
    bool typed = false;     // a type fact was given
    bool parent = false;    // cdir or pdir: the listed folder itself, or its parent
    uint32_t kind = ENTRY_FILE;
    Text target;            // a link's target, when its type names it
    bool has_size = false, has_sizd = false;
    uint64_t size = 0, sizd = 0;
    bool has_mode = false;
    unsigned mode = 0;
    Text perm;
    Text owner, group;
    int owner_rank = 0, group_rank = 0;  // which owner or group fact was taken (higher wins)
    bool dated = false;
    std::tm local{};
};

bool text_is(const char* p, std::size_t len, const char* word)
{
    return len == std::strlen(word) && strncasecmp(p, word, len) == 0;
}

bool text_starts(const char* p, std::size_t len, const char* word)
{
    std::size_t n = std::strlen(word);
    return len >= n && strncasecmp(p, word, n) == 0;
}

void read_type(const char* v, std::size_t len, Facts* f)
{
    f->typed = true;
    if (text_is(v, len, "file")) {
        f->kind = ENTRY_FILE;
    } else if (text_is(v, len, "dir")) {
        f->kind = ENTRY_DIR;
    } else if (text_is(v, len, "cdir") || text_is(v, len, "pdir")) {
        f->parent = true;
    } else if (text_is(v, len, "OS.unix=symlink") || text_is(v, len, "OS.unix=slink")) {
        f->kind = ENTRY_LINK;
    } else if (text_starts(v, len, "OS.unix=slink:")) {
        f->kind = ENTRY_LINK;
        std::size_t skip = std::strlen("OS.unix=slink:");
        f->target = {v + skip, len - skip};
    } else {
        f->kind = ENTRY_FILE;  // a device, a socket, another system's kind
    }
}

// Reads n decimal digits at p; -1 when one is not a digit.
int digits(const char* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; i++) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// YYYYMMDDHHMMSS, then nothing or a fraction of a second.  A time that is
// not one leaves the entry undated.
void read_modify(const char* v, std::size_t len, Facts* f)
{
    if (len < 14)
        return;
    if (len > 14) {
        if (v[14] != '.' || len == 15)
            return;
        for (std::size_t i = 15; i < len; i++)
            if (v[i] < '0' || v[i] > '9')
                return;
    }
    int year = digits(v, 4), month = digits(v + 4, 2), day = digits(v + 6, 2);
    int hour = digits(v + 8, 2), minute = digits(v + 10, 2), second = digits(v + 12, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60)
        return;
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    std::time_t t = timegm(&utc);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return;
    int shown_year = local.tm_year + 1900;
    if (shown_year < LISTING_YEAR_MIN || shown_year > LISTING_YEAR_MAX)
        return;
    f->local = local;
    f->dated = true;
}

// Octal digits, which pyftpdlib writes as Python does ("0o644").
void read_mode(const char* v, std::size_t len, Facts* f)
{
    if (len > 2 && v[0] == '0' && (v[1] == 'o' || v[1] == 'O')) {
        v += 2;
        len -= 2;
    }
    if (len == 0)
        return;
    unsigned mode = 0;
    for (std::size_t i = 0; i < len; i++) {
        if (v[i] < '0' || v[i] > '7')
            return;
        mode = (mode << 3 | (unsigned)(v[i] - '0')) & 07777;
    }
    f->has_mode = true;
    f->mode = mode;
}

// The owner (or group) fact of the highest rank given: a name before a
// number.
void take_name(Text* slot, int* slot_rank, int rank, const char* v, std::size_t len)
{
    if (rank > *slot_rank && len > 0) {
        *slot = {v, len};
        *slot_rank = rank;
    }
}

void read_fact(const char* name, std::size_t name_len, const char* v, std::size_t len, Facts* f)
{
    if (text_is(name, name_len, "type"))
        read_type(v, len, f);
    else if (text_is(name, name_len, "size")) {
        f->has_size = true;
        f->size = listing_size(v, len);
    } else if (text_is(name, name_len, "sizd")) {
        f->has_sizd = true;
        f->sizd = listing_size(v, len);
    } else if (text_is(name, name_len, "modify"))
        read_modify(v, len, f);
    else if (text_is(name, name_len, "UNIX.mode"))
        read_mode(v, len, f);
    else if (text_is(name, name_len, "perm"))
        f->perm = {v, len};
    else if (text_is(name, name_len, "UNIX.ownername"))
        take_name(&f->owner, &f->owner_rank, 3, v, len);
    else if (text_is(name, name_len, "UNIX.owner"))
        take_name(&f->owner, &f->owner_rank, 2, v, len);
    else if (text_is(name, name_len, "UNIX.uid"))
        take_name(&f->owner, &f->owner_rank, 1, v, len);
    else if (text_is(name, name_len, "UNIX.groupname"))
        take_name(&f->group, &f->group_rank, 3, v, len);
    else if (text_is(name, name_len, "UNIX.group"))
        take_name(&f->group, &f->group_rank, 2, v, len);
    else if (text_is(name, name_len, "UNIX.gid"))
        take_name(&f->group, &f->group_rank, 1, v, len);
}

// Splits the line into its facts and its name.  False when the line is no
// fact line: no space, or facts that are not all "name=value;".
bool read_facts(const char* line, std::size_t len, Facts* f, ListingName* name)
{
    const char* space = (const char*)std::memchr(line, ' ', len);
    if (!space)
        return false;
    std::size_t facts_end = (std::size_t)(space - line);
    if (facts_end > 0 && line[facts_end - 1] != ';')
        return false;
    std::size_t pos = 0;
    while (pos < facts_end) {
        std::size_t end = pos;
        while (line[end] != ';')
            end++;
        const char* eq = (const char*)std::memchr(line + pos, '=', end - pos);
        if (!eq || eq == line + pos)
            return false;
        std::size_t name_len = (std::size_t)(eq - (line + pos));
        read_fact(line + pos, name_len, eq + 1, end - pos - name_len - 1, f);
        pos = end + 1;
    }
    name->start = space + 1;
    name->length = len - facts_end - 1;
    return true;
}

// The nine rights letters after the kind letter: from the mode when the
// server gave it; else the owner's letters from perm (r: may be fetched,
// w or a: may be written; l: a folder may be listed, c or m: written in,
// e: entered); else what EPLF entries get.
void make_rights(const Facts& f, char rights[11])
{
    rights[0] = f.kind == ENTRY_DIR ? 'd' : f.kind == ENTRY_LINK ? 'l' : '-';
    if (f.has_mode) {
        static const char letters[] = "rwxrwxrwx";
        for (int i = 0; i < 9; i++)
            rights[1 + i] = (f.mode & (0400u >> i)) ? letters[i] : '-';
    } else if (f.perm.start) {
        auto has = [&f](char c) {
            for (std::size_t i = 0; i < f.perm.length; i++)
                if ((f.perm.start[i] | 0x20) == c)
                    return true;
            return false;
        };
        std::memcpy(rights + 1, "---------", 9);
        if (f.kind == ENTRY_DIR) {
            rights[1] = has('l') ? 'r' : '-';
            rights[2] = has('c') || has('m') ? 'w' : '-';
            rights[3] = has('e') ? 'x' : '-';
        } else {
            rights[1] = has('r') ? 'r' : '-';
            rights[2] = has('w') || has('a') ? 'w' : '-';
        }
    } else {
        std::memcpy(rights + 1, "rw-rw-rw-", 9);
    }
    rights[10] = 0;
}

struct Today {
    int year, month;
};

const char* const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Size of the display line's buffer: the columns before the name, then
// the name and a link's target, each at most a listing line.
enum { SHOWN_SIZE = 128 + 2 * LISTING_LINE_SIZE };

// The display line of the entry in the columns of "ls -l": rights, links,
// owner, group, size, date (the time of day for the last six months, else
// the year), name and a link's target.  Returns its length.
std::size_t make_line(const FileEntry& e, const Facts& f, const ListingName& name, const Today& today,
                      char* out)
{
    char when[32];
    if (!f.dated) {
        std::snprintf(when, sizeof when, "--- -- -----");
    } else {
        long age = (12L * today.year + today.month) - (12L * (e.year + 1900) + e.month);
        if (age >= 0 && age <= 6)
            std::snprintf(when, sizeof when, "%s %2d %02d:%02d", month_names[e.month - 1], e.day, e.hour,
                          e.minute);
        else
            std::snprintf(when, sizeof when, "%s %2d %5d", month_names[e.month - 1], e.day, e.year + 1900);
    }
    // An owner or group not given shows as "-"; a long one is cut.
    Text owner = f.owner.start ? f.owner : Text{"-", 1};
    Text group = f.group.start ? f.group : Text{"-", 1};
    int n = std::snprintf(out, SHOWN_SIZE, "%s    1 %-8.*s %-8.*s %8llu %s %.*s", e.rights,
                          (int)(owner.length < 32 ? owner.length : 32), owner.start,
                          (int)(group.length < 32 ? group.length : 32), group.start, (unsigned long long)e.size,
                          when, (int)name.length, name.start);
    if (n < 0)
        return 0;
    std::size_t len = (std::size_t)n < SHOWN_SIZE ? (std::size_t)n : SHOWN_SIZE - 1;
    if (f.target.start && len + 4 + f.target.length < SHOWN_SIZE) {
        std::memcpy(out + len, " -> ", 4);
        std::memcpy(out + len + 4, f.target.start, f.target.length);
        len += 4 + f.target.length;
        out[len] = 0;
    }
    return len;
}

// Fills e, name and (when shown is not null) the display line from one
// listing line; false when the line gives no entry.
bool parse_line(const char* line, std::size_t len, const Today& today, FileEntry* e, ListingName* name,
                char* shown, std::size_t* shown_len)
{
    Facts f;
    if (!read_facts(line, len, &f, name) || f.parent)
        return false;
    e->flags = f.kind;
    if (f.has_size)
        e->size = f.size;
    else if (f.has_sizd && f.kind == ENTRY_DIR)
        e->size = f.sizd;
    if (f.dated) {
        e->year = f.local.tm_year;
        e->month = (signed char)(f.local.tm_mon + 1);
        e->day = (signed char)f.local.tm_mday;
        e->hour = (signed char)f.local.tm_hour;
        e->minute = (signed char)f.local.tm_min;
    }
    make_rights(f, e->rights);
    if (shown)
        *shown_len = make_line(*e, f, *name, today, shown);
    return true;
}

// What the MLSD lines are read with: today's date (for the display
// lines' columns) and the room of the display line being made.
struct MlsdLines {
    Today today;
    char shown[SHOWN_SIZE];
};

bool mlsd_entry(const char* line, std::size_t len, FileEntry* e, ListingName* name, void* ctx)
{
    MlsdLines* m = (MlsdLines*)ctx;
    std::size_t shown_len = 0;
    if (!parse_line(line, len, m->today, e, name, m->shown, &shown_len))
        return false;
    name->shown = m->shown;
    name->shown_len = shown_len;
    return true;
}

}  // namespace

bool mlsd_line_read(const char* line, std::size_t len)
{
    Facts f;
    ListingName name{nullptr, 0};
    return read_facts(line, len, &f, &name) && f.typed;
}

void parse_mlsd_listing(const char* text, std::size_t len, int dir_no, const char* path)
{
    ui_status("   Tolkar MLSD katalog listning...   "_cp);
    MlsdLines m;
    listing_today(&m.today.year, &m.today.month);
    parse_listing(text, len, dir_no, path, 1, "mlsd", mlsd_entry, &m);
    debug_log("[mlsd parser finished]\n");
}
