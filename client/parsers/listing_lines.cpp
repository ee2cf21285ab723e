// Line splitting, decimal fields and today's date for the listing parsers.
#include "client/parsers/listing_lines.h"

#include <cstring>
#include <ctime>

#include "client/frame/control_store.h"
#include "client/frame/debug_log.h"
#include "client/frame/screen_state.h"
#include "client/ftp/dirlist.h"
#include "client/parsers/parsers.h"

static bool is_line_end(char c) { return c == '\r' || c == '\n'; }

void listing_lines_begin(ListingLines* r, const char* text)
{
    r->next = text;
    r->line[0] = 0;
    r->length = 0;
}

bool listing_lines_next(ListingLines* r)
{
    const char* p = r->next;
    if (!p || !*p)
        return false;
    const char* end = p;
    while (*end && !is_line_end(*end))
        end++;
    if (!*end) {
        r->next = end;  // the text ended inside the line
        return false;
    }
    std::size_t len = (std::size_t)(end - p);
    if (len > LISTING_LINE_SIZE - 1)
        len = LISTING_LINE_SIZE - 1;
    std::memcpy(r->line, p, len);
    r->line[len] = 0;
    r->length = len;
    while (is_line_end(*end))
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

DirList* parse_listing(const char* text, int dir_no, const char* path, unsigned root_len, const char* name,
                       ListingLineParser parse, void* ctx)
{
    unsigned lines = count_listing_lines(text);
    debug_log("[%s parser] lines found %u\n", name, lines);
    unsigned capacity = 0;
    DirList* list = prepare_dir_slot(dir_no, lines, &capacity);

    ListingLines reader;
    listing_lines_begin(&reader, text);
    while ((unsigned)list->count < lines && listing_lines_next(&reader)) {
        grow_dir_entries(list, lines, &capacity);
        FileEntry* e = &list->entries[list->count];
        std::memset(e, 0, sizeof *e);
        if (parse(reader.line, reader.length, e, ctx))
            finish_entry(list, e, path, root_len);
    }
    std::memset(&list->entries[list->count], 0, sizeof(FileEntry));
    list->cursor = 0;
    list->first_row = 0;
    return list;
}
