// The engine's hook table (see engine_hooks.h): empty until start-up fills it.
#include "client/ftp/engine_hooks.h"

// The empty braces make each pointer null before any dynamic initialiser runs, so the null tests
// below hold from the start.
EngineHooks engine_hooks = {};

void engine_show_transfer_screen()
{
    if (engine_hooks.transfer_screen)
        engine_hooks.transfer_screen();
}

void engine_sort_remote()
{
    if (engine_hooks.sort_remote)
        engine_hooks.sort_remote();
}

void engine_offer_bookmark()
{
    if (engine_hooks.offer_bookmark)
        engine_hooks.offer_bookmark();
}

void engine_browse_text(char* text, int64_t length, const char* title)
{
    // Passes the caller's own buffer, uncopied; this wrapper never frees it.
    if (engine_hooks.browse_text)
        engine_hooks.browse_text(text, length, title);
}
