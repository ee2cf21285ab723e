// The debug log "qarv.dbg.<pid>", written only when the setting debug is on.
#pragma once

void debug_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debug_log_open();
void debug_log_close();
