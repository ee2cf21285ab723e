// The engine's calls up into the screens.  The protocol code sits below the
// screens and must not depend on them, yet a few of its steps have to show
// something; each such call is one entry here, filled at start-up (and by
// the tests' set-ups that want it) by install_client_hooks of the screens.
// An entry left empty does nothing, so the engine runs headless without any.
//
//   entry             filled with                 asked for by
//   redraw            refresh_screen (screens)    every exchange, logoff, the transfer watch
//                     (through redraw_screen of client/base/screen_state.h,
//                     which the control window store uses too)
//   transfer_screen   init_transfer_stats         transfers, Space during a transfer
//   sort_remote       sort_remote_list            a freshly read remote listing
//   offer_bookmark    append_bookmark             the question at logoff
//   browse_text       browse_buffer               a remote file viewed in memory
#pragma once
#include <cstdint>

struct EngineHooks {
    void (*transfer_screen)();
    void (*sort_remote)();
    void (*offer_bookmark)();
    void (*browse_text)(char* text, int64_t length, const char* title);
};
extern EngineHooks engine_hooks;

// Each runs its entry when it is filled.
void engine_show_transfer_screen();
void engine_sort_remote();
void engine_offer_bookmark();
void engine_browse_text(char* text, int64_t length, const char* title);
