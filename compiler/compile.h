// The settings compiler's run: defaults and values into a Settings record,
// the keys section into its KeyMap, the record into the compiled file, and
// the program around them with its messages and exit statuses.
#pragma once
#include <cstdint>

#include "settings/settings.h"

// Fills s with the defaults and every value found in the loaded text.
// Prints nothing.
void compile_read_settings(const char* text, Settings* s);

// An ftp-tls value that is none of off, auto and required leaves TLS off
// (the default), which the user must not miss: prints one message for it
// and returns true.  False (nothing printed) for a usable or absent value.
bool compile_report_tls_mode(const char* text);

// A use-mlsd word that is neither auto nor no, or a keepalive-seconds that
// is not a number of 0 to KEEPALIVE_SECONDS_MAX, keeps its default: prints
// one message for each and returns how many it printed.
int compile_report_values(const char* text);

// Applies the keys section to keymap (which holds the defaults).  Prints
// one message per unknown key name (control bytes shown as \xNN), with the
// number of its line when the settings text's path is given; returns the
// number of them.
int compile_apply_keys(const char* text, int32_t keymap[KEYMAP_SIZE], const char* path = nullptr);

// Writes header, record and checksum at the start of path without
// truncating it.  Returns 0, or -1 when the file cannot be opened or a
// write or the close fails (prints nothing).
int compile_write_file(const char* path, const Settings* s);

// The whole qarv-opt program; returns its exit status (0-3).
int qarv_opt_run(int argc, char** argv);
