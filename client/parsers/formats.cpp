// The table of listing formats and the choice among them: each format's
// test of a complete line is run on the listing's first lines, and the one
// that reads the most of them parses the listing.
#include <cstring>

#include "client/base/debug_log.h"
#include "client/parsers/listing_lines.h"
#include "client/parsers/parsers.h"

namespace {

struct Format {
    ListingFormat id;
    const char* name;
    bool (*reads)(const char* line, std::size_t len);
    void (*parse)(const char* text, std::size_t len, int dir_no, const char* path);
};

// In the order of the choice on a tie.  The IBM format comes last: its
// columns are the strictest test, and a server that names OS/2 gets it
// without a choice.
const Format formats[] = {
    {LISTING_UNIX, "UNIX", unix_line_read, parse_unix_listing},
    {LISTING_DOS, "DOS", dos_line_read, parse_dos_listing},
    {LISTING_EPLF, "EPLF", eplf_line_read, parse_eplf_listing},
    {LISTING_MLSD, "MLSD", mlsd_line_read, parse_mlsd_listing},
    {LISTING_IBM, "IBM OS/2", ibm_line_read, parse_ibm_listing},
};

// Blank lines and the "total N" line of ls say nothing about the format.
bool sample_line(const char* line, std::size_t len)
{
    std::size_t i = 0;
    while (i < len && line[i] == ' ')
        i++;
    if (i == len)
        return false;
    if (len - i >= 6 && std::memcmp(line + i, "total ", 6) == 0) {
        std::size_t j = i + 6;
        while (j < len && line[j] == ' ')
            j++;
        bool digits = j < len;
        for (; j < len; j++)
            digits = digits && line[j] >= '0' && line[j] <= '9';
        if (digits)
            return false;
    }
    return true;
}

const Format* find_format(ListingFormat id)
{
    for (const Format& f : formats)
        if (f.id == id)
            return &f;
    return nullptr;
}

}  // namespace

bool listing_has_lines(const char* text, std::size_t len)
{
    ListingLines reader;
    listing_lines_begin(&reader, text, len);
    while (listing_lines_next(&reader))
        if (sample_line(reader.line, reader.length))
            return true;
    return false;
}

ListingFormat choose_listing_format(const char* text, std::size_t len)
{
    unsigned read[sizeof formats / sizeof formats[0]] = {};
    ListingLines reader;
    listing_lines_begin(&reader, text, len);
    unsigned sampled = 0;
    while (sampled < LISTING_SAMPLE_LINES && listing_lines_next(&reader)) {
        if (!sample_line(reader.line, reader.length))
            continue;
        sampled++;
        for (std::size_t i = 0; i < sizeof formats / sizeof formats[0]; i++)
            if (formats[i].reads(reader.line, reader.length))
                read[i]++;
    }
    ListingFormat best = LISTING_NONE;
    unsigned best_read = 0;
    for (std::size_t i = 0; i < sizeof formats / sizeof formats[0]; i++) {
        if (read[i] > best_read) {
            best = formats[i].id;
            best_read = read[i];
        }
    }
    debug_log("[listing format] %s reads %u of %u first lines\n", listing_format_name(best), best_read, sampled);
    return best;
}

void parse_listing_as(ListingFormat format, const char* text, std::size_t len, int dir_no, const char* path)
{
    const Format* f = find_format(format);
    if (f)
        f->parse(text, len, dir_no, path);
    else
        parse_raw_listing(text, len, dir_no, path);
}

const char* listing_format_name(ListingFormat format)
{
    const Format* f = find_format(format);
    return f ? f->name : "raw";
}
