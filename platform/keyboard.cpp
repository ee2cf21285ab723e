// Keyboard input: reads terminal bytes from standard input, waits with poll
// (never spins), settles a lone Esc after a short quiet time, and hands the
// bytes to the decoder in keydecode.cpp.  Tests queue KeyCodes in a script
// that comes before any real input.
#include "platform/keyboard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/keydecode.h"
#include "platform/terminal.h"
#include "platform/vio.h"

// Bytes read but not yet decoded.  Only the main thread reads the keyboard.
static unsigned char inbuf[256];
static int inlen = 0;
static uint32_t last_byte_ms = 0;
static int eof_seen = 0;
static KeySkip skip; // the rest of a cut sequence still to be dropped
// Since the last read: the span in which the input is known to have had
// nothing to read (between two looks that found nothing, nothing came).
// Bytes found later may have waited since any time in it, so only this
// span, not the time of a read, proves that a cut sequence went quiet; such
// a sequence is then over and what comes next is input.
static bool quiet_known = false;
static uint32_t quiet_from = 0, quiet_to = 0;

static void note_quiet(uint32_t from, uint32_t to)
{
    if (!quiet_known)
        quiet_from = from;
    quiet_known = true;
    quiet_to = to;
    if (skip.mode != KEY_SKIP_NONE && inlen == 0 && quiet_to - quiet_from >= (uint32_t)KEY_SEQ_WAIT_MS)
        skip = KeySkip{};
}

enum { SCRIPT_MAX = 4096 };
static std::mutex script_lock;
static int script[SCRIPT_MAX];
static int script_head = 0, script_count = 0;
static bool script_on = false;

// Takes the next scripted key; false when the script is empty.
static bool script_pop(int* key)
{
    std::lock_guard<std::mutex> g(script_lock);
    if (script_count == 0)
        return false;
    *key = script[script_head];
    script_head = (script_head + 1) % SCRIPT_MAX;
    script_count--;
    return true;
}

static bool script_active()
{
    std::lock_guard<std::mutex> g(script_lock);
    return script_on;
}

// Keys already decoded but not yet handed out: kbd_take_key decodes what
// was typed during a network wait to look for one key, and the others wait
// here, in their order, for the next GetKey or PeekKey.
enum { AHEAD_MAX = 256 };
static int ahead[AHEAD_MAX];
static int ahead_head = 0, ahead_count = 0;

static bool ahead_pop(int* key)
{
    if (ahead_count == 0)
        return false;
    *key = ahead[ahead_head];
    ahead_head = (ahead_head + 1) % AHEAD_MAX;
    ahead_count--;
    return true;
}

// Removes the first key equal to code from a ring; true when one was there.
static bool ring_remove(int* ring, int max, int head, int* count, int code)
{
    for (int i = 0; i < *count; i++) {
        if (ring[(head + i) % max] != code)
            continue;
        for (int j = i; j + 1 < *count; j++)
            ring[(head + j) % max] = ring[(head + j + 1) % max];
        (*count)--;
        return true;
    }
    return false;
}

// Waits up to timeout_ms (-1: no limit) for input and appends what is there.
// Returns 1 when bytes came, 0 on time-out (or a full buffer), -1 on end of
// input or a read error.
static int read_input(int timeout_ms)
{
    if (inlen >= (int)sizeof inbuf)
        return 0;
    uint32_t start = ms_count();
    for (;;) {
        int wait = timeout_ms;
        if (timeout_ms > 0) {
            uint32_t gone = ms_count() - start;
            wait = gone >= (uint32_t)timeout_ms ? 0 : timeout_ms - (int)gone;
        }
        // The wake pipe says the terminal was given back and taken again
        // (stop and continue) or changed its size: the screen is laid out
        // and repainted at once, not at the next key.
        struct pollfd p[2] = {{0, POLLIN, 0}, {term_wake_fd(), POLLIN, 0}};
        uint32_t before = ms_count();
        int r = poll(p, 2, wait);
        if (r >= 0 && !(p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            note_quiet(before, ms_count());
        if (r < 0 && errno == EINTR) {
            vio_flush();
            continue;
        }
        if (r < 0)
            return -1;
        if (p[1].revents & POLLIN) {
            term_drain_wake();
            vio_wake();
            if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
                continue;
        }
        if (r == 0)
            return 0;
        if (p[0].revents & POLLNVAL)
            return -1;
        ssize_t n = read(0, inbuf + inlen, sizeof inbuf - (size_t)inlen);
        if (n > 0) {
            quiet_known = false;
            inlen += (int)n;
            last_byte_ms = ms_count();
            return 1;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        return -1;
    }
}

static void consume(int n)
{
    if (n > inlen)
        n = inlen;
    for (int i = n; i < inlen; i++)
        inbuf[i - n] = inbuf[i];
    inlen -= n;
    // What was typed may have been a password: no copy stays behind.
    explicit_bzero(inbuf + inlen, (std::size_t)n);
}

// Decodes from the buffer: a KeyCode, 0 when the buffer ran empty (dropped
// bytes only), -1 when an unfinished sequence waits for more bytes.
static int decode_buffered(bool timed_out)
{
    while (inlen > 0) {
        if (skip.mode != KEY_SKIP_NONE) {
            if (timed_out) {
                // The Esc that might have begun the terminator never got
                // its second byte: the sequence is over, the Esc with it.
                skip = KeySkip{};
                consume(1);
                continue;
            }
            consume(key_skip(&skip, inbuf, inlen));
            if (skip.mode != KEY_SKIP_NONE)
                return inlen > 0 ? -1 : 0;
            continue;
        }
        KeyDecoded d = key_decode(inbuf, inlen, timed_out);
        if (d.used == 0)
            return -1;
        consume(d.used);
        if (d.skip != KEY_SKIP_NONE)
            key_skip_start(&skip, d);
        if (d.key > 0)
            return d.key;
    }
    return 0;
}

// Time left before the unfinished sequence in the buffer counts as complete.
static int wait_left()
{
    int wait = skip.mode != KEY_SKIP_NONE ? (int)KEY_SEQ_WAIT_MS : key_wait_ms(inbuf, inlen);
    uint32_t gone = ms_count() - last_byte_ms;
    return gone >= (uint32_t)wait ? 0 : wait - (int)gone;
}

// The keyboard has closed (a non-terminal input at its end, a hung-up
// terminal): the first time it reads as Esc, so the program can wind down;
// a program that still waits for keys is ended instead of spinning.
static int input_ended()
{
    if (eof_seen++ == 0)
        return 27;
    term_restore();
    char msg[128];
    const char* text = "Slut på indata från tangentbordet.\n"_cp;
    size_t n = cp850::to_utf8(text, strlen(text), msg, sizeof msg, false);
    fwrite(msg, 1, n, stderr);
    exit(1);
}

// Waits for a key, for at most timeout_ms (-1: no limit); 0 when none came
// in time.  A sequence under way when the time is up is still read to its
// end (its own wait is short), so a key is never cut in two.
static KeyCode wait_key(int timeout_ms)
{
    vio_flush();
    int key;
    if (script_pop(&key))
        return key;
    if (ahead_pop(&key))
        return key;
    if (script_active()) {
        if (timeout_ms < 0) {
            term_restore();
            fputs("key script exhausted\n", stderr);
            fflush(stderr);
            _exit(99);
        }
        // A script that runs dry waits out the time (another thread of the
        // test may queue the next key meanwhile).
        for (uint32_t start = ms_count(); ms_count() - start < (uint32_t)timeout_ms;) {
            DosSleep(5);
            if (script_pop(&key))
                return key;
        }
        return 0;
    }
    uint32_t start = ms_count();
    for (;;) {
        int k = decode_buffered(false);
        if (k > 0)
            return k;
        if (k < 0) {
            int r = read_input(wait_left());
            if (r != 1) {
                k = decode_buffered(true);
                if (k > 0)
                    return k;
            }
            continue;
        }
        int wait = -1;
        if (timeout_ms >= 0) {
            uint32_t gone = ms_count() - start;
            if (gone >= (uint32_t)timeout_ms)
                return 0;
            wait = timeout_ms - (int)gone;
        }
        // While a cut sequence is skipped the wait is bounded, so that a
        // quiet spell is seen and ends it before the next key comes.
        if (skip.mode != KEY_SKIP_NONE && (wait < 0 || wait > (int)KEY_SEQ_WAIT_MS))
            wait = (int)KEY_SEQ_WAIT_MS;
        if (read_input(wait) < 0)
            return input_ended();
    }
}

KeyCode GetKey()
{
    return wait_key(-1);
}

KeyCode GetKeyWithin(int timeout_ms)
{
    return wait_key(timeout_ms < 0 ? 0 : timeout_ms);
}

KeyCode PeekKey()
{
    vio_flush();
    int key;
    if (script_pop(&key))
        return key;
    if (ahead_pop(&key))
        return key;
    if (script_active())
        return 0;
    read_input(0);
    int k = decode_buffered(false);
    if (k < 0 && wait_left() == 0)
        k = decode_buffered(true);
    return k > 0 ? k : 0;
}

bool kbd_take_key(KeyCode code)
{
    {
        std::lock_guard<std::mutex> g(script_lock);
        if (script_on)
            return ring_remove(script, SCRIPT_MAX, script_head, &script_count, code);
    }
    if (ring_remove(ahead, AHEAD_MAX, ahead_head, &ahead_count, code))
        return true;
    // Decode what has come; a sequence still waiting for its end stays in
    // the input buffer.
    read_input(0);
    bool found = false;
    while (ahead_count < AHEAD_MAX) {
        int k = decode_buffered(false);
        if (k < 0 && wait_left() == 0)
            k = decode_buffered(true);
        if (k <= 0)
            break;
        if (!found && k == code) {
            found = true;
            continue;
        }
        ahead[(ahead_head + ahead_count) % AHEAD_MAX] = k;
        ahead_count++;
    }
    return found;
}

void kbd_set_binary()
{
    term_raw_on();
}

void kbd_script_mode(bool on)
{
    std::lock_guard<std::mutex> g(script_lock);
    script_on = on;
}

void kbd_script_key(int key)
{
    std::lock_guard<std::mutex> g(script_lock);
    if (script_count == SCRIPT_MAX)
        return;
    script[(script_head + script_count) % SCRIPT_MAX] = key;
    script_count++;
}

void kbd_script_keys(std::initializer_list<int> keys)
{
    for (int k : keys)
        kbd_script_key(k);
}

void kbd_script_text(const char* cp850_text)
{
    for (const unsigned char* p = (const unsigned char*)cp850_text; *p; p++)
        kbd_script_key(*p);
}

int kbd_script_pending()
{
    std::lock_guard<std::mutex> g(script_lock);
    return script_count;
}
