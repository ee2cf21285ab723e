// Terminal input bytes through the key decoder, fed the way the keyboard
// feeds it: the bytes arrive in pieces into a buffer of the keyboard's size,
// an unfinished sequence waits for the next piece, and once nothing more
// comes it is settled with the time-out; a cut sequence is skipped.
//
// Input: one byte that sets the piece sizes, then the bytes.  Checked: every
// call takes no more than it was given, a settled call always takes
// something, keys are KeyCodes the key map has room for, and a skip ends or
// waits at an Esc.  So the loop below always ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/keydecode.h"
#include "settings/settings.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr int BUFFER = 256; // the keyboard's input buffer

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    unsigned piece_seed = data[0];
    const unsigned char* in = data + 1;
    std::size_t len = size - 1, pos = 0;

    unsigned char buf[BUFFER];
    int have = 0;
    KeySkip skip;
    auto consume = [&](int n) {
        FUZZ_CHECK(n >= 0 && n <= have);
        std::memmove(buf, buf + n, (std::size_t)(have - n));
        have -= n;
    };
    // Pieces of 1 to 16 bytes in a pattern the first byte picks.
    auto arrive = [&]() {
        if (pos >= len || have >= BUFFER)
            return false;
        piece_seed = piece_seed * 1103515245u + 12345u;
        std::size_t n = 1 + (piece_seed >> 16) % 16;
        n = std::min(n, len - pos);
        n = std::min(n, (std::size_t)(BUFFER - have));
        std::memcpy(buf + have, in + pos, n);
        have += (int)n;
        pos += n;
        return true;
    };

    // Every step takes a byte, brings one, or settles with the time-out;
    // a settle takes a byte too, so 3 steps per byte are more than enough.
    for (std::size_t steps = 0;; steps++) {
        if (have == 0 && pos == len)
            break;
        FUZZ_CHECK(steps <= 3 * len + 8);
        if (have == 0) {
            arrive();
            continue;
        }
        if (skip.mode != KEY_SKIP_NONE) {
            int n = key_skip(&skip, buf, have);
            FUZZ_CHECK(n >= 0 && n <= have);
            consume(n);
            if (skip.mode != KEY_SKIP_NONE && have > 0) {
                // Waiting at a last Esc that may begin the terminator.
                FUZZ_CHECK(have == 1 && buf[0] == 0x1B);
                if (!arrive()) {
                    skip = KeySkip{}; // the quiet time ends the skip
                    consume(1);
                }
            }
            continue;
        }
        KeyDecoded d = key_decode(buf, have, false);
        if (d.used == 0) {
            FUZZ_CHECK(key_wait_ms(buf, have) > 0);
            if (arrive())
                continue;
            d = key_decode(buf, have, true);
            FUZZ_CHECK(d.used > 0);
        }
        FUZZ_CHECK(d.used > 0 && d.used <= have);
        FUZZ_CHECK(d.key >= 0 && d.key < KEYMAP_SIZE);
        consume(d.used);
        if (d.skip != KEY_SKIP_NONE)
            key_skip_start(&skip, d);
    }
    return 0;
}
