// The terminal key decoder: every byte sequence the supported terminals send
// (xterm, VTE, tmux, screen, the Linux console, rxvt) and the KeyCode each
// one means, in the tables of this one file.
//
// Escape sequences are generated once from templates.  A template names a key
// row (the key's plain, Shift, Ctrl and Alt codes, as the PC keyboard gives
// them) and either a fixed modifier or a '#' where the xterm modifier
// parameter goes (2 Shift, 3 Alt, 4 Shift+Alt, 5 Ctrl, 6 Ctrl+Shift,
// 7 Ctrl+Alt, 8 all three); Ctrl wins over Alt, Alt over Shift.  Esc in front
// of a whole sequence adds Alt, as rxvt and the Linux console send it.
//
// Nothing unknown may reach the program as keys: unknown sequences, the
// string sequences terminals answer queries with, and sequences too long
// for the input buffer are dropped whole.
#include "platform/keydecode.h"

#include <cstring>

#include "platform/cp850.h"

namespace {

struct KeyRow {
    int plain, shift, ctrl, alt; // 0: that combination has no KeyCode
};

enum Row {
    R_F1, R_F2, R_F3, R_F4, R_F5, R_F6, R_F7, R_F8, R_F9, R_F10, R_F11, R_F12,
    R_UP, R_DOWN, R_RIGHT, R_LEFT,
    R_HOME, R_END, R_PGUP, R_PGDN, R_INS, R_DEL, R_GOLD,
    R_KP_PLUS, R_KP_MINUS, R_KP_STAR, R_KP_SLASH, R_KP_ENTER, R_KP_EQUAL,
    R_BACKTAB, R_TAB, R_ENTER, R_BKSP, R_ESC,
    ROW_COUNT
};

const KeyRow rows[ROW_COUNT] = {
    {315, 340, 350, 360}, {316, 341, 351, 361}, {317, 342, 352, 362}, {318, 343, 353, 363},
    {319, 344, 354, 364}, {320, 345, 355, 365}, {321, 346, 356, 366}, {322, 347, 357, 367},
    {323, 348, 358, 368}, {324, 349, 359, 369}, {389, 391, 393, 395}, {390, 392, 394, 396},
    {328, 328, 397, 408}, {336, 336, 401, 416}, {333, 333, 372, 413}, {331, 331, 371, 411},
    {327, 327, 375, 407}, {335, 335, 373, 415}, {329, 329, 388, 409}, {337, 337, 374, 417},
    {338, 338, 402, 418}, {339, 339, 403, 419}, {332, 332, 399, 0},
    {43, 43, 400, 334}, {45, 45, 398, 330}, {42, 42, 406, 311}, {47, 47, 405, 420},
    {13, 13, 10, 422}, {61, 61, 0, 0},
    {271, 271, 0, 0}, {9, 271, 404, 421}, {13, 13, 10, 284}, {8, 8, 127, 270}, {27, 27, 27, 257},
};

enum { MOD_PARAM = 0 }; // the template carries '#' for the modifier parameter

struct Template {
    const char* seq; // the bytes, '#' standing for the modifier digit
    int row;
    int mod; // MOD_PARAM, or the xterm modifier number it stands for (1 = none)
};

#define E "\x1b"
const Template templates[] = {
    // Cursor keys: xterm/VTE/tmux/screen/Linux console, normal and
    // application cursor mode; rxvt's Shift (CSI a) and Ctrl (SS3 a) forms.
    {E "[A", R_UP, 1}, {E "OA", R_UP, 1}, {E "[1;#A", R_UP, MOD_PARAM}, {E "O#A", R_UP, MOD_PARAM},
    {E "[B", R_DOWN, 1}, {E "OB", R_DOWN, 1}, {E "[1;#B", R_DOWN, MOD_PARAM}, {E "O#B", R_DOWN, MOD_PARAM},
    {E "[C", R_RIGHT, 1}, {E "OC", R_RIGHT, 1}, {E "[1;#C", R_RIGHT, MOD_PARAM}, {E "O#C", R_RIGHT, MOD_PARAM},
    {E "[D", R_LEFT, 1}, {E "OD", R_LEFT, 1}, {E "[1;#D", R_LEFT, MOD_PARAM}, {E "O#D", R_LEFT, MOD_PARAM},
    {E "[a", R_UP, 2}, {E "[b", R_DOWN, 2}, {E "[c", R_RIGHT, 2}, {E "[d", R_LEFT, 2},
    {E "Oa", R_UP, 5}, {E "Ob", R_DOWN, 5}, {E "Oc", R_RIGHT, 5}, {E "Od", R_LEFT, 5},

    // Home and End: CSI H/F (xterm), SS3 H/F (application mode), CSI 1~/4~
    // (screen, tmux, Linux console), CSI 7~/8~ (rxvt, with $ Shift, ^ Ctrl,
    // @ Ctrl+Shift).
    {E "[H", R_HOME, 1}, {E "OH", R_HOME, 1}, {E "[1;#H", R_HOME, MOD_PARAM},
    {E "[1~", R_HOME, 1}, {E "[1;#~", R_HOME, MOD_PARAM},
    {E "[7~", R_HOME, 1}, {E "[7$", R_HOME, 2}, {E "[7^", R_HOME, 5}, {E "[7@", R_HOME, 6},
    {E "[F", R_END, 1}, {E "OF", R_END, 1}, {E "[1;#F", R_END, MOD_PARAM},
    {E "[4~", R_END, 1}, {E "[4;#~", R_END, MOD_PARAM},
    {E "[8~", R_END, 1}, {E "[8$", R_END, 2}, {E "[8^", R_END, 5}, {E "[8@", R_END, 6},

    // Insert, Delete, PgUp, PgDn.
    {E "[2~", R_INS, 1}, {E "[2;#~", R_INS, MOD_PARAM}, {E "[2$", R_INS, 2}, {E "[2^", R_INS, 5}, {E "[2@", R_INS, 6},
    {E "[3~", R_DEL, 1}, {E "[3;#~", R_DEL, MOD_PARAM}, {E "[3$", R_DEL, 2}, {E "[3^", R_DEL, 5}, {E "[3@", R_DEL, 6},
    {E "[5~", R_PGUP, 1}, {E "[5;#~", R_PGUP, MOD_PARAM}, {E "[5$", R_PGUP, 2}, {E "[5^", R_PGUP, 5}, {E "[5@", R_PGUP, 6},
    {E "[6~", R_PGDN, 1}, {E "[6;#~", R_PGDN, MOD_PARAM}, {E "[6$", R_PGDN, 2}, {E "[6^", R_PGDN, 5}, {E "[6@", R_PGDN, 6},

    // F1-F4: SS3 P-S (xterm, VTE, tmux, screen) with CSI 1;mP or the older
    // SS3 mP when modified; CSI 11~-14~ (rxvt, vt220 mode); CSI [A-[D
    // (Linux console).
    {E "OP", R_F1, 1}, {E "[1;#P", R_F1, MOD_PARAM}, {E "O#P", R_F1, MOD_PARAM}, {E "O1;#P", R_F1, MOD_PARAM},
    {E "OQ", R_F2, 1}, {E "[1;#Q", R_F2, MOD_PARAM}, {E "O#Q", R_F2, MOD_PARAM}, {E "O1;#Q", R_F2, MOD_PARAM},
    {E "OR", R_F3, 1}, {E "[1;#R", R_F3, MOD_PARAM}, {E "O#R", R_F3, MOD_PARAM}, {E "O1;#R", R_F3, MOD_PARAM},
    {E "OS", R_F4, 1}, {E "[1;#S", R_F4, MOD_PARAM}, {E "O#S", R_F4, MOD_PARAM}, {E "O1;#S", R_F4, MOD_PARAM},
    {E "[[A", R_F1, 1}, {E "[[B", R_F2, 1}, {E "[[C", R_F3, 1}, {E "[[D", R_F4, 1}, {E "[[E", R_F5, 1},

    // F1-F12 as CSI n~ with the modifier parameter, and rxvt's $ ^ @ forms.
    {E "[11~", R_F1, 1}, {E "[11;#~", R_F1, MOD_PARAM}, {E "[11$", R_F1, 2}, {E "[11^", R_F1, 5}, {E "[11@", R_F1, 6},
    {E "[12~", R_F2, 1}, {E "[12;#~", R_F2, MOD_PARAM}, {E "[12$", R_F2, 2}, {E "[12^", R_F2, 5}, {E "[12@", R_F2, 6},
    {E "[13~", R_F3, 1}, {E "[13;#~", R_F3, MOD_PARAM}, {E "[13$", R_F3, 2}, {E "[13^", R_F3, 5}, {E "[13@", R_F3, 6},
    {E "[14~", R_F4, 1}, {E "[14;#~", R_F4, MOD_PARAM}, {E "[14$", R_F4, 2}, {E "[14^", R_F4, 5}, {E "[14@", R_F4, 6},
    {E "[15~", R_F5, 1}, {E "[15;#~", R_F5, MOD_PARAM}, {E "[15$", R_F5, 2}, {E "[15^", R_F5, 5}, {E "[15@", R_F5, 6},
    {E "[17~", R_F6, 1}, {E "[17;#~", R_F6, MOD_PARAM}, {E "[17$", R_F6, 2}, {E "[17^", R_F6, 5}, {E "[17@", R_F6, 6},
    {E "[18~", R_F7, 1}, {E "[18;#~", R_F7, MOD_PARAM}, {E "[18$", R_F7, 2}, {E "[18^", R_F7, 5}, {E "[18@", R_F7, 6},
    {E "[19~", R_F8, 1}, {E "[19;#~", R_F8, MOD_PARAM}, {E "[19$", R_F8, 2}, {E "[19^", R_F8, 5}, {E "[19@", R_F8, 6},
    {E "[20~", R_F9, 1}, {E "[20;#~", R_F9, MOD_PARAM}, {E "[20$", R_F9, 2}, {E "[20^", R_F9, 5}, {E "[20@", R_F9, 6},
    {E "[21~", R_F10, 1}, {E "[21;#~", R_F10, MOD_PARAM}, {E "[21$", R_F10, 2}, {E "[21^", R_F10, 5}, {E "[21@", R_F10, 6},
    {E "[23~", R_F11, 1}, {E "[23;#~", R_F11, MOD_PARAM}, {E "[23$", R_F11, 2}, {E "[23^", R_F11, 5}, {E "[23@", R_F11, 6},
    {E "[24~", R_F12, 1}, {E "[24;#~", R_F12, MOD_PARAM}, {E "[24$", R_F12, 2}, {E "[24^", R_F12, 5}, {E "[24@", R_F12, 6},
    // rxvt and the Linux console send Shift-F3..F10 as F13..F20 (Shift-F1
    // and Shift-F2 come as F11 and F12 there and cannot be told apart).
    {E "[25~", R_F3, 2}, {E "[26~", R_F4, 2}, {E "[28~", R_F5, 2}, {E "[29~", R_F6, 2},
    {E "[31~", R_F7, 2}, {E "[32~", R_F8, 2}, {E "[33~", R_F9, 2}, {E "[34~", R_F10, 2},
    {E "[25^", R_F3, 6}, {E "[26^", R_F4, 6}, {E "[28^", R_F5, 6}, {E "[29^", R_F6, 6},
    {E "[31^", R_F7, 6}, {E "[32^", R_F8, 6}, {E "[33^", R_F9, 6}, {E "[34^", R_F10, 6},

    // Keypad centre (5 without NumLock): xterm CSI E / SS3 E, the Linux
    // console's CSI G, rxvt's SS3 u.
    {E "[E", R_GOLD, 1}, {E "OE", R_GOLD, 1}, {E "[1;#E", R_GOLD, MOD_PARAM}, {E "O#E", R_GOLD, MOD_PARAM},
    {E "[G", R_GOLD, 1}, {E "Ou", R_GOLD, 1}, {E "O#u", R_GOLD, MOD_PARAM},

    // Keypad in application mode: operators and Enter (SS3 l is the Linux
    // console's plus), and the keys 0-9 and the point, which the key table
    // knows by their NumLock-off roles.
    {E "Ok", R_KP_PLUS, 1}, {E "O#k", R_KP_PLUS, MOD_PARAM}, {E "O1;#k", R_KP_PLUS, MOD_PARAM}, {E "[1;#k", R_KP_PLUS, MOD_PARAM},
    {E "Ol", R_KP_PLUS, 1},
    {E "Om", R_KP_MINUS, 1}, {E "O#m", R_KP_MINUS, MOD_PARAM}, {E "O1;#m", R_KP_MINUS, MOD_PARAM}, {E "[1;#m", R_KP_MINUS, MOD_PARAM},
    {E "Oj", R_KP_STAR, 1}, {E "O#j", R_KP_STAR, MOD_PARAM}, {E "O1;#j", R_KP_STAR, MOD_PARAM}, {E "[1;#j", R_KP_STAR, MOD_PARAM},
    {E "Oo", R_KP_SLASH, 1}, {E "O#o", R_KP_SLASH, MOD_PARAM}, {E "O1;#o", R_KP_SLASH, MOD_PARAM}, {E "[1;#o", R_KP_SLASH, MOD_PARAM},
    {E "OM", R_KP_ENTER, 1}, {E "O#M", R_KP_ENTER, MOD_PARAM}, {E "O1;#M", R_KP_ENTER, MOD_PARAM}, {E "[1;#M", R_KP_ENTER, MOD_PARAM},
    {E "OX", R_KP_EQUAL, 1},
    {E "Op", R_INS, 1}, {E "On", R_DEL, 1}, {E "Oq", R_END, 1}, {E "Or", R_DOWN, 1}, {E "Os", R_PGDN, 1},
    {E "Ot", R_LEFT, 1}, {E "Ov", R_RIGHT, 1}, {E "Ow", R_HOME, 1}, {E "Ox", R_UP, 1}, {E "Oy", R_PGUP, 1},

    // Shift-Tab, and Tab/Enter/Backspace/Esc with modifiers as xterm's
    // modifyOtherKeys (CSI 27;m;c~) and the CSI c;m u form report them.
    {E "[Z", R_BACKTAB, 1},
    {E "[27;#;9~", R_TAB, MOD_PARAM}, {E "[9;#u", R_TAB, MOD_PARAM},
    {E "[27;#;13~", R_ENTER, MOD_PARAM}, {E "[13;#u", R_ENTER, MOD_PARAM},
    {E "[27;#;127~", R_BKSP, MOD_PARAM}, {E "[127;#u", R_BKSP, MOD_PARAM},
    {E "[27;#;27~", R_ESC, MOD_PARAM}, {E "[27;#u", R_ESC, MOD_PARAM},
};
#undef E

// Alt+key arrives as Esc followed by the key's character; these are the
// Alt codes of the PC keyboard (one code for both characters of a key).
struct AltKey {
    const char* chars;
    int code;
};
const AltKey alt_keys[] = {
    {"aA", 286}, {"bB", 304}, {"cC", 302}, {"dD", 288}, {"eE", 274}, {"fF", 289}, {"gG", 290},
    {"hH", 291}, {"iI", 279}, {"jJ", 292}, {"kK", 293}, {"lL", 294}, {"mM", 306}, {"nN", 305},
    {"oO", 280}, {"pP", 281}, {"qQ", 272}, {"rR", 275}, {"sS", 287}, {"tT", 276}, {"uU", 278},
    {"vV", 303}, {"wW", 273}, {"xX", 301}, {"yY", 277}, {"zZ", 300},
    {"1!", 376}, {"2@", 377}, {"3#", 378}, {"4$", 379}, {"5%", 380}, {"6^", 381}, {"7&", 382},
    {"8*", 383}, {"9(", 384}, {"0)", 385},
    {"`~", 297}, {"-_", 386}, {"=+", 387}, {"\\|", 299}, {"[{", 282}, {"]}", 283}, {";:", 295},
    {"'\"", 296}, {",<", 307}, {".>", 308}, {"/?", 309},
    {"\x7f\x08", 270}, {"\r", 284}, {"\t", 421}, {" ", 32},
};

int alt_code(unsigned char c)
{
    for (const AltKey& a : alt_keys)
        for (const char* p = a.chars; *p; p++)
            if ((unsigned char)*p == c)
                return a.code;
    return 0;
}

struct Seq {
    char s[16];
    unsigned char len;
    unsigned char row;
    unsigned char mods; // bit 0 Shift, bit 1 Alt, bit 2 Ctrl
};

struct SeqTable {
    Seq seq[sizeof templates / sizeof templates[0] * 7];
    int count = 0;
    SeqTable()
    {
        for (const Template& t : templates) {
            int first = t.mod == MOD_PARAM ? 2 : t.mod;
            int last = t.mod == MOD_PARAM ? 8 : t.mod;
            for (int m = first; m <= last && count < (int)(sizeof seq / sizeof seq[0]); m++) {
                Seq& q = seq[count];
                int n = 0;
                for (const char* p = t.seq; *p && n < (int)sizeof q.s - 1; p++)
                    q.s[n++] = *p == '#' ? (char)('0' + m) : *p;
                q.s[n] = 0;
                q.len = (unsigned char)n;
                q.row = (unsigned char)t.row;
                q.mods = (unsigned char)(m - 1);
                count++;
            }
        }
    }
};

const SeqTable& table()
{
    static const SeqTable t;
    return t;
}

int code_of(int row, int mods)
{
    const KeyRow& r = rows[row];
    if (mods & 4)
        return r.ctrl;
    if (mods & 2)
        return r.alt;
    if (mods & 1)
        return r.shift;
    return r.plain;
}

enum Match { M_KEY, M_PREFIX, M_UNKNOWN };

// Looks buf up among the escape sequences: a whole sequence at its front
// (*used, *row, *mods set), a beginning of some sequence, or neither.
Match match_seq(const unsigned char* buf, int len, int* used, int* row, int* mods)
{
    const SeqTable& t = table();
    bool prefix = false;
    for (int i = 0; i < t.count; i++) {
        const Seq& q = t.seq[i];
        if (q.len <= len) {
            if (std::memcmp(q.s, buf, q.len) == 0) {
                *used = q.len;
                *row = q.row;
                *mods = q.mods;
                return M_KEY;
            }
        } else if (!prefix && std::memcmp(q.s, buf, (size_t)len) == 0) {
            prefix = true;
        }
    }
    return prefix ? M_PREFIX : M_UNKNOWN;
}

enum { SEQ_MAX = 32 }; // an unknown sequence longer than this is cut off

// Length of the unknown CSI/SS3 sequence at buf (buf[0] Esc, buf[1] '[' or
// 'O'): up to and including its final byte.  Returns 0 when the final byte
// has not arrived yet, or -n when a byte that cannot belong to a sequence
// ends it after n bytes.
int sequence_extent(const unsigned char* buf, int len)
{
    int i = 2;
    if (buf[1] == '[' && len > 2 && buf[2] == '[') { // Linux console F1-F5
        if (len < 4)
            return 0;
        return buf[3] >= 0x40 && buf[3] <= 0x7E ? 4 : -3;
    }
    for (; i < len; i++) {
        unsigned char c = buf[i];
        // rxvt ends Shift forms with '$' after plain digits ("Esc [ 2 $");
        // after other parameters it is an intermediate byte, as in the
        // mode report "Esc [ ? 1 ; 2 $ y", whose final byte still follows.
        if (c == '$' && i > 2 && std::strspn((const char*)buf + 2, "0123456789") >= (std::size_t)(i - 2))
            return i + 1;
        if (c >= 0x20 && c <= 0x3F)
            continue;
        if (c >= 0x40 && c <= 0x7E)
            return i + 1;
        return -i;
    }
    return 0;
}

// A CSI or SS3 sequence (buf[0] Esc, buf[1] '[' or 'O').
KeyDecoded decode_sequence(const unsigned char* buf, int len, bool timed_out)
{
    int used, row, mods;
    switch (match_seq(buf, len, &used, &row, &mods)) {
    case M_KEY:
        return {code_of(row, mods), used};
    case M_PREFIX:
        if (!timed_out)
            return {0, 0};
        if (len == 2) // Esc [ or Esc O typed as Alt-[ / Alt-O
            return {alt_code(buf[1]), 2};
        return {0, len};
    case M_UNKNOWN:
        break;
    }
    int n = sequence_extent(buf, len);
    if (n > 0)
        return {0, n};
    if (n < 0)
        return {0, -n};
    if (timed_out)
        return {0, len};
    if (len < SEQ_MAX)
        return {0, 0};
    // Too long for any key: dropped, and the rest of it as it comes.
    return {0, len, KEY_SKIP_CSI};
}

enum { STRING_CUT = 64 }; // an unfinished string longer than this is cut

bool is_string_intro(unsigned char c)
{
    return c == 'P' || c == ']' || c == '_' || c == '^' || c == 'X';
}

// A string sequence (buf[0] Esc, buf[1] its introducer): control strings
// that terminals send in answer to queries, never keys.  They end with ST
// (Esc \), an OSC also with BEL; an Esc followed by anything else cuts the
// string and begins the next sequence, as terminals treat it.  The
// introducer alone, with nothing after it, is the Alt key typed.
KeyDecoded decode_string(const unsigned char* buf, int len, bool timed_out)
{
    if (len == 2)
        return timed_out ? KeyDecoded{alt_code(buf[1]), 2} : KeyDecoded{0, 0};
    bool osc = buf[1] == ']';
    for (int i = 2; i < len; i++) {
        if (osc && buf[i] == 0x07)
            return {0, i + 1};
        if (buf[i] != 0x1B)
            continue;
        if (i + 1 == len)
            break;
        return buf[i + 1] == '\\' ? KeyDecoded{0, i + 2} : KeyDecoded{0, i};
    }
    if (timed_out)
        return {0, len};
    if (len < STRING_CUT)
        return {0, 0};
    // An Esc at the end may be half of the terminator; the skip sees it.
    int used = buf[len - 1] == 0x1B ? len - 1 : len;
    return {0, used, osc ? KEY_SKIP_OSC : KEY_SKIP_STRING};
}

// A byte sequence starting with Esc.
KeyDecoded decode_escape(const unsigned char* buf, int len, bool timed_out)
{
    if (len == 1)
        return timed_out ? KeyDecoded{27, 1} : KeyDecoded{0, 0};
    // A run of three or more Esc bytes is no key anyone typed: all but the
    // last are dropped, and that one goes with what follows (a lone Esc
    // after the wait).  A run split across reads collapses the same way.
    int run = 1;
    while (run < len && buf[run] == 0x1B)
        run++;
    if (run >= 3)
        return {0, run - 1};
    unsigned char c = buf[1];
    if (c == '[' || c == 'O')
        return decode_sequence(buf, len, timed_out);
    if (is_string_intro(c))
        return decode_string(buf, len, timed_out);
    if (c == 0x1B) {
        if (len == 2)
            return timed_out ? KeyDecoded{257, 2} : KeyDecoded{0, 0};
        if (is_string_intro(buf[2])) {
            KeyDecoded d = decode_string(buf + 1, len - 1, timed_out);
            if (d.used == 0)
                return d;
            if (d.key != 0) // Esc, then the introducer typed as an Alt key
                return {27, 1};
            return {0, d.used + 1, d.skip};
        }
        if (buf[2] != '[' && buf[2] != 'O')
            return {257, 2};
        // Esc before a whole sequence: the Alt form of that key.
        int used, row, mods;
        switch (match_seq(buf + 1, len - 1, &used, &row, &mods)) {
        case M_KEY:
            return {code_of(row, mods | 2), used + 1};
        case M_PREFIX:
            if (!timed_out)
                return {0, 0};
            if (len == 3) // Esc, then Esc [ / Esc O typed as an Alt key
                return {27, 1};
            return {0, len};
        case M_UNKNOWN:
            break;
        }
        KeyDecoded d = decode_sequence(buf + 1, len - 1, timed_out);
        if (d.used == 0)
            return d;
        return {0, d.used + 1, d.skip};
    }
    if (c < 0x80) {
        int code = alt_code(c);
        return {code, 2};
    }
    // Alt with a non-ASCII character has no code: drop both.
    char32_t u;
    int n = cp850::utf8_decode(buf + 1, (size_t)(len - 1), &u);
    if (n == 0)
        return timed_out ? KeyDecoded{0, len} : KeyDecoded{0, 0};
    if (n < 0)
        return {0, 1};
    return {0, 1 + n};
}

} // namespace

KeyDecoded key_decode(const unsigned char* buf, int len, bool timed_out)
{
    if (len <= 0)
        return {0, 0};
    unsigned char c = buf[0];
    if (c == 0x1B)
        return decode_escape(buf, len, timed_out);
    if (c == 0x00) // Ctrl-@ / Ctrl-2
        return {259, 1};
    if (c == 0x7F || c == 0x08)
        return {8, 1};
    if (c < 0x80)
        return {c, 1};
    char32_t u;
    int n = cp850::utf8_decode(buf, (size_t)len, &u);
    if (n == 0)
        return timed_out ? KeyDecoded{0, len} : KeyDecoded{0, 0};
    if (n < 0)
        return {0, 1};
    int b = cp850::from_unicode(u);
    return {b > 0 ? b : 0, n};
}

int key_wait_ms(const unsigned char* buf, int len)
{
    (void)buf;
    return len <= 2 ? KEY_ESC_WAIT_MS : KEY_SEQ_WAIT_MS;
}

void key_skip_start(KeySkip* s, const KeyDecoded& d)
{
    s->mode = d.skip;
    s->dropped = d.used;
}

int key_skip(KeySkip* s, const unsigned char* buf, int len)
{
    int i = 0;
    bool done = false;
    while (i < len && !done) {
        unsigned char c = buf[i];
        if (s->mode == KEY_SKIP_CSI) {
            // Parameter and intermediate bytes go on; a final byte ends the
            // sequence; anything else ends it and is input again.
            done = c < 0x20 || c > 0x3F;
            if (c >= 0x20 && c <= 0x7E)
                i++;
        } else if (c == 0x07 && s->mode == KEY_SKIP_OSC) {
            i++;
            done = true;
        } else if (c == 0x1B) {
            if (i + 1 == len)
                break; // maybe ST: decided by the next byte
            if (buf[i + 1] == '\\')
                i += 2;
            done = true; // any other Esc begins the next sequence
        } else {
            i++;
        }
    }
    s->dropped += i;
    if (done || s->dropped >= KEY_SKIP_MAX)
        s->mode = KEY_SKIP_NONE;
    return i;
}
