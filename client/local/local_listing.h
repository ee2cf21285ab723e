// Reading the current local folder into a directory list.
#pragma once
#include <ctime>

#include "client/records/dirlist.h"

// Reads the current folder into list: its path (the folder without its
// leading "/", empty at the root), and one entry with its display line for
// each directory entry, in the order the search returns them.  Only the
// first 10,240 entries the search returns are looked at; "." is left out,
// ".." too at the root, and so is a name longer than 63 bytes.  A link
// counts as what it leads to, a dangling link as a file.  Nothing is
// sorted; cursor and first_row are 0.  0, or the errno of a folder that
// cannot be read (the list is then empty).
int read_local_folder(DirList* list);

// The entry's date and time fields from the modification time t, in local
// time, the year counted from 1980 as local entries count it.
void set_local_entry_time(FileEntry* e, time_t t);
