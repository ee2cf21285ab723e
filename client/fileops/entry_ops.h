// The entry commands of both panels that change a name or a mode in place:
// renaming (or moving, with a '/' in the new name) the entry under the
// cursor, and setting the permissions of the marked entries.  Each works
// on the listing its back end shows, asks through the UI hook table and
// reports a refusal with the back end's words in a "[-]" comment; the
// caller reads the folder again afterwards.
#pragma once
#include <cstddef>

#include "client/vfs/vfs.h"

// What an entry command came to.
enum class EntryChange {
    untouched,  // nothing to do, Esc, an unchanged answer or a No
    failed,     // refused (or the session was lost); a comment says why
    done,
};

// Renames the entry under the cursor of side's listing to the name the
// user gives in a field that opens with the old one.  A new name with a
// '/' moves the entry (a name ending in '/' keeps its last part: "sub/"
// moves a.txt to sub/a.txt).  A new name the listing already shows is
// replaced only after a Yes.  done: stayed gets the entry's new name when
// it is still in the folder shown, "" when it moved elsewhere.
EntryChange rename_cursor_entry(Vfs& side, char* stayed, std::size_t size);

// The mode of a listing's permission letters ("-rw-r--r--" 0644,
// "-rwsr-x--T" 05750), or -1 when they are not ten such letters.
int mode_from_rights(const char* rights);
// The mode that 1 to 4 octal digits give, or -1 for any other text.
int parse_mode(const char* text);

// Asks for a mode in octal, filled from the first entry it is for (the
// back end's own mode where it knows one, else the listing's letters),
// and sets it on every marked entry, or on the cursor entry when none is
// marked.  A bad mode is refused with a comment and nothing is changed.
EntryChange set_entries_mode(Vfs& side);
