// Settings loading at start-up: finds qarv.ini (beside the program, then in
// the current directory and along PATH), checks that qarv.bin beside it is
// present, current and intact, and reads the Settings record from it.  When
// the compiled file is not usable the settings compiler is run and the
// caller tries once more.  The client never parses qarv.ini itself.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client/frame/control_store.h"
#include "client/frame/debug_log.h"
#include "client/frame/screen_state.h"
#include "client/frame/startup.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "settings/settings.h"

// Paths of at most 259 characters, as the settings file names have always
// been held; a longer path is treated as not found.
enum { SETTINGS_PATH_SIZE = 260, COMMAND_SIZE = 512 };

static bool readable(const char* path)
{
    return access(path, R_OK) == 0;
}

// Copies text into out (size bytes); false when it does not fit.
static bool fits(char* out, std::size_t size, const char* text)
{
    int n = std::snprintf(out, size, "%s", text);
    return n >= 0 && (std::size_t)n < size;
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
    if (stat(settings_path, &text_st) != 0 || stat(compiled_path, &bin_st) != 0)
        return false;
    if (later(text_st.st_mtim, bin_st.st_mtim))
        return false;
    FILE* f = std::fopen(compiled_path, "rb");
    if (!f)
        return false;
    char expected[SETTINGS_HEADER_SIZE];
    settings_header(expected);
    char header[SETTINGS_HEADER_SIZE];
    unsigned char sum[4];
    bool ok = std::fread(header, 1, sizeof header, f) == sizeof header &&
              std::memcmp(header, expected, sizeof header) == 0 &&
              std::fread(&settings, 1, SETTINGS_SIZE, f) == SETTINGS_SIZE &&
              std::fread(sum, 1, sizeof sum, f) == sizeof sum;
    std::fclose(f);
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
    else if (!search_path("qarv.ini", settings_path, sizeof settings_path)) {
        PutTTY("\r\nFinner inte qarv.ini; avslutar\r\n"_cp);
        std::exit(1);
    }

    // The compiled file lies beside the text and shares its name.
    char compiled_path[SETTINGS_PATH_SIZE];
    len = std::strlen(settings_path);
    std::snprintf(compiled_path, sizeof compiled_path, "%.*sbin", (int)(len - 3), settings_path);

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

int RunCompiler(const char* settings_path, const char* compiled_path)
{
    // The compiler is expected beside the settings text, named after it:
    // qarv.ini gives qarv-opt.  Otherwise the one found along PATH.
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
