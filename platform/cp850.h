// CP850, the code page of every text the programs hold and draw.
//
// Program texts are written in the source as UTF-8 literals with the _cp
// suffix ("Användning"_cp) and turned into CP850 bytes at compile time; a
// character that CP850 cannot hold is a compile error.  The tables here also
// serve the terminal side: each CP850 byte's glyph as Unicode (control bytes
// show as the PC glyphs), and the conversions between the program's CP850
// texts and the UTF-8 of terminals, file names and protocol text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cp850 {

// Unicode code point of the glyph each byte shows on a PC text screen.
inline constexpr char32_t glyph[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,};

// CP850 byte for a code point, or -1.  Code points below 0x80 map to
// themselves (control characters included, so "\r\n" stays "\r\n").
constexpr int from_unicode(char32_t u)
{
    if (u < 0x80)
        return (int)u;
    for (int b = 0x80; b < 0x100; b++)
        if (glyph[b] == u)
            return b;
    return -1;
}

template <std::size_t N> struct Lit {
    char u8[N];
    consteval Lit(const char (&s)[N])
    {
        for (std::size_t i = 0; i < N; i++)
            u8[i] = s[i];
    }
};

void no_cp850_byte_for_this_character(); // never defined: a compile error

// make() runs only to initialise the constexpr value, so it always runs at
// compile time and the call above stops the build.  It is constexpr rather
// than consteval because clang 14 refuses a consteval call in that
// initialiser.
template <Lit S> struct Conv {
    static constexpr std::size_t N = sizeof(S.u8);
    static constexpr std::array<char, N> make()
    {
        std::array<char, N> out{};
        std::size_t o = 0;
        for (std::size_t i = 0; i < N && S.u8[i];) {
            unsigned char c = (unsigned char)S.u8[i];
            char32_t u;
            int len;
            if (c < 0x80) { u = c; len = 1; }
            else if ((c & 0xE0) == 0xC0) { u = c & 0x1F; len = 2; }
            else if ((c & 0xF0) == 0xE0) { u = c & 0x0F; len = 3; }
            else { u = c & 0x07; len = 4; }
            for (int k = 1; k < len; k++)
                u = (u << 6) | ((unsigned char)S.u8[i + k] & 0x3F);
            int b = from_unicode(u);
            if (b < 0)
                no_cp850_byte_for_this_character();
            out[o++] = (char)b;
            i += len;
        }
        out[o] = 0;
        return out;
    }
    static constexpr std::array<char, N> value = make();
};

// Converts CP850 bytes to UTF-8 for a terminal.  With pc_glyphs the control
// bytes 0x01-0x1F and 0x7F become their PC glyphs; without it they pass as
// they are (console output, where CR and LF must act).  Returns the length
// written (always NUL-terminated when outsz > 0; output is cut to fit).
std::size_t to_utf8(const char* in, std::size_t len, char* out, std::size_t outsz, bool pc_glyphs);

// Appends the UTF-8 form of one CP850 byte to out (at most 3 bytes); returns
// the number of bytes written.
int glyph_utf8(unsigned char b, char out[4], bool pc_glyphs);

// What a text's bytes are as UTF-8: no byte above 0x7F (ascii), valid
// UTF-8 with at least one character beyond ASCII (utf8), or not UTF-8
// (other).
enum class TextKind { ascii, utf8, other };
TextKind text_kind(const char* in, std::size_t len);

// Display copy of protocol or file-system bytes: when the whole text is valid
// UTF-8 it is converted to CP850 (characters without a CP850 byte become
// "?"), otherwise the bytes are taken as CP850 already.  The original bytes
// are never changed.  Returns the length written (NUL-terminated, cut to fit).
std::size_t display_copy(const char* in, std::size_t len, char* out, std::size_t outsz);

// Decodes one UTF-8 character at s (n bytes available).  Returns its length
// (1-4) and the code point, 0 when more bytes are needed, -1 when invalid.
int utf8_decode(const unsigned char* s, std::size_t n, char32_t* u);

} // namespace cp850

// "Användning"_cp: the CP850 bytes of a UTF-8 source literal, NUL-terminated.
template <cp850::Lit S> constexpr const char* operator""_cp()
{
    return cp850::Conv<S>::value.data();
}
