// A remote file entry as a listing would give it, for tests that hand the
// transfer code an entry without parsing a listing.
#pragma once

#include <cstdint>

#include "client/records/dirlist.h"

// A file of size bytes dated 5 March 1996 (year from 1900), no time of day;
// the caller's name outlives the entry.
inline FileEntry remote_file(const char* name, uint64_t size)
{
    FileEntry e{};
    e.name = name;
    e.size = size;
    e.day = 5;
    e.month = 3;
    e.year = 96;
    e.flags = ENTRY_FILE;
    return e;
}
