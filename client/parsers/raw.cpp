// The raw form of a listing that no parser reads: each line that is not
// blank is an entry of its own, named by the whole line, so that the panel
// still shows what the server sent.
#include "client/base/debug_log.h"
#include "client/records/dirlist.h"
#include "client/parsers/listing_lines.h"
#include "client/parsers/parsers.h"

namespace {

bool raw_line(const char* line, std::size_t len, FileEntry* e, ListingName* name, void*)
{
    std::size_t i = 0;
    while (i < len && line[i] == ' ')
        i++;
    if (i == len)
        return false;
    e->flags = ENTRY_FILE;
    name->start = line;
    name->length = len;
    return true;
}

}  // namespace

void parse_raw_listing(const char* text, std::size_t len, int dir_no, const char* path)
{
    parse_listing(text, len, dir_no, path, 1, "raw", raw_line, nullptr);
    debug_log("[raw listing stored]\n");
}
