// Drives the dialog toolkit on the real terminal for the end-to-end tests:
// shows a Yes/No box with Swedish letters on the full screen (cursor hidden,
// as the client runs it) and then, by its first argument:
//   exit              ends normally and prints the answer;
//   fatal             ends through a fatal error whose text holds "%";
//   wait [pid-file]   shows a status box and waits for a signal;
//   nomem             asks Allocate for more memory than there is;
//   viewer CMD FILE   hands the terminal to CMD (the text-viewer setting)
//                     for FILE, then shows the box again and ends normally;
//   overflow          (sanitizer builds only) writes past a heap block, so
//                     that AddressSanitizer ends the program;
//   undefined         (sanitizer builds only) overflows a signed int, so
//                     that UndefinedBehaviorSanitizer ends the program.
// Elsewhere the last two are refused with status 77 before the terminal is
// touched.
// A pid file named after "wait" gets the process id before anything is drawn.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "client/ui/dialogs.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/terminal.h"
#include "platform/vio.h"
#include "settings/settings.h"

#if defined(__SANITIZE_ADDRESS__)
#define DRIVER_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRIVER_HAS_ASAN 1
#endif
#endif

// Deliberate faults for the sanitizers to end the program with.  The sizes
// are volatile so that nothing is decided at compile time.
static void overflow_heap()
{
#ifdef DRIVER_HAS_ASAN
    volatile std::size_t size = 16;
    char* block = (char*)std::malloc(size);
    std::memset(block, 1, size + 1); // seen by AddressSanitizer's memset, not by UBSan's size checks
    volatile char kept = block[0];   // the block is used, so the writes stay
    (void)kept;
    std::free(block);
#endif
}

static int overflow_int()
{
    volatile int big = 2147483647;
    return big + 1; // only reached in a sanitizer build
}

static int usage()
{
    fprintf(stderr, "usage: toolkit_driver exit|fatal|nomem|overflow|undefined | wait [pid-file] | viewer COMMAND FILE\n");
    return 2;
}

static int ask()
{
    return MessageBox(MB_YESNO, "%s", "Överföra fil(er) FRÅN värddator? åäö ÅÄÖ é"_cp);
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const char* mode = argv[1];
    bool viewer = strcmp(mode, "viewer") == 0;
    if (strcmp(mode, "exit") != 0 && strcmp(mode, "fatal") != 0 && strcmp(mode, "wait") != 0 &&
        strcmp(mode, "nomem") != 0 && strcmp(mode, "overflow") != 0 && strcmp(mode, "undefined") != 0 && !viewer)
        return usage();
#ifndef DRIVER_HAS_ASAN
    if (strcmp(mode, "overflow") == 0 || strcmp(mode, "undefined") == 0) {
        fprintf(stderr, "overflow: not a sanitizer build\n");
        return 77;
    }
#endif
    if (viewer && argc != 4)
        return usage();
    if (strcmp(mode, "wait") == 0 && argc > 2) {
        FILE* f = fopen(argv[2], "w");
        if (!f)
            return 2;
        fprintf(f, "%d\n", (int)getpid());
        fclose(f);
    }
    settings_defaults(&settings);
    if (viewer)
        snprintf(settings.text_viewer, sizeof settings.text_viewer, "%s", argv[2]);
    kbd_set_binary();
    term_enter_fullscreen();
    int rows = 0, cols = 0;
    VioGetMode(&rows, &cols);
    vio_init(rows, cols, true);
    SetCursorVisible(0);

    int yes = ask();
    if (strcmp(mode, "fatal") == 0)
        FatalError("fel %d%% %s", 50, "%s%n");
    if (strcmp(mode, "wait") == 0) {
        StatusBox("%s", "Väntar på signal..."_cp);
        for (;;)
            pause();
    }
    if (strcmp(mode, "nomem") == 0) {
        void* block = Allocate((std::size_t)1 << 62);
        DeAllocate(block);
        return 3; // not reached: Allocate ends the program
    }
    if (strcmp(mode, "overflow") == 0) {
        overflow_heap();
        return 3; // not reached: the sanitizer ends the program
    }
    if (strcmp(mode, "undefined") == 0)
        return overflow_int() == 0 ? 3 : 4; // not reached either
    if (viewer) {
        RunExternalViewer(argv[3]);
        yes = ask();
    }
    term_restore();
    printf("answer %d\n", yes);
    return 0;
}
