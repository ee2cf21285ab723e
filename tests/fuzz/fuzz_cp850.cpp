// Protocol and file-system bytes through the display copy, and CP850 text
// through the conversion to UTF-8 for the terminal, into buffers of every
// size from none up (each one exactly that large, so a write past it is
// caught).
//
// Input: one byte for the output size, then the text.  Checked: results are
// terminated inside their buffers; to_utf8 gives valid UTF-8 (by a decoder
// of this file's own); text that is not valid UTF-8, or is plain ASCII, is
// copied unchanged; and valid UTF-8 whose characters CP850 all has comes
// back byte for byte from its display copy.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/cp850.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// Length of the UTF-8 character at s (1-4), or 0 when it is not one.
std::size_t utf8_char(const unsigned char* s, std::size_t n)
{
    unsigned char c = s[0];
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || len > n)
        return 0;
    uint32_t u = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < len; k++) {
        if ((s[k] & 0xC0) != 0x80)
            return 0;
        u = (u << 6) | (s[k] & 0x3F);
    }
    static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (u < least[len] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
        return 0;
    return len;
}

bool valid_utf8(const unsigned char* s, std::size_t n, bool* multibyte, bool* in_cp850)
{
    *multibyte = false;
    *in_cp850 = true;
    for (std::size_t i = 0; i < n;) {
        std::size_t len = utf8_char(s + i, n - i);
        if (len == 0)
            return false;
        if (len > 1) {
            *multibyte = true;
            uint32_t u = len == 2 ? (s[i] & 0x1F) : len == 3 ? (s[i] & 0x0F) : (s[i] & 0x07);
            for (std::size_t k = 1; k < len; k++)
                u = (u << 6) | (s[i + k] & 0x3F);
            if (cp850::from_unicode((char32_t)u) < 0)
                *in_cp850 = false;
        }
        i += len;
    }
    return true;
}

void check_utf8_out(const std::vector<char>& out, std::size_t n)
{
    FUZZ_CHECK(n < out.size() && out[n] == 0);
    bool m, c;
    FUZZ_CHECK(valid_utf8((const unsigned char*)out.data(), n, &m, &c));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const char* in = (const char*)data + 1;
    std::size_t len = size - 1;
    // Small sizes cut inside the text; 255 stands for room enough for all.
    std::size_t outsz = data[0] == 255 ? 3 * len + 1 : data[0];

    std::vector<char> out(outsz);
    std::size_t n = cp850::display_copy(in, len, out.data(), outsz);
    bool multibyte, in_cp850;
    bool valid = valid_utf8((const unsigned char*)in, len, &multibyte, &in_cp850);
    if (outsz == 0) {
        FUZZ_CHECK(n == 0);
    } else {
        FUZZ_CHECK(n < outsz && out[n] == 0);
        if (!valid || !multibyte)
            FUZZ_CHECK(n == std::min(len, outsz - 1) && std::memcmp(out.data(), in, n) == 0);
    }

    for (bool pc : {false, true}) {
        std::vector<char> utf(outsz);
        std::size_t u = cp850::to_utf8(in, len, utf.data(), outsz, pc);
        if (outsz == 0)
            FUZZ_CHECK(u == 0);
        else
            check_utf8_out(utf, u);
    }

    // Round trip: the display copy of such a text, turned back into UTF-8
    // with the control bytes as they are, is the text.
    if (valid && multibyte && in_cp850 && !std::memchr(in, 0, len) && data[0] == 255) {
        std::vector<char> back(3 * n + 1);
        std::size_t b = cp850::to_utf8(out.data(), n, back.data(), back.size(), false);
        FUZZ_CHECK(b == len && std::memcmp(back.data(), in, len) == 0);
    }

    for (std::size_t i = 0; i < len && i < 64; i++) {
        char g[4];
        int k = cp850::glyph_utf8((unsigned char)in[i], g, true);
        FUZZ_CHECK(k >= 1 && k <= 3);
        char32_t cp;
        int d = cp850::utf8_decode((const unsigned char*)in + i, len - i, &cp);
        FUZZ_CHECK(d >= -1 && d <= 4 && (std::size_t)(d < 0 ? 0 : d) <= len - i);
        std::size_t mine = utf8_char((const unsigned char*)in + i, len - i);
        FUZZ_CHECK(d > 0 ? (std::size_t)d == mine : mine == 0);
    }
    return 0;
}
