// Run-time CP850 <-> UTF-8 conversions for the terminal and for showing
// names and lines that come from servers and the file system.
#include "platform/cp850.h"

#include <cstring>

namespace cp850 {

// Two and three byte forms reach U+FFFF, enough for every entry of the glyph table. U+00E5, the
// glyph of byte 0x86, becomes 0xC3 0xA5.
static int put_utf8(char32_t u, char out[4])
{
    if (u < 0x80) {
        out[0] = (char)u;
        return 1;
    }
    if (u < 0x800) {
        out[0] = (char)(0xC0 | (u >> 6));
        out[1] = (char)(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = (char)(0xE0 | (u >> 12));
    out[1] = (char)(0x80 | ((u >> 6) & 0x3F));
    out[2] = (char)(0x80 | (u & 0x3F));
    return 3;
}

int glyph_utf8(unsigned char b, char out[4], bool pc_glyphs)
{
    if (b < 0x20 || b == 0x7F) {
        // Without this exit a line feed would go through the glyph table and be drawn as U+25D9
        // instead of acting.
        if (!pc_glyphs || b == 0) {
            out[0] = (char)b;
            return 1;
        }
    }
    return put_utf8(glyph[b], out);
}

std::size_t to_utf8(const char* in, std::size_t len, char* out, std::size_t outsz, bool pc_glyphs)
{
    if (outsz == 0)
        return 0;
    std::size_t o = 0;
    for (std::size_t i = 0; i < len; i++) {
        char tmp[4];
        int n = glyph_utf8((unsigned char)in[i], tmp, pc_glyphs);
        // The >= keeps one byte free for the NUL, and a character that does not fit is left out
        // whole, so cut output never ends inside a sequence.
        if (o + (std::size_t)n >= outsz)
            break;
        std::memcpy(out + o, tmp, (std::size_t)n);
        o += (std::size_t)n;
    }
    out[o] = 0;
    return o;
}

int utf8_decode(const unsigned char* s, std::size_t n, char32_t* u)
{
    if (n == 0)
        return 0;
    unsigned char c = s[0];
    int len;
    char32_t v;
    if (c < 0x80) {
        *u = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        v = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        v = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        v = c & 0x07;
    } else {
        // Continuation bytes 0x80-0xBF cannot begin a character, 0xC0 and 0xC1 could only begin
        // overlong forms, and 0xF5 and up would pass U+10FFFF.
        return -1;
    }
    // Bytes are checked in order: 0xE2 0x82 alone gives 0 (more needed), but 0xE2 0x41 gives -1 at
    // once. The code point is stored only on success.
    for (int k = 1; k < len; k++) {
        if ((std::size_t)k >= n)
            return 0;
        if ((s[k] & 0xC0) != 0x80)
            return -1;
        v = (v << 6) | (s[k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid.
    if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
        (v >= 0xD800 && v <= 0xDFFF))
        return -1;
    *u = v;
    return len;
}

TextKind text_kind(const char* in, std::size_t len)
{
    const unsigned char* s = (const unsigned char*)in;
    TextKind kind = TextKind::ascii;
    for (std::size_t i = 0; i < len;) {
        char32_t u;
        int n = utf8_decode(s + i, len - i, &u);
        // A sequence cut off by the end of the text (0) counts as invalid too.
        if (n <= 0)
            return TextKind::other;
        if (n > 1)
            kind = TextKind::utf8;
        i += (std::size_t)n;
    }
    return kind;
}

std::size_t display_copy(const char* in, std::size_t len, char* out, std::size_t outsz)
{
    if (outsz == 0)
        return 0;
    const unsigned char* s = (const unsigned char*)in;
    std::size_t o = 0;
    if (text_kind(in, len) != TextKind::utf8) {
        o = len < outsz - 1 ? len : outsz - 1;
        std::memcpy(out, in, o);
    } else {
        for (std::size_t i = 0; i < len && o + 1 < outsz;) {
            char32_t u;
            // text_kind has already decoded these same bytes without failure, so n is at least 1
            // here, u is set and the loop advances.
            int n = utf8_decode(s + i, len - i, &u);
            int b = from_unicode(u);
            out[o++] = b < 0 ? '?' : (char)b;
            i += (std::size_t)n;
        }
    }
    out[o] = 0;
    return o;
}

} // namespace cp850
