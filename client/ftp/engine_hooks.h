// The engine's calls up into the screens, as the file operations still
// name them: the screen entries of the UI hook table (client/base/ui_hooks.h,
// whose screens group this is) under their older names.  Each function
// runs its entry when it is filled and does nothing otherwise.
//
//   entry             filled with                 asked for by
//   transfer_screen   init_transfer_stats         transfers, Space during a transfer
//   sort_remote       sort_remote_list            a freshly read remote listing
//   offer_bookmark    append_bookmark             the question at logoff
//   browse_text       browse_buffer               a remote file viewed in memory
#pragma once
#include <cstdint>

#include "client/base/ui_hooks.h"

using EngineHooks = UiScreenHooks;
inline UiScreenHooks& engine_hooks = ui_hooks.screens;

void engine_show_transfer_screen();
void engine_sort_remote();
void engine_offer_bookmark();
void engine_browse_text(char* text, int64_t length, const char* title);
