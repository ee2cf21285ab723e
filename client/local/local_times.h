// A listing entry's date and time as the times of a local file.
#pragma once
#include <ctime>

#include "client/records/dirlist.h"

// The entry's local date and time (year counted from 1900) as access and
// modification times.  False for an entry without a usable date.
bool entry_file_times(const FileEntry* e, struct timespec times[2]);

// Sets the open file's access and modification times to the entry's date
// and time.  An entry without a usable date leaves the file's own times.
void set_entry_times(int fd, const FileEntry* e);
