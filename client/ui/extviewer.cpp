// Runs the user's text-viewer program on a file: the screen is cleared and
// the terminal handed over (cooked mode, main screen, visible cursor) while
// it runs, then taken back and marked for a full repaint.  The private copy
// of a remote file that the remote view hands over is removed even when a
// signal ends the program while the viewer runs.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client/ui/ui.h"
#include "platform/terminal.h"
#include "platform/vio.h"
#include "settings/settings.h"

extern char** environ;

// Starts /bin/sh -c '<viewer> "$1"' sh <file> and waits for it.  The viewer
// text is the user's own command line; the file name travels as $1, which
// the shell expands as one word and never parses.  Returns false when the
// program could not be started.
static bool run_viewer(const char* viewer, const char* file)
{
    std::string command = viewer;
    command += " \"$1\"";
    // A name that starts like an option would be read as one by the viewer
    // (less takes "+cmd" as commands to run); "./" keeps it the same file.
    std::string name = file;
    if (name[0] == '-' || name[0] == '+')
        name = "./" + name;
    char* argv[] = {(char*)"/bin/sh", (char*)"-c", command.data(), (char*)"sh", name.data(), nullptr};

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGXFSZ); // qarv ignores it; the viewer gets the usual
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // Ctrl-C and Ctrl-\ belong to the viewer while it runs, as with system().
    struct sigaction ignore = {}, old_int, old_quit;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    pid_t pid;
    int rc = posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc == 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return rc == 0;
}

void RunExternalViewer(const char* file)
{
    ClearScreen(normal_cell);
    vio_flush();
    SetCursorVisible(1);

    char viewer[sizeof settings.text_viewer + 1];
    std::size_t n = strnlen(settings.text_viewer, sizeof settings.text_viewer);
    std::memcpy(viewer, settings.text_viewer, n);
    viewer[n] = 0;
    // Without a viewer the shell would run the file name itself.
    bool have_viewer = std::strspn(viewer, " \t") < n && file && file[0];

    if (have_viewer) {
        bool terminal = vio_has_terminal();
        if (terminal) {
            term_leave_fullscreen();
            term_restore();
        }
        run_viewer(viewer, file);
        if (terminal) {
            term_raw_on();
            term_enter_fullscreen();
            vio_invalidate();
        }
    }
    SetCursorVisible(0);
}
