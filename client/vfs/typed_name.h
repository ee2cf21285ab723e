// Names the user types, in the encoding of the back end that gets them.
//
// Entry fields hold CP850, the program's own character set.  A back end
// whose names are UTF-8 (Vfs::names_utf8) gets a typed name as UTF-8, any
// other the bytes as typed.  Names that came from a back end (its
// listing's names and path) go back to it byte for byte and never through
// here; a field that proposes such bytes holds their display copy
// (cp850::display_copy), and an answer left as proposed is those bytes.
#pragma once
#include <cstddef>

#include "client/vfs/vfs.h"

// Room typed_name needs for len typed bytes: a CP850 byte is at most three
// bytes of UTF-8.
constexpr std::size_t typed_name_room(std::size_t len)
{
    return 3 * len + 1;
}

// typed as vfs's names hold it, into out.  False, with out empty, when it
// does not fit in size.
bool typed_name(const Vfs& vfs, const char* typed, char* out, std::size_t size);

// The answer to a field that proposed original (bytes of vfs, shown as
// their display copy): original itself when the answer is that copy
// unchanged, else the answer as a typed name.  False, with out empty, when
// it does not fit in size.
bool answered_name(const Vfs& vfs, const char* answer, const char* original, char* out, std::size_t size);

// What a listing (its names and its path) says of its back end's names,
// for a back end that learns them so: *utf8 becomes true when those beyond
// ASCII are all valid UTF-8, false when one is not; a listing of ASCII
// alone (or none) leaves it as it was.
void learn_listing_names(const DirList* list, bool* utf8);
