// How the panels write an entry's size in their size column: the number
// when it has at most nine digits, else cut to its leading digits with a
// unit (MB, GB, TB or PB: 10^6 bytes and up, rounded down), so that
// the columns after it stay in line however large the file.  Both panels
// follow the same rule.
#pragma once
#include <cstddef>
#include <cstdint>

enum { ENTRY_SIZE_DIGITS = 9 };  // the widest number shown as it is

// The size shown in a field of width columns (at least 9), right-aligned
// and padded with blanks; out has room for size bytes.  Numbers of at most
// nine digits are plain or, with grouped, with a comma between groups of
// three (the remote panel's style); larger ones "1073 MB" (four to six
// digits and the unit).
void entry_size_text(uint64_t n, int width, bool grouped, char* out, std::size_t size);
