// The client frame's process-wide state and services: which screen is
// shown, the control window store, the debug log, the session reset and the
// redraw request.
#pragma once
#include <cstdarg>

enum ScreenModeValue { SCREEN_REMOTE = 0, SCREEN_CONTROL = 1, SCREEN_LOCAL = 2, SCREEN_TRANSFER = 3 };
extern int ScreenMode;

// Refresh mask bits for refresh_screen.
enum {
    REFRESH_PANEL = 2,
    REFRESH_CONTROL = 4,
    REFRESH_STATUS = 8,
    REFRESH_FRAME = 16,
    REFRESH_ALL = 0xFFFF,
};
// Redraws what the mask asks for on the shown screen (panels' code).
void refresh_screen(int mask);

// Control window store: lines packed in a 64 KB text area, at most 8,192.
enum { CONTROL_TEXT_SIZE = 65536, CONTROL_MAX_LINES = 8192 };
extern int line_count;
extern int first_shown; // -1: the window follows the newest lines
// Allocates the store (empty).  Called by init_screen; tests call it too.
void control_store_init();
// Line i (0 <= i < line_count), with its kind prefix.
const char* control_line(int i);
void add_control_line(const char* text);
void control_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Debug log "qarv.dbg.<pid>", written only when the setting debug is on.
void debug_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debug_log_open();
void debug_log_close();

// Time of day of the build (__TIME__ of one file), so the banner and the
// version box show the same.
extern const char qarv_build_time[];

void reset_session();
void normal_end();
void usage();
void init_screen();
void startup(int argc, char** argv);
void dispatch_key(int key);

// Program path as the settings loader uses it (/proc/self/exe).
int LoadSettings(const char* program_path);
int RunCompiler(const char* settings_path, const char* compiled_path);
