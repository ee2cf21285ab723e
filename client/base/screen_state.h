// The frame's screen state, shared by every layer above the settings: which
// full screen is shown (and so which key handler gets keys first), the
// redraw request with its mask bits, and the build time that the banner and
// the version box show.  The redraw itself belongs to the screens, which sit
// above everything that asks for it, so the request goes through a handler
// that start-up installs; with none installed a request does nothing.
#pragma once

enum ScreenModeValue { SCREEN_REMOTE = 0, SCREEN_CONTROL = 1, SCREEN_LOCAL = 2, SCREEN_TRANSFER = 3 };
extern int ScreenMode;

// Refresh mask bits for refresh_screen / redraw_screen.
enum {
    REFRESH_PANEL = 2,
    REFRESH_CONTROL = 4,
    REFRESH_STATUS = 8,
    REFRESH_FRAME = 16,
    REFRESH_ALL = 0xFFFF,
};

// Asks the shown screen to redraw what the mask names (refresh_screen of the
// screens once installed).
void redraw_screen(int mask);
// The installed redraw handler (nullptr: none); filled by install_client_hooks.
extern void (*screen_redraw_handler)(int mask);

// Time of day of the build (__TIME__ of one file), so the banner and the
// version box show the same.
extern const char qarv_build_time[];
