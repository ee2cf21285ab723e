// The controlling terminal: raw input mode, the alternate screen, and the one
// restore that every way out of a program runs (normal end through atexit,
// fatal errors, SIGTERM/SIGHUP/SIGINT/SIGQUIT, crash signals).  Everything
// the restore touches is plain flags and write/tcsetattr, so it may run
// inside a signal handler.
//
// A stop (SIGTSTP) gives the terminal back to the shell before the process
// stops; the continue (SIGCONT) takes it again and asks for a full repaint,
// which the next screen flush does; a byte in the wake pipe gets a key wait
// to flush at once, whichever thread the signal came to.  A size change
// (SIGWINCH) is noted the same way: a flag and a byte in the wake pipe, and
// the key wait lays the screen out again for the new size.  The ending
// signals also remove a private temporary file and stamp a download in
// progress with its remote time, when such files are named.
#include "platform/terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

static struct termios saved_mode;
static volatile sig_atomic_t mode_saved = 0;    // saved_mode holds the user's mode
static volatile sig_atomic_t raw_active = 0;    // we changed the mode
static volatile sig_atomic_t screen_active = 0; // we are on the alternate screen
// Set when a restore begins, cleared when raw mode or the full screen is
// entered again; a second restore (signal during atexit, atexit after a
// handled signal) then finds nothing to do.
static std::atomic<int> restore_started{1};
static bool hooks_installed = false;

static struct termios raw_mode;         // the mode term_raw_on set
enum { HELD_RAW = 1, HELD_SCREEN = 2 }; // what a stop gave back
static std::atomic<int> suspended{0};   // HELD_* bits to take again on continue
static std::atomic<int> repaint_wanted{0};
static std::atomic<int> resize_wanted{0};
static int wake_pipe[2] = {-1, -1};
static_assert(std::atomic<int>::is_always_lock_free, "used in signal handlers");

// A file to remove when an ending signal ends the program (the private copy
// of a remote text while an external viewer shows it).  A fixed buffer and
// an atomic flag: the handler needs no allocation and no lock.
static char end_remove_path[4096];
static std::atomic<int> end_remove_armed{0};

// A file to stamp with fixed times when an ending signal ends the program
// (a download in progress).  Plain values and an atomic flag, as above.
static int end_times_fd = -1;
static struct timespec end_times[2];
static std::atomic<int> end_times_armed{0};

static const char leave_seq[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
static const char enter_seq[] = "\x1b[?1049h\x1b[?25l";

// write() until done; gives up on any error but EINTR/EAGAIN (a dead
// terminal must not keep a dying process busy).  Async-signal-safe.
static bool write_all(int fd, const char* buf, unsigned long len)
{
    int stalls = 0;
    while (len > 0) {
        ssize_t n = write(fd, buf, len);
        if (n > 0) {
            buf += n;
            len -= (unsigned long)n;
            stalls = 0;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stalls < 50) {
            struct pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 100);
            stalls++;
            continue;
        }
        return false;
    }
    return true;
}

bool term_write(const char* buf, unsigned long len)
{
    return write_all(1, buf, len);
}

bool term_is_tty()
{
    return isatty(0) && isatty(1);
}

void term_restore()
{
    if (restore_started.exchange(1))
        return;
    int saved_errno = errno;
    if (screen_active) {
        screen_active = 0;
        write_all(1, leave_seq, sizeof leave_seq - 1);
    }
    if (raw_active && mode_saved) {
        raw_active = 0;
        tcsetattr(0, TCSANOW, &saved_mode);
    }
    errno = saved_errno;
}

void term_remove_at_end(const char* path)
{
    end_remove_armed = 0;
    if (!path)
        return;
    std::size_t len = std::strlen(path);
    if (len >= sizeof end_remove_path)
        return;
    std::memcpy(end_remove_path, path, len + 1);
    end_remove_armed = 1;
}

// Async-signal-safe: unlink alone.
static void remove_file_at_end()
{
    if (end_remove_armed.exchange(0))
        unlink(end_remove_path);
}

void term_times_at_end(int fd, const struct timespec* times)
{
    end_times_armed = 0;
    if (fd < 0 || !times)
        return;
    end_times_fd = fd;
    end_times[0] = times[0];
    end_times[1] = times[1];
    end_times_armed = 1;
}

static std::atomic<int> end_times_writers{0};
static std::atomic<int> end_times_closing{0};

bool term_times_write_enter()
{
    end_times_writers.fetch_add(1);
    if (end_times_closing.load()) {
        end_times_writers.fetch_sub(1);
        return false;
    }
    return true;
}

void term_times_write_leave()
{
    end_times_writers.fetch_sub(1);
}

// Async-signal-safe: atomics, nanosleep and futimens.  Another thread may
// still be writing the file: new writes are refused first, and one under
// way is waited for (at most 200 ms; the handler may run on that very
// thread), so that no later write stamps it with the present time again.
static void set_times_at_end()
{
    if (!end_times_armed.exchange(0))
        return;
    end_times_closing.store(1);
    for (int i = 0; i < 200 && end_times_writers.load() > 0; i++) {
        struct timespec ms = {0, 1000000};
        nanosleep(&ms, nullptr);
    }
    futimens(end_times_fd, end_times);
}

static void restore_at_exit()
{
    term_restore();
    remove_file_at_end();
}

// Ending signals: put the terminal back, remove the private file and end
// as the shell expects.
static void on_end_signal(int sig)
{
    term_restore();
    remove_file_at_end();
    set_times_at_end();
    _exit(128 + sig);
}

// Crash signals and SIGQUIT: put the terminal back, then die of the signal
// itself (SA_RESETHAND restored the default action, SA_NODEFER lets raise
// act now).
static void on_crash_signal(int sig)
{
    term_restore();
    if (sig == SIGQUIT)
        set_times_at_end();
    raise(sig);
}

// A job stopped in the background must not touch the terminal: tcsetattr
// would stop it again with SIGTTOU.
static bool in_foreground()
{
    int fd = isatty(0) ? 0 : 1;
    pid_t fg = tcgetpgrp(fd);
    return fg < 0 || fg == getpgrp();
}

static void write_wake_pipe()
{
    if (wake_pipe[1] >= 0) {
        char b = 1;
        ssize_t n = write(wake_pipe[1], &b, 1); // a full pipe already wakes it
        (void)n;
    }
}

static void wake_key_wait()
{
    repaint_wanted = 1;
    write_wake_pipe();
}

// SIGWINCH: the terminal has a new size; the key wait reads it.
static void on_resize_signal(int)
{
    int saved_errno = errno;
    resize_wanted = 1;
    write_wake_pipe();
    errno = saved_errno;
}

// Takes back what a stop gave away; true when there was something.
static bool take_back()
{
    if (!in_foreground())
        return false;
    int held = suspended.exchange(0);
    if (held == 0)
        return false;
    if ((held & HELD_RAW) && mode_saved) {
        raw_active = 1;
        restore_started = 0;
        tcsetattr(0, TCSANOW, &raw_mode);
    }
    if (held & HELD_SCREEN) {
        screen_active = 1;
        restore_started = 0;
        write_all(1, enter_seq, sizeof enter_seq - 1);
    }
    wake_key_wait();
    return true;
}

// SIGTSTP: cooked mode and the main screen for the shell, then the stop
// itself with the default action.  Raised while blocked and unblocked
// afterwards, so the stop happens here, before the handler is put back.
static void on_stop_signal(int sig)
{
    int saved_errno = errno;
    int held = (raw_active && mode_saved ? HELD_RAW : 0) | (screen_active ? HELD_SCREEN : 0);
    if (held != 0) {
        term_restore();
        suspended.fetch_or(held);
    }
    struct sigaction dfl = {}, mine;
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, &mine);
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, sig);
    raise(sig);
    sigprocmask(SIG_UNBLOCK, &set, &old);
    // Continued (or never stopped: the kernel drops the stop of an orphaned
    // process group, which nobody could continue).
    sigprocmask(SIG_SETMASK, &old, nullptr);
    sigaction(sig, &mine, nullptr);
    take_back();
    errno = saved_errno;
}

// SIGCONT: after our own stop take the terminal back; after a stop from
// outside (SIGSTOP) the shell may have set its own mode meanwhile, so raw
// mode is set again.  Either way the screen is painted anew.
static void on_continue_signal(int)
{
    int saved_errno = errno;
    if (!take_back() && (raw_active || screen_active) && in_foreground()) {
        if (raw_active && mode_saved)
            tcsetattr(0, TCSANOW, &raw_mode);
        wake_key_wait();
    }
    errno = saved_errno;
}

// Installs a handler only where the disposition is still the default, so an
// inherited "ignore" (nohup) or a sanitizer's own crash handler is kept.
static void catch_signal(int sig, void (*handler)(int), int flags)
{
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
        return;
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

// Once per process: signal handlers and the exit hook.
static void install_hooks()
{
    if (hooks_installed)
        return;
    hooks_installed = true;
    signal(SIGPIPE, SIG_IGN);
    catch_signal(SIGTERM, on_end_signal, 0);
    catch_signal(SIGHUP, on_end_signal, 0);
    catch_signal(SIGINT, on_end_signal, 0);
    const int crash[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGQUIT};
    for (int sig : crash)
        catch_signal(sig, on_crash_signal, SA_RESETHAND | SA_NODEFER);
    // The wake pipe lives as long as the process; handlers write to it at
    // any time, so it is never closed under them.
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    // SA_RESTART: other threads' reads and writes go on after a stop.
    catch_signal(SIGTSTP, on_stop_signal, SA_RESTART);
    catch_signal(SIGCONT, on_continue_signal, SA_RESTART);
    catch_signal(SIGWINCH, on_resize_signal, SA_RESTART);
    atexit(restore_at_exit);
    void sanitizer_exit_install(); sanitizer_exit_install(); // a sanitizer's own end (sanitizer_exit.cpp)
}

int term_wake_fd()
{
    return wake_pipe[0];
}

void term_drain_wake()
{
    char buf[64];
    if (wake_pipe[0] >= 0)
        while (read(wake_pipe[0], buf, sizeof buf) > 0) {
        }
}

bool term_take_repaint()
{
    return repaint_wanted.exchange(0) != 0;
}

bool term_take_resize()
{
    return resize_wanted.exchange(0) != 0;
}

void term_raw_on()
{
    if (!isatty(0))
        return;
    install_hooks();
    if (!mode_saved) {
        if (tcgetattr(0, &saved_mode) != 0)
            return;
        mode_saved = 1;
    }
    struct termios raw = saved_mode;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~(tcflag_t)(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw_mode = raw;
    raw_active = 1;
    restore_started = 0;
    tcsetattr(0, TCSANOW, &raw);
}

void term_enter_fullscreen()
{
    if (!isatty(1))
        return;
    install_hooks();
    screen_active = 1;
    restore_started = 0;
    write_all(1, enter_seq, sizeof enter_seq - 1);
}

void term_leave_fullscreen()
{
    if (!screen_active)
        return;
    screen_active = 0;
    write_all(1, leave_seq, sizeof leave_seq - 1);
}
