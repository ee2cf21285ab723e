// The older names of the UI hook table's screen entries (see engine_hooks.h).
#include "client/ftp/engine_hooks.h"

void engine_show_transfer_screen()
{
    ui_transfer_screen();
}

void engine_sort_remote()
{
    ui_sort_remote();
}

void engine_offer_bookmark()
{
    ui_offer_bookmark();
}

void engine_browse_text(char* text, int64_t length, const char* title)
{
    ui_browse_text(text, length, title);
}
