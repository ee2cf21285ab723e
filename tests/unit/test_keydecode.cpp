// The terminal key decoder: byte sequences of the terminals we support,
// modifiers, keypad, UTF-8 letters, Esc against Alt, and unknown or
// unfinished sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keydecode.h"
#include "settings/keys.h"

namespace {

// Decodes all bytes the way the keyboard does: without a time-out while
// bytes are there, and with one once an unfinished rest has stopped coming.
std::vector<int> decode_all(const std::string& bytes)
{
    std::vector<int> keys;
    const unsigned char* b = (const unsigned char*)bytes.data();
    int len = (int)bytes.size(), pos = 0;
    while (pos < len) {
        KeyDecoded d = key_decode(b + pos, len - pos, false);
        if (d.used == 0)
            d = key_decode(b + pos, len - pos, true);
        if (d.used <= 0 || d.used > len - pos) {
            keys.push_back(-1000); // a decoder fault; makes the row fail
            break;
        }
        if (d.key != 0)
            keys.push_back(d.key);
        pos += d.used;
    }
    return keys;
}

int K(const char* name)
{
    int code = KeyNameToCode(name);
    EXPECT_GT(code, 0) << "no key named " << name;
    return code;
}

std::string show(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        char tmp[8];
        if (c == 0x1B)
            out += "\\e";
        else if (c < 0x20 || c >= 0x7F) {
            snprintf(tmp, sizeof tmp, "\\x%02x", c);
            out += tmp;
        } else
            out += (char)c;
    }
    return out;
}

struct Row {
    const char* what;
    std::string bytes;
    std::vector<int> keys;
};

void check_rows(const std::vector<Row>& rows)
{
    for (const Row& r : rows)
        EXPECT_EQ(decode_all(r.bytes), r.keys) << r.what << ": " << show(r.bytes);
}

} // namespace

TEST(KeyDecode, PlainBytesAndControlKeys)
{
    check_rows({
        {"letters and punctuation", "qZ~ ", {113, 90, 126, 32}},
        {"enter, ctrl-enter, tab", "\r\n\t", {K("enter"), K("ctrl-j"), K("tab")}},
        {"backspace either way", std::string("\x7f\x08", 2), {8, 8}},
        {"ctrl-c ctrl-s ctrl-q ctrl-p ctrl-z", "\x03\x13\x11\x10\x1a", {3, 19, 17, 16, 26}},
        {"ctrl-@ is a NUL byte", std::string("\0", 1), {K("ctrl-at")}},
    });
}

TEST(KeyDecode, Utf8LettersBecomeCp850)
{
    check_rows({
        {"a ring", "\xc3\xa5", {134}},
        {"e acute", "\xc3\xa9", {130}},
        {"capital O acute is typeable", "\xc3\x93", {224}},
        {"euro sign has no CP850 byte", "x\xe2\x82\xacy", {'x', 'y'}},
        {"emoji has no CP850 byte", "\xf0\x9f\x98\x80z", {'z'}},
        {"stray continuation byte", "\xa5q", {'q'}},
        {"lead byte cut by ASCII", "\xc3(", {'('}},
        {"lead byte at the end", "a\xc3", {'a'}},
    });
}

TEST(KeyDecode, EscAloneAgainstAltKeys)
{
    check_rows({
        {"lone esc after the wait", "\x1b", {27}},
        {"alt-x both cases", "\x1bx\x1bX", {K("alt-x"), K("alt-x")}},
        {"alt-a alt-z", "\x1b" "a\x1bz", {286, 300}},
        {"alt with equals is alt-plus", "\x1b=", {387}},
        {"alt-1 alt-0 alt-slash", "\x1b" "1\x1b" "0\x1b/", {K("alt-1"), K("alt-0"), K("alt-slash")}},
        {"alt-esc", "\x1b\x1b", {K("alt-esc")}},
        {"alt-enter alt-backspace alt-tab", "\x1b\r\x1b\x7f\x1b\t", {K("alt-enter"), K("alt-backspace"), K("alt-tab")}},
        {"alt-[ and alt-o typed alone", "\x1b[", {K("alt-lrbracket")}},
        {"alt-o typed alone", "\x1bO", {K("alt-o")}},
        {"alt with a letter outside ASCII", "\x1b\xc3\xa5z", {'z'}},
        {"alt with a control key", "\x1b\x01q", {'q'}},
    });
}

TEST(KeyDecode, XtermVteTmuxScreen)
{
    check_rows({
        {"f1-f4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {315, 316, 317, 318}},
        {"f5-f12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {319, 320, 321, 322, 323, 324, 389, 390}},
        {"shift-f5", "\x1b[15;2~", {344}},
        {"alt-f3", "\x1b[1;3R", {362}},
        {"ctrl-f5", "\x1b[15;5~", {354}},
        {"ctrl-f1 shift-f12 alt-f11", "\x1b[1;5P\x1b[24;2~\x1b[23;3~", {K("ctrl-f1"), K("shift-f12"), K("alt-f11")}},
        {"old xterm shift-f1", "\x1bO2P", {K("shift-f1")}},
        {"arrows normal and application", "\x1b[A\x1b[B\x1bOC\x1bOD", {328, 336, 333, 331}},
        {"ctrl and alt arrows", "\x1b[1;5A\x1b[1;3D\x1b[1;5C", {K("ctrl-up"), K("alt-left"), K("ctrl-right")}},
        {"shift arrow is the arrow", "\x1b[1;2B", {K("down")}},
        {"ctrl-shift is ctrl", "\x1b[1;6A", {K("ctrl-up")}},
        {"home end", "\x1b[H\x1b[F\x1bOH\x1bOF", {327, 335, 327, 335}},
        {"tmux screen home end", "\x1b[1~\x1b[4~", {327, 335}},
        {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {338, 339, 329, 337}},
        {"ctrl-pgdn", "\x1b[6;5~", {374}},
        {"alt-insert ctrl-delete ctrl-home alt-end", "\x1b[2;3~\x1b[3;5~\x1b[1;5H\x1b[1;3F",
         {K("alt-insert"), K("ctrl-delete"), K("ctrl-home"), K("alt-end")}},
        {"shift-tab", "\x1b[Z", {271}},
        {"ctrl-tab and ctrl-enter reported as other keys", "\x1b[27;5;9~\x1b[9;5u\x1b[13;5u",
         {K("ctrl-tab"), K("ctrl-tab"), K("ctrl-enter")}},
        {"several keys in one read", "\x1bOP\x1b[6~ab", {315, 337, 'a', 'b'}},
    });
}

TEST(KeyDecode, LinuxConsoleAndRxvt)
{
    check_rows({
        {"console f1-f5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {315, 316, 317, 318, 319}},
        {"console keypad centre", "\x1b[G", {K("gold")}},
        {"rxvt f1-f4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {315, 316, 317, 318}},
        {"rxvt home end", "\x1b[7~\x1b[8~", {327, 335}},
        {"rxvt ctrl forms", "\x1b[8^\x1b[11^\x1b[6^", {K("ctrl-end"), K("ctrl-f1"), K("ctrl-pgdn")}},
        {"rxvt shift forms", "\x1b[23$\x1b[5$", {K("shift-f11"), K("pgup")}},
        {"shifted f-keys as f13-f20", "\x1b[25~\x1b[28~\x1b[34~", {K("shift-f3"), K("shift-f5"), K("shift-f10")}},
        {"rxvt shift and ctrl arrows", "\x1b[c\x1bOa", {K("right"), K("ctrl-up")}},
        {"esc-prefixed alt cursor keys", "\x1b\x1b[A\x1b\x1b[6~\x1b\x1bOP", {K("alt-up"), K("alt-pgdn"), K("alt-f1")}},
    });
}

TEST(KeyDecode, KeypadApplicationMode)
{
    check_rows({
        {"operators", "\x1bOk\x1bOm\x1bOj\x1bOo", {K("numplus"), K("numminus"), K("numasterisk"), K("numslash")}},
        {"enter", "\x1bOM", {K("numenter")}},
        {"centre", "\x1bOu\x1b[E\x1bOE", {332, 332, 332}},
        {"ctrl forms", "\x1bO5k\x1bO5m\x1bO5M\x1b[1;5E", {400, 398, 10, K("ctrl-gold")}},
        {"alt forms", "\x1bO3k\x1bO3m\x1bO3j\x1bO3o\x1bO3M", {334, 330, 311, 420, 422}},
        {"alt by esc prefix", "\x1b\x1bOk", {334}},
        {"digits by their cursor roles", "\x1bOw\x1bOx\x1bOp\x1bOn", {327, 328, K("numinsert"), K("numdelete")}},
        {"alt-gold has no code", "\x1b\x1bOuq", {'q'}},
    });
}

TEST(KeyDecode, UnknownSequencesAreDroppedWhole)
{
    check_rows({
        {"unknown CSI tilde", "\x1b[99~a", {'a'}},
        {"unknown modified final", "\x1b[1;5Xb", {'b'}},
        {"bracketed paste markers", "\x1b[200~hi\x1b[201~", {'h', 'i'}},
        {"SGR mouse report", "\x1b[<0;10;5Mq", {'q'}},
        {"cursor position report", "\x1b[12;40Rq", {'q'}},
        {"device attributes", "\x1b[?1;2cq", {'q'}},
        {"unknown SS3", "\x1bOzq", {'q'}},
        {"rxvt-style unknown", "\x1b[99$q", {'q'}},
        {"sequence cut by the next one", "\x1b[1;5\x1b[A", {K("up")}},
        {"sequence cut by a control byte", "\x1b[1;\x03", {3}},
        {"unfinished at the end", "x\x1b[1;5", {'x'}},
        {"unfinished utf-8 after alt", "\x1b\xc3", {}},
    });
}

TEST(KeyDecode, UnfinishedSequencesWaitForMoreBytes)
{
    const char* prefixes[] = {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[1;", "\x1b[1;5", "\x1b[15;5",
                              "\x1b[[", "\x1b\x1b", "\x1b\x1b[", "\x1b\x1b[6", "\x1b[27;5;9", "\x1b[99",
                              "\xc3", "\xe2\x82", "\x1bO5"};
    for (const char* p : prefixes) {
        KeyDecoded d = key_decode((const unsigned char*)p, (int)strlen(p), false);
        EXPECT_EQ(d.used, 0) << show(p);
    }
    // The Esc wait is short; a longer unfinished sequence may take longer.
    EXPECT_EQ(key_wait_ms((const unsigned char*)"\x1b", 1), KEY_ESC_WAIT_MS);
    EXPECT_GT(key_wait_ms((const unsigned char*)"\x1b[1;", 4), KEY_ESC_WAIT_MS);
}
