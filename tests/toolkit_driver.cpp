// Drives the dialog toolkit on the real terminal for the end-to-end tests:
// shows a Yes/No box with Swedish letters and then, by its argument, ends
// normally, ends through a fatal error whose text holds "%", or waits for a
// signal.  Usage: toolkit_driver exit|fatal|wait [pid-file]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "client/ui/dialogs.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/vio.h"
#include "settings/settings.h"

int main(int argc, char** argv)
{
    if (argc < 2 || (strcmp(argv[1], "exit") != 0 && strcmp(argv[1], "fatal") != 0 && strcmp(argv[1], "wait") != 0)) {
        fprintf(stderr, "usage: toolkit_driver exit|fatal|wait [pid-file]\n");
        return 2;
    }
    if (argc > 2) {
        FILE* f = fopen(argv[2], "w");
        if (!f)
            return 2;
        fprintf(f, "%d\n", (int)getpid());
        fclose(f);
    }
    settings_defaults(&settings);
    kbd_set_binary();
    term_enter_fullscreen();
    int rows = 0, cols = 0;
    VioGetMode(&rows, &cols);
    vio_init(rows, cols, true);

    int yes = MessageBox(MB_YESNO, "%s", "Överföra fil(er) FRÅN värddator? åäö ÅÄÖ é"_cp);
    if (strcmp(argv[1], "fatal") == 0)
        FatalError("fel %d%% %s", 50, "%s%n");
    if (strcmp(argv[1], "wait") == 0) {
        StatusBox("%s", "Väntar på signal..."_cp);
        for (;;)
            pause();
    }
    term_restore();
    printf("answer %d\n", yes);
    return 0;
}
