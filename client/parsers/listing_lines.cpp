// Line splitting, decimal fields, today's date and the storing of the
// parsed entries for the listing parsers.
#include "client/parsers/listing_lines.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/records/dirlist.h"
#include "client/parsers/parsers.h"
#include "platform/cp850.h"

static bool is_line_end(char c) { return c == '\r' || c == '\n'; }

void listing_lines_begin(ListingLines* r, const char* text, std::size_t len)
{
    r->next = text;
    r->end = text + len;
    r->line = text;
    r->length = 0;
    r->cut = false;
}

bool listing_lines_next(ListingLines* r)
{
    const char* p = r->next;
    if (!p || p >= r->end)
        return false;
    const char* end = p;
    while (end < r->end && !is_line_end(*end))
        end++;
    if (end >= r->end) {
        r->next = r->end;  // the text ended inside the line
        return false;
    }
    std::size_t len = (std::size_t)(end - p);
    r->cut = len > LISTING_LINE_SIZE - 1;
    if (r->cut)
        len = LISTING_LINE_SIZE - 1;
    r->line = p;
    r->length = len;
    while (end < r->end && is_line_end(*end))
        end++;
    r->next = end;
    return true;
}

int64_t listing_number(const char* s, std::size_t len)
{
    std::size_t i = 0;
    while (i < len && s[i] == ' ')
        i++;
    bool negative = false;
    if (i < len && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        i++;
    }
    int64_t value = 0;
    for (; i < len && s[i] >= '0' && s[i] <= '9'; i++) {
        if (value > (INT64_MAX - 9) / 10)
            value = INT64_MAX;  // saturate
        else
            value = value * 10 + (s[i] - '0');
    }
    return negative ? -value : value;
}

uint64_t listing_size(const char* s, std::size_t len)
{
    std::size_t i = 0;
    while (i < len && s[i] == ' ')
        i++;
    if (i < len && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-')
            return 0;
        i++;
    }
    uint64_t value = 0;  // unsigned arithmetic keeps the low 64 bits
    for (; i < len && s[i] >= '0' && s[i] <= '9'; i++)
        value = value * 10 + (uint64_t)(s[i] - '0');
    return value;
}

// The caller's list of parse_listing_into while it runs; nullptr the rest
// of the time.  Main thread.
static DirList* own_destination = nullptr;

DirList* listing_destination(int dir_no, unsigned entries, std::size_t text_bytes)
{
    if (!own_destination)
        return prepare_dir_slot(dir_no, entries, text_bytes);
    dir_list_reset(own_destination, (std::size_t)entries + 1, text_bytes);
    return own_destination;
}

void parse_listing_into(ListingFormat format, const char* text, std::size_t len, const char* path, DirList* out)
{
    own_destination = out;
    if (format == LISTING_MLSD)
        parse_mlsd_listing(text, len, -1, path);
    else
        parse_listing_as(format, text, len, -1, path);
    own_destination = nullptr;
    std::snprintf(out->path, sizeof out->path, "%s", path);
}

static int today_year = 0;
static int today_month = 0;

void set_listing_today(int year, int month)
{
    today_year = year;
    today_month = month;
}

void listing_today(int* year, int* month)
{
    if (today_year > 0) {
        *year = today_year;
        *month = today_month;
        return;
    }
    std::time_t now = std::time(nullptr);
    std::tm tm_now{};
    localtime_r(&now, &tm_now);
    *year = tm_now.tm_year + 1900;
    *month = tm_now.tm_mon + 1;
}

namespace {

// Where the text of one entry goes: the display line cut to its room, and
// the name (always whole), which shares the line's bytes when the line ends
// with it (the usual case) and is a copy of its own otherwise (a link's
// target follows it, or the line is cut).
struct EntryText {
    std::size_t line_keep;
    bool shared;
};

EntryText entry_text(const char* line, std::size_t len, const ListingName& name)
{
    EntryText t;
    t.line_keep = len < ENTRY_LINE_SIZE - 1 ? len : ENTRY_LINE_SIZE - 1;
    t.shared = t.line_keep == len && len >= name.length &&
               std::memcmp(line + len - name.length, name.start, name.length) == 0;
    return t;
}

// Whether the name is known whole and fits an entry: not longer than a name
// may be, and not ending where a line too long to read was cut.
bool name_whole(const ListingLines& reader, const ListingName& name)
{
    if (name.length > ENTRY_NAME_SIZE - 1)
        return false;
    return !(reader.cut && name.start + name.length == reader.line + reader.length);
}

struct Walk {
    const char* text;
    std::size_t len;
    unsigned lines;
    const char* path;
    unsigned root_len;
    ListingLineParser parse;
    void* ctx;
};

// One pass over the lines.  Without a list it only counts the entries, the
// bytes of text they need (so that the list can then be allocated at its
// size) and the entries left out for their names' length; with one it
// stores them.
unsigned walk_listing(const Walk& w, DirList* list, std::size_t* text_bytes, unsigned* too_long)
{
    ListingLines reader;
    listing_lines_begin(&reader, w.text, w.len);
    unsigned kept = 0;
    FileEntry scratch;
    while (kept < w.lines && listing_lines_next(&reader)) {
        if (list && list->count + 1 >= list->room)
            break;
        FileEntry* e = list ? &list->entries[list->count] : &scratch;
        *e = FileEntry{};
        ListingName name{nullptr, 0};
        if (!w.parse(reader.line, reader.length, e, &name, w.ctx) ||
            !entry_name_kept(name.start, name.length, w.path, w.root_len))
            continue;
        if (!name_whole(reader, name)) {
            if (too_long)
                (*too_long)++;
            continue;
        }
        const char* line = name.shown ? name.shown : reader.line;
        std::size_t line_len = name.shown ? name.shown_len : reader.length;
        EntryText t = entry_text(line, line_len, name);
        if (list) {
            e->line = dir_text_copy(list, line, t.line_keep);
            e->line_len = (uint8_t)t.line_keep;
            e->name = t.shared ? e->line + (line_len - name.length) : dir_text_copy(list, name.start, name.length);
            finish_entry(list, e);
        } else {
            *text_bytes += t.line_keep + 1 + (t.shared ? 0 : name.length + 1);
        }
        kept++;
    }
    return kept;
}

}  // namespace

DirList* parse_listing(const char* text, std::size_t len, int dir_no, const char* path, unsigned root_len,
                       const char* name, ListingLineParser parse, void* ctx)
{
    Walk w{text, len, count_listing_lines(text, len), path, root_len, parse, ctx};
    debug_log("[%s parser] lines found %u\n", name, w.lines);
    std::size_t text_bytes = 0;
    unsigned too_long = 0;
    unsigned entries = walk_listing(w, nullptr, &text_bytes, &too_long);
    if (too_long)
        control_message("[-]%u poster visas inte: namnet är längre än %d byte"_cp, too_long, ENTRY_NAME_SIZE - 1);
    DirList* list = listing_destination(dir_no, entries, text_bytes);
    walk_listing(w, list, nullptr, nullptr);
    list->entries[list->count] = FileEntry{};  // a line given up on leaves no trace
    list->cursor = 0;
    list->first_row = 0;
    return list;
}
