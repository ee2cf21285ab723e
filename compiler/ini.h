// Reading the settings text: loading it into its marked form and looking
// values up by section and key.  Nothing here prints or converts encodings;
// values are the file's bytes.
//
// The marked form: every line that carries text, its bytes followed by a
// zero byte; INI_MARK_SECTION in front of every line whose first character
// is '['; INI_MARK_END after the last line.  Comment lines, empty lines,
// carriage returns and other control bytes (except 7, 9 and 27) are dropped,
// so neither marker byte can occur inside a line.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    INI_MARK_SECTION = 1,
    INI_MARK_END = 26,
    INI_FIELD_MAX = 256,    // key or value work buffer: 255 characters + NUL
    INI_KEYNAME_MAX = 64,   // one key name of the keys section: 63 + NUL
};

// Settings texts above this size are refused rather than loaded; nothing
// legitimate comes near it.
inline constexpr std::size_t INI_MAX_FILE = 64u * 1024u * 1024u;

enum {
    INI_LOADED = 0,
    INI_EMPTY = 1,      // no buffer for a file of length 0
    INI_NO_OPEN = 2,    // cannot be opened (or read)
    INI_NO_LENGTH = 3,  // length cannot be determined (not a regular file)
    INI_TOO_LARGE = 4,  // larger than INI_MAX_FILE
};

// Loads the file at path into a buffer from Allocate (release it with
// DeAllocate).  Returns INI_LOADED with *text set (and *size its length,
// end marker included), otherwise one of the failure statuses with *text
// null.
int LoadIni(const char* path, char** text, std::size_t* size);

// Marked form of the bytes in, as LoadIni builds it from a file, written to
// out (room for at least ini_marked_bound(len) bytes).  Returns the length.
std::size_t ini_mark(const char* in, std::size_t len, char* out);
std::size_t ini_marked_bound(std::size_t len);

// Start of the body of the first section called name (ignoring case), or
// null when there is none.
const char* FindSection(const char* text, const char* name);

// Start of the line after the one at pos within the same section, or null.
const char* NextLine(const char* pos);

// n = 0: the key of a line; n >= 1: the n-th item of a value.  Returns 1
// with the field in out (cut to outsz - 1), or 0 with out empty.
int GetField(const char* text, int n, char* out, std::size_t outsz);

// The rest of the first line of section whose key is key (ignoring case),
// after its first '='.  Returns 1 and the text in out, or 0 and empty out.
int GetRaw(const char* text, const char* section, const char* key, char* out, std::size_t outsz);

// Start of the first line of section whose key is key (the line GetRaw
// reads), or null.
const char* FindKeyLine(const char* text, const char* section, const char* key);

// The number (from 1) of the line of the file at path that the line at
// line of its marked form text came from; 0 when it cannot be told (the
// file cannot be read, or changed since).
long ini_file_line(const char* path, const char* text, const char* line);

// GetRaw, then GetField(rest, n); 1 only if both find something.
int GetString(const char* text, const char* section, const char* key, int n, char* out,
              std::size_t outsz);

// Value conversions; each returns dflt when the key is absent or its value
// unusable.  Flag: yes/on/1 or no/off/0 in any case.  Integer: optional sign
// and digits after blanks, 0 counts as absent.  Colour: exactly two
// characters read as hexadecimal up to the first non-hex character.
int32_t GetBool(const char* text, const char* section, const char* key, int32_t dflt);
int32_t GetInt(const char* text, const char* section, const char* key, int32_t dflt);
unsigned char GetColour(const char* text, const char* section, const char* key, unsigned char dflt);
