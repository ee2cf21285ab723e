// The transfer log: one line per completed download or upload.
#pragma once

// The log file's path as start-up resolved it (a relative log-transfers-name
// names a file beside qarv.ini); empty: log-transfers-name as written.
void set_transfer_log_path(const char* path);

// Appends the time stamp, a blank and the formatted line to the log when
// log-transfers is on, with control bytes written as \xNN.  A log that is
// not a regular file reached without a link loses the line after a "[-]"
// comment; one that cannot be opened loses it silently.
void log_transfer(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The local date and time as "dd/mm/yy hh:mm" with years since 1900 (so 2026
// shows as 126); empty when the time is not available.
const char* log_timestamp();
