// The real dialogs in the UI hook table for the engine's own tests, which
// link no screens (and so no install_client_hooks): the questions and
// boxes of the engine are drawn on the cell screen and answered by the
// scripted keys, as in the whole client.
#pragma once

#include "client/base/ui_hooks.h"
#include "client/ui/dialogs.h"

inline void install_ui_dialogs()
{
    ui_hooks.ask = AskString;
    ui_hooks.choose = [](int options, const char* text, const char* answers) {
        return Choose(options, "%s", answers, text);
    };
    ui_hooks.message = [](int options, const char* text) { return MessageBox(options, "%s", text); };
    ui_hooks.status = [](const char* text) { StatusBox("%s", text); };
    ui_hooks.fatal = [](const char* text) { FatalError("%s", text); };
}
