// Settings loading at start-up: finds qarv.ini (beside the program, then in
// the per-user folder, the current directory and along PATH), checks that
// qarv.bin beside it is present, current and intact, and reads the Settings
// record from it.  When the compiled file is not usable the settings
// compiler is run and the caller tries once more.  The client never parses
// qarv.ini itself.
//
// qarv.bin is only ever used when it is a plain file of its own: a symbolic
// or hard link there would let the compiler (often run as root) overwrite
// whatever it leads to, and a FIFO or device would block the start.  Such a
// qarv.bin ends the start with a message naming it; the client never
// replaces it, since the folder may not be the user's to change.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/app/startup.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "settings/settings.h"

// Paths of at most 259 characters, as the settings file names have always
// been held; a longer path is treated as not found.
enum { SETTINGS_PATH_SIZE = 260, COMMAND_SIZE = 512 };

// The qarv.ini found (empty until it is), for the messages about its values.
static char found_settings[SETTINGS_PATH_SIZE];

// A settings text the compiler can read: a FIFO or a device is passed over,
// since reading one would block or never end.
static bool readable(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, R_OK) == 0;
}

// True when something other than a plain file with one link lies at path.
// A missing file is fine (the compiler creates it); a path that cannot be
// looked at is left to the compiler, which then fails on its own.
static bool compiled_file_refused(const char* path)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return false;
    return !S_ISREG(st.st_mode) || st.st_nlink > 1;
}

// Ends the start (the full screen is not up yet) with a message naming the
// compiled file.  The name is shown in CP850 with control bytes as "?", so
// a strange folder name cannot steer the terminal.
[[noreturn]] static void refuse_compiled_file(const char* path)
{
    char name[SETTINGS_PATH_SIZE];
    std::size_t len = cp850::display_copy(path, std::strlen(path), name, sizeof name);
    for (std::size_t i = 0; i < len; i++)
        if ((unsigned char)name[i] < 0x20 || name[i] == 0x7F)
            name[i] = '?';
    char text[2 * SETTINGS_PATH_SIZE];
    std::snprintf(text, sizeof text,
                  "\r\n%s är en länk eller ingen vanlig fil; qarv skriver inte i den.\r\n"
                  "Ta bort den och starta igen. Avslutar\r\n"_cp,
                  name);
    PutTTY(text);
    std::exit(1);
}

// Reads exactly size bytes; false at an error or the end of the file.
static bool read_exactly(int fd, void* buf, std::size_t size)
{
    char* p = (char*)buf;
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= (std::size_t)n;
    }
    return true;
}

// Copies text into out (size bytes); false when it does not fit.
static bool fits(char* out, std::size_t size, const char* text)
{
    int n = std::snprintf(out, size, "%s", text);
    return n >= 0 && (std::size_t)n < size;
}

// The per-user settings: $XDG_CONFIG_HOME/qarv/qarv.ini, or
// ~/.config/qarv/qarv.ini without it, so that a qarv installed in a folder
// the user cannot write still has settings (and a qarv.bin) of its own.
// Writes the path into out; false when neither variable gives an absolute
// folder or the path does not fit.
static bool user_settings_path(char* out, std::size_t size)
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    int n;
    if (xdg && xdg[0] == '/')
        n = std::snprintf(out, size, "%s/qarv/qarv.ini", xdg);
    else if (home && home[0] == '/')
        n = std::snprintf(out, size, "%s/.config/qarv/qarv.ini", home);
    else
        return false;
    return n >= 0 && (std::size_t)n < size;
}

// The per-user settings text, when it is there and readable.
static bool user_settings(char* out, std::size_t size)
{
    return user_settings_path(out, size) && readable(out);
}

// Looks for name in the current directory, then in every directory of PATH
// (an empty entry means the current directory).  Writes the first readable
// match into out and returns true; false when there is none.
static bool search_path(const char* name, char* out, std::size_t size)
{
    char cwd[SETTINGS_PATH_SIZE];
    if (getcwd(cwd, sizeof cwd)) {
        int n = std::snprintf(out, size, "%s/%s", std::strcmp(cwd, "/") == 0 ? "" : cwd, name);
        if (n >= 0 && (std::size_t)n < size && readable(out))
            return true;
    }
    const char* path = std::getenv("PATH");
    while (path && *path) {
        const char* end = std::strchr(path, ':');
        std::size_t len = end ? (std::size_t)(end - path) : std::strlen(path);
        int n;
        if (len == 0)
            n = std::snprintf(out, size, "%s", name);
        else
            n = std::snprintf(out, size, "%.*s/%s", (int)len, path, name);
        if (n >= 0 && (std::size_t)n < size && readable(out))
            return true;
        if (!end)
            break;
        path = end + 1;
    }
    out[0] = 0;
    return false;
}

// A path as console text: CP850, control bytes as "?", so a strange folder
// name cannot steer the terminal.
static void shown_path(const char* path, char* out, std::size_t size)
{
    std::size_t len = cp850::display_copy(path, std::strlen(path), out, size);
    for (std::size_t i = 0; i < len; i++)
        if ((unsigned char)out[i] < 0x20 || out[i] == 0x7F)
            out[i] = '?';
}

// The line after "Finner inte qarv.ini": the places looked in, in their
// order (beside the program, the per-user folder, the current directory,
// PATH).  beside is the candidate beside the program, or null when its
// path was too long to try.
static void report_places_looked_in(const char* beside)
{
    char own[SETTINGS_PATH_SIZE], user[SETTINGS_PATH_SIZE], cwd[SETTINGS_PATH_SIZE], path[SETTINGS_PATH_SIZE];
    if (beside)
        shown_path(beside, own, sizeof own);
    else
        fits(own, sizeof own, "bredvid programmet"_cp);
    if (user_settings_path(path, sizeof path))
        shown_path(path, user, sizeof user);
    else
        fits(user, sizeof user, "~/.config/qarv/qarv.ini (HOME saknas)"_cp);
    if (getcwd(path, sizeof path) && std::strlen(path) + sizeof "/qarv.ini" <= sizeof path) {
        std::strcat(path, std::strcmp(path, "/") == 0 ? "qarv.ini" : "/qarv.ini");
        shown_path(path, cwd, sizeof cwd);
    } else {
        fits(cwd, sizeof cwd, "aktuell katalog"_cp);
    }
    char text[4 * SETTINGS_PATH_SIZE];
    std::snprintf(text, sizeof text, "Sökte i %s, %s, %s och katalogerna i PATH\r\n"_cp, own, user, cwd);
    PutTTY(text);
}

// a is later than b.
static bool later(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// Runs the compiled-file checks in their order; true when settings now
// holds a verified record from compiled_path.
static bool compiled_file_usable(const char* settings_path, const char* compiled_path)
{
    if (access(compiled_path, R_OK | W_OK) != 0)
        return false;
    struct stat text_st, bin_st;
    if (stat(settings_path, &text_st) != 0)
        return false;
    // The file was looked at before; opening it without following a link
    // and without waiting, then checking what was opened, closes the gap in
    // which it could have been swapped.
    int fd = open(compiled_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (fstat(fd, &bin_st) != 0 || !S_ISREG(bin_st.st_mode) || bin_st.st_nlink > 1 ||
        later(text_st.st_mtim, bin_st.st_mtim)) {
        close(fd);
        return false;
    }
    char expected[SETTINGS_HEADER_SIZE];
    settings_header(expected);
    char header[SETTINGS_HEADER_SIZE];
    unsigned char sum[4];
    bool ok = read_exactly(fd, header, sizeof header) && std::memcmp(header, expected, sizeof header) == 0 &&
              read_exactly(fd, &settings, SETTINGS_SIZE) && read_exactly(fd, sum, sizeof sum);
    close(fd);
    if (!ok)
        return false;
    uint32_t stored = (uint32_t)sum[0] | (uint32_t)sum[1] << 8 | (uint32_t)sum[2] << 16 | (uint32_t)sum[3] << 24;
    return (int32_t)stored == settings_checksum(&settings);
}

int LoadSettings(const char* program_path)
{
    char settings_path[SETTINGS_PATH_SIZE];
    char candidate[SETTINGS_PATH_SIZE];
    std::size_t len = std::strlen(program_path);
    bool have = false;
    if (len >= 4 && strcasecmp(program_path + len - 4, ".exe") == 0) {
        int n = std::snprintf(candidate, sizeof candidate, "%.*sini", (int)(len - 3), program_path);
        have = n >= 0 && (std::size_t)n < sizeof candidate;
    } else {
        int n = std::snprintf(candidate, sizeof candidate, "%s.ini", program_path);
        have = n >= 0 && (std::size_t)n < sizeof candidate;
    }
    if (have && readable(candidate))
        fits(settings_path, sizeof settings_path, candidate);
    else if (!user_settings(settings_path, sizeof settings_path) &&
             !search_path("qarv.ini", settings_path, sizeof settings_path)) {
        PutTTY("\r\nFinner inte qarv.ini; avslutar\r\n"_cp);
        report_places_looked_in(have ? candidate : nullptr);
        std::exit(1);
    }

    set_settings_folder(settings_path);
    fits(found_settings, sizeof found_settings, settings_path);

    // The compiled file lies beside the text and shares its name.
    char compiled_path[SETTINGS_PATH_SIZE];
    len = std::strlen(settings_path);
    std::snprintf(compiled_path, sizeof compiled_path, "%.*sbin", (int)(len - 3), settings_path);

    if (compiled_file_refused(compiled_path))
        refuse_compiled_file(compiled_path);
    if (compiled_file_usable(settings_path, compiled_path))
        return 0;
    // The record may hold a partly read file now; the next call overwrites it.
    return RunCompiler(settings_path, compiled_path);
}

// Starts argv[0] with argv (by its path, or through PATH when search) and
// waits for it.  Interrupt and quit are left to the compiler while it runs,
// as a command processor would.
static void run_and_wait(char* const argv[], bool search)
{
    std::fflush(nullptr);
    struct sigaction ignore = {}, old_int, old_quit;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    pid_t pid = fork();
    if (pid == 0) {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        if (search)
            execvp(argv[0], argv);
        else
            execv(argv[0], argv);
        _exit(127);
    }
    if (pid > 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
}

void settings_text_shown(char* out, std::size_t size)
{
    shown_path(found_settings, out, size);
}

int RunCompiler(const char* settings_path, const char* compiled_path)
{
    // The compiler is expected beside the settings text, named after it:
    // qarv.ini gives qarv-opt.  Otherwise the one found along PATH.  The
    // compiled file is looked at once more right before the compiler
    // writes it.
    if (compiled_file_refused(compiled_path))
        refuse_compiled_file(compiled_path);
    char compiler[COMMAND_SIZE];
    std::size_t len = std::strlen(settings_path);
    int n = std::snprintf(compiler, sizeof compiler, "%.*s-opt", (int)(len >= 4 ? len - 4 : 0), settings_path);
    bool beside = n >= 0 && (std::size_t)n < sizeof compiler && access(compiler, F_OK) == 0;
    if (!beside)
        std::snprintf(compiler, sizeof compiler, "qarv-opt");
    char ini[SETTINGS_PATH_SIZE], bin[SETTINGS_PATH_SIZE];
    fits(ini, sizeof ini, settings_path);
    fits(bin, sizeof bin, compiled_path);
    char* argv[] = {compiler, ini, bin, nullptr};
    run_and_wait(argv, !beside);
    return 1;
}
