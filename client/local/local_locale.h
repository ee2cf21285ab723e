// The encoding of local file names: the locale's, as every other program
// on the system reads and writes them.
#pragma once

// Whether the locale of the environment (LC_ALL, LC_CTYPE, LANG, read now)
// has UTF-8 as its character set.  A locale that cannot be loaded counts
// as the C locale: not UTF-8.
bool locale_names_utf8();
