// The terminal key decoder: byte sequences of the terminals we support,
// modifiers, keypad, UTF-8 letters, Esc against Alt, and unknown,
// unfinished, string and overlong sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keydecode.h"
#include "settings/keys.h"

namespace {

// Decodes all bytes the way the keyboard does: without a time-out while
// bytes are there, and with one once an unfinished rest has stopped coming.
// window > 0: the decoder sees at most that many bytes at a time, as with
// the keyboard's input buffer, and the rest of a sequence cut there is
// skipped.
std::vector<int> decode_all(const std::string& bytes, int window = 0)
{
    // The result holds key codes in the order they were decoded. The loop below has two states:
    // while skip is active the bytes go to key_skip, otherwise to key_decode. Each turn must move
    // pos forward or end the skipping, or the loop would never finish.
    std::vector<int> keys;
    const unsigned char* b = (const unsigned char*)bytes.data();
    int len = (int)bytes.size(), pos = 0;
    KeySkip skip;
    while (pos < len) {
        // With a window of 256 and 604 bytes, the first call sees 256 bytes, as if the input
        // buffer were full. Near the end the slice shrinks to what is left, and with window 0 the
        // whole rest is passed at once.
        int avail = window > 0 && len - pos > window ? window : len - pos;
        if (skip.mode != KEY_SKIP_NONE) {
            int n = key_skip(&skip, b + pos, avail);
            // key_skip holds back a trailing Esc, because the next byte decides whether it ends
            // the string or starts a new sequence. At the end of the data no such byte exists, so
            // the Esc is counted as used here. Otherwise the next turn would use 0 bytes and be
            // reported as a fault.
            if (skip.mode != KEY_SKIP_NONE && n < avail && pos + avail == len)
                n = avail; // an Esc at the very end: nothing more comes
            // Using 0 bytes is right when the skipping has just ended, for instance when the slice
            // begins with the Esc of the next sequence. That byte must stay for key_decode on the
            // next turn.
            if (n < 0 || n > avail || (n == 0 && skip.mode != KEY_SKIP_NONE)) {
                // Expected rows hold only positive key codes, so -2000 here and -1000 below can
                // match none of them. The two values tell in the failure message which of the two
                // functions stopped.
                keys.push_back(-2000); // no progress: a skip fault
                break;
            }
            pos += n;
            continue;
        }
        // used == 0 means that the bytes so far are an unfinished sequence. The second call, with
        // the time-out set, then has to settle it. That also happens when a sequence fills the
        // window although more bytes follow, which is how an overlong sequence gets cut.
        KeyDecoded d = key_decode(b + pos, avail, false);
        if (d.used == 0)
            d = key_decode(b + pos, avail, true);
        // After the time-out the decoder must use at least one byte and no more than it was shown.
        // Going on with 0 would loop forever, and going on with too many would read past the
        // string.
        if (d.used <= 0 || d.used > avail) {
            keys.push_back(-1000); // a decoder fault; makes the row fail
            break;
        }
        // Key 0 means that bytes were used up without giving a key, as with an unknown sequence or
        // a letter that CP850 lacks.
        if (d.key != 0)
            keys.push_back(d.key);
        // The decoder asks for skipping when it gave up a sequence whose end it had not seen. The
        // state is set up from this result, and the next turn starts skipping at the first byte
        // after d.used.
        if (d.skip != KEY_SKIP_NONE)
            key_skip_start(&skip, d);
        pos += d.used;
    }
    return keys;
}

// Looks a key up by its settings name, so the rows need not repeat its number. An unknown name
// fails the test through EXPECT_GT but does not stop it, so the other rows are still checked.
int K(const char* name)
{
    int code = KeyNameToCode(name);
    EXPECT_GT(code, 0) << "no key named " << name;
    return code;
}

// Makes a byte sequence readable in a failure message: Esc becomes \e, and other control bytes and
// those from 0x7F up become hex, so "\x1b[A" prints as \e[A.
std::string show(const std::string& s)
{
    std::string out;
    // The bytes are taken as unsigned char. Where char is signed, 0xC3 would otherwise be
    // negative, pass the test for control bytes and print as a long sign-extended number that does
    // not fit in tmp.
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

// One case: the bytes go in together and must give exactly these keys in this order. An empty list
// means that everything is dropped without a key.
struct Row {
    const char* what;
    std::string bytes;
    std::vector<int> keys;
};

// EXPECT_EQ lets the remaining rows run after a failure. The message shows only the first 80
// bytes, since some rows are thousands of bytes long.
void check_rows(const std::vector<Row>& rows, int window = 0)
{
    for (const Row& r : rows)
        EXPECT_EQ(decode_all(r.bytes, window), r.keys) << r.what << ": " << show(r.bytes.substr(0, 80));
}

// Repeats a whole string, where the std::string constructor repeats only a single character:
// times("1;", 300) gives 600 bytes.
std::string times(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

} // namespace

// Carriage return and line feed are different keys here, while 0x7F and 0x08 both give 8. The NUL
// row must state its length of 1, because a string built from a plain literal would stop at the
// NUL and be empty.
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

// The bytes C3 A5 are U+00E5, which is 134 in CP850. A character without a CP850 byte uses up all
// its bytes and gives nothing, as the x and y around the euro sign show. When an ASCII byte cuts a
// character short, only the lead byte is lost and the ASCII byte is still a key.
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

// Two Esc bytes are one key, alt-esc, not Esc twice. Literals such as "\x1b" "a" are split because
// a hex escape takes in every hex digit that follows, so "\x1ba" would be read as one number too
// large for a char.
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

// The modifier parameter is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl, so 2 is Shift, 3 Alt, 5
// Ctrl and 6 Ctrl with Shift. In \x1b[27;5;9~ the modifier comes before the character code 9, Tab,
// while in \x1b[9;5u it comes after it.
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

// The console puts a second '[' where other sequences would end, so \x1b[[A must not stop there
// and leave an 'A'. With rxvt a final '^' stands for Ctrl and '$' for Shift. F13 to F20 are the
// shifted F3 to F10: \x1b[28~ is F15 and gives shift-f5.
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

// In application mode the finals p to y stand for the digits 0 to 9 and n for the decimal point.
// So w is 7 and gives Home, x is 8 and gives Up. alt-gold shows that a known key without a code
// for its modifier is still dropped whole, and the q after it survives.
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

// The letter after each sequence shows where the decoder thought it ended: too early would give
// extra keys, too late would swallow the letter. '$' ends \x1b[99$ but sits inside \x1b[?1;2$y,
// where stopping at it would give a false 'y'. A control byte or Esc cuts a sequence short and is
// then decoded itself.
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
        {"mode report with '$' inside", "\x1b[?1;2$yq", {'q'}},
        {"sequence cut by the next one", "\x1b[1;5\x1b[A", {K("up")}},
        {"sequence cut by a control byte", "\x1b[1;\x03", {3}},
        {"unfinished at the end", "x\x1b[1;5", {'x'}},
        {"unfinished utf-8 after alt", "\x1b\xc3", {}},
    });
}

// BEL ends only the OSC strings, while Esc with a backslash ends every kind. Esc followed by
// another byte abandons the string and starts a new sequence, so the arrow after \x1b]0;x is kept.
// Other control bytes are data: the \x03 inside the title must not come out as Ctrl-C.
TEST(KeyDecode, StringSequencesAreDroppedWhole)
{
    check_rows({
        {"DCS answer ended by ST", "\x1bP1$r0m\x1b\\q", {'q'}},
        {"DCS termcap answer", "\x1bP1+r544e=787465726d\x1b\\a", {'a'}},
        {"OSC colour answer ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07z", {'z'}},
        {"OSC ended by ST", "\x1b]0;title\x1b\\z", {'z'}},
        {"APC, PM and SOS", "\x1b_Gi=1;OK\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\k", {'k'}},
        {"BEL does not end a DCS", "\x1bPa\x07" "b\x1b\\c", {'c'}},
        {"control bytes inside", "\x1b]0;a\rb\x03\x1b\\c", {'c'}},
        {"cut by the next sequence", "\x1b]0;x\x1b[A", {K("up")}},
        {"unterminated at the end", "q\x1bPabc", {'q'}},
        {"long DCS", "\x1bP" + std::string(3000, 'x') + "\x1b\\q", {'q'}},
        {"Esc before a string", "\x1b\x1b]0;t\x07q", {'q'}},
        // The introducers typed alone, with nothing after them, stay Alt keys.
        {"alt-shift-p", "\x1bP", {K("alt-p")}},
        {"alt-shift-x", "\x1bX", {K("alt-x")}},
        {"esc, then alt-]", "\x1b\x1b]", {27, K("alt-rrbracket")}},
    });
}

// With the 256 bytes the keyboard buffer holds, sequences longer than that
// are cut and their rest skipped; nothing of them becomes a key.
TEST(KeyDecode, OverlongInputIsDroppedWhole)
{
    // The sequence is 603 bytes: the introducer of 2, then 600 of parameters and the final 'm'.
    // That spans three windows of 256, so the skipping has to carry over from one slice to the
    // next.
    std::string csi600 = "\x1b[" + times("1;", 300) + "m";
    // In the split ST row the introducer and 253 data bytes make 255, so the Esc is the last byte
    // of the first window and its backslash is the first of the next. Losing track there would
    // give the backslash as a key or swallow the q.
    check_rows(
        {
            {"600-byte CSI", csi600 + "q", {'q'}},
            {"600-byte CSI never finished", "\x1b[" + times("1;", 300), {}},
            {"600-byte CSI cut by a key", "\x1b[" + times("1;", 300) + "\x1b[A", {K("up")}},
            {"600-byte CSI after Esc", "\x1b" + csi600 + "q", {'q'}},
            {"5000-byte DCS", "\x1bP" + std::string(5000, 'x') + "\x1b\\q", {'q'}},
            {"ST split at the buffer's end", "\x1bP" + std::string(253, 'x') + "\x1b\\q", {'q'}},
            {"OSC ended by BEL past the buffer", "\x1b]" + std::string(1000, 'y') + "\x07q", {'q'}},
            {"long OSC cut by a key", "\x1b]" + std::string(1000, 'y') + "\x1bOP", {K("f1")}},
            {"500 Esc bytes", std::string(500, '\x1b'), {27}},
            {"Esc run before a key", std::string(500, '\x1b') + "\x1b[A", {K("up")}},
            {"three Esc and a letter", "\x1b\x1b\x1bx", {K("alt-x")}},
        },
        256);
    // Here the decoder gets everything in one call. The result must be the same as with the
    // window, so dropping a long sequence may not depend on the buffer having cut it.
    EXPECT_EQ(decode_all(std::string(500, '\x1b')), std::vector<int>{27}) << "500 Esc bytes in one read";
    EXPECT_EQ(decode_all(csi600 + "q"), std::vector<int>{'q'}) << "600-byte CSI in one read";
}

// Calls key_skip directly to check two results that decode_all hides: the number of bytes used,
// and whether the skipping is over. A byte that properly ends the sequence is counted as used, but
// one that cuts it short is left for the decoder.
TEST(KeyDecode, SkippingEndsAtTheSequenceEndOrTheBound)
{
    struct {
        const char* what;
        int mode;
        std::string bytes;
        // In "1;2;3mq" the six bytes through 'm' are used. In "1;2\rq" only three are, because the
        // carriage return is a key of its own.
        int used;
        // False means that the state stays active for the next read. For "ab\x1b" two bytes are
        // used and the Esc is kept back, since only the next byte can tell an ST from a new
        // sequence.
        bool ends;
    } rows[] = {
        {"CSI final byte", KEY_SKIP_CSI, "1;2;3mq", 6, true},
        {"CSI cut by a control byte", KEY_SKIP_CSI, "1;2\rq", 3, true},
        {"CSI cut by Esc", KEY_SKIP_CSI, "1;2\x1b[A", 3, true},
        {"CSI goes on", KEY_SKIP_CSI, "1;2;3", 5, false},
        {"string ST", KEY_SKIP_STRING, "ab\x1b\\q", 4, true},
        {"string BEL is data", KEY_SKIP_STRING, "a\x07" "b", 3, false},
        {"string Esc at the end waits", KEY_SKIP_STRING, "ab\x1b", 2, false},
        {"string cut by Esc", KEY_SKIP_STRING, "ab\x1bOP", 2, true},
        {"OSC BEL", KEY_SKIP_OSC, "ab\x07q", 3, true},
    };
    for (const auto& r : rows) {
        // The second field counts the bytes already skipped, towards KEY_SKIP_MAX. Starting at 100
        // keeps these short rows clear of the bound, so that only their bytes can end the
        // skipping.
        KeySkip st{r.mode, 100};
        int used = key_skip(&st, (const unsigned char*)r.bytes.data(), (int)r.bytes.size());
        EXPECT_EQ(used, r.used) << r.what;
        EXPECT_EQ(st.mode == KEY_SKIP_NONE, r.ends) << r.what;
    }
    // A sequence that never ends stops being skipped after the bound.
    KeySkip st{KEY_SKIP_STRING, KEY_SKIP_MAX - 10};
    // Only 10 bytes are left before the bound, yet all 100 are used: reaching the bound ends the
    // skipping after this read instead of splitting it, so no part of it turns into keys.
    std::string rest(100, 'x');
    EXPECT_EQ(key_skip(&st, (const unsigned char*)rest.data(), (int)rest.size()), 100);
    EXPECT_EQ(st.mode, KEY_SKIP_NONE);
}

// used == 0 tells the caller to keep the bytes and call again with more of them, or with the
// time-out set. Using up a prefix too early would turn the rest of the sequence into typed
// letters.
TEST(KeyDecode, UnfinishedSequencesWaitForMoreBytes)
{
    // An unknown number such as \x1b[99 has to wait as well, because only its final byte shows how
    // much to drop. No prefix holds a NUL, so strlen gives the true length.
    const char* prefixes[] = {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[1;", "\x1b[1;5", "\x1b[15;5",
                              "\x1b[[", "\x1b\x1b", "\x1b\x1b[", "\x1b\x1b[6", "\x1b[27;5;9", "\x1b[99",
                              "\xc3", "\xe2\x82", "\x1bO5", "\x1bP", "\x1b]", "\x1b]0;ti", "\x1bP1$r",
                              "\x1b]0;t\x1b", "\x1b\x1b]"};
    for (const char* p : prefixes) {
        KeyDecoded d = key_decode((const unsigned char*)p, (int)strlen(p), false);
        EXPECT_EQ(d.used, 0) << show(p);
    }
    // The Esc wait is short; a longer unfinished sequence may take longer.
    EXPECT_EQ(key_wait_ms((const unsigned char*)"\x1b", 1), KEY_ESC_WAIT_MS);
    // A single Esc may be the key itself, and its wait delays the user. Esc [ 1 ; can only be a
    // sequence on its way, so a longer wait does no harm and helps a slow line.
    EXPECT_GT(key_wait_ms((const unsigned char*)"\x1b[1;", 4), KEY_ESC_WAIT_MS);
}

// What an xterm-like terminal sends for each key of a PC keyboard, by the key
// name the settings text uses for it.  code 0: the code of the name's first
// row in the key-name table.
struct TerminalKey {
    std::string name;
    std::string bytes;
    // Needed when one name has several codes: alt-numplus is listed once as \x1b+ with the code
    // looked up, and once as \x1bO3k with 334 given here.
    int code = 0;
};

// Puts the list together from rules for letters and printable keys, a table for the irregular
// keys, and templates for the function and cursor keys. The same bytes may appear under several
// names, as \x1b does for esc and ctrl-lrbracket.
std::vector<TerminalKey> terminal_keys()
{
    std::vector<TerminalKey> keys;
    // Ctrl with a letter sends the control byte; printable keys their character.
    for (char c = 'a'; c <= 'z'; c++)
        keys.push_back({std::string("ctrl-") + c, std::string(1, (char)(c - 'a' + 1))});
    // Printable names come from the key-name table itself, so a new row with a code from 32 to 126
    // is covered without a change here.
    for (const KeyName& k : key_names)
        if (k.code >= 32 && k.code <= 126)
            keys.push_back({k.name, std::string(1, (char)k.code)});
    const std::vector<TerminalKey> fixed = {
        {"esc", "\x1b"}, {"ctrl-lrbracket", "\x1b"}, {"ctrl-backslash", "\x1c"}, {"ctrl-rrbracket", "\x1d"},
        {"ctrl-6", "\x1e"}, {"ctrl-minus", "\x1f"}, {"ctrl-2", std::string("\0", 1)},
        {"backspace", "\x7f"}, {"tab", "\t"}, {"enter", "\r"}, {"shift+tab", "\x1b[Z"},
        // Ctrl with Tab, Enter and Backspace only as xterm's modifyOtherKeys
        // or the CSI-u form report them.
        {"ctrl-tab", "\x1b[27;5;9~"}, {"ctrl-enter", "\x1b[27;5;13~"}, {"ctrl-backspace", "\x1b[127;5u"},
        // Alt sends Esc before the key.
        {"alt-esc", "\x1b\x1b"}, {"alt-tab", "\x1b\t"}, {"alt-enter", "\x1b\r"}, {"alt-backspace", "\x1b\x7f"},
        {"alt-1", "\x1b" "1"}, {"alt-exclamation", "\x1b!"}, {"alt-2", "\x1b" "2"}, {"alt-at", "\x1b@"},
        {"alt-3", "\x1b" "3"}, {"alt-grate", "\x1b#"}, {"alt-4", "\x1b" "4"}, {"alt-dollar", "\x1b$"},
        {"alt-5", "\x1b" "5"}, {"alt-percentsign", "\x1b%"}, {"alt-6", "\x1b" "6"}, {"alt-caret", "\x1b^"},
        {"alt-7", "\x1b" "7"}, {"alt-ampersand", "\x1b&"}, {"alt-8", "\x1b" "8"}, {"alt-asterisk", "\x1b*"},
        {"alt-9", "\x1b" "9"}, {"alt-lparenth", "\x1b("}, {"alt-0", "\x1b" "0"}, {"alt-rparenth", "\x1b)"},
        {"alt-backapostrophe", "\x1b`"}, {"alt-approx", "\x1b~"}, {"alt-minus", "\x1b-"}, {"alt-underline", "\x1b_"},
        {"alt-plus", "\x1b="}, {"alt-numplus", "\x1b+"}, {"alt-backslash", "\x1b\\"}, {"alt-vertline", "\x1b|"},
        {"alt-lrbracket", "\x1b["}, {"alt-lcbracket", "\x1b{"}, {"alt-rrbracket", "\x1b]"}, {"alt-rcbracket", "\x1b}"},
        {"alt-semicolon", "\x1b;"}, {"alt-colon", "\x1b:"}, {"alt-apostrophe", "\x1b'"}, {"alt-doublequote", "\x1b\""},
        {"alt-comma", "\x1b,"}, {"alt-lessthan", "\x1b<"}, {"alt-period", "\x1b."}, {"alt-greaterthan", "\x1b>"},
        {"alt-slash", "\x1b/"}, {"alt-questionmark", "\x1b?"},
        // Keypad: the centre key with NumLock off, the rest in application mode.
        {"gold", "\x1b[E"}, {"ctrl-gold", "\x1b[1;5E"}, {"numinsert", "\x1bOp"}, {"numdelete", "\x1bOn"},
        {"numslash", "\x1bOo"}, {"numasterisk", "\x1bOj"}, {"numminus", "\x1bOm"}, {"numplus", "\x1bOk"},
        {"numenter", "\x1bOM"}, {"alt-numslash", "\x1bO3o"}, {"alt-numasterisk", "\x1bO3j"},
        {"alt-numminus", "\x1bO3m"}, {"alt-numplus", "\x1bO3k", 334}, {"alt-numenter", "\x1bO3M"},
        {"ctrl-numslash", "\x1bO5o"}, {"ctrl-numasterisk", "\x1bO5j"}, {"ctrl-numminus", "\x1bO5m"},
        {"ctrl-numplus", "\x1bO5k"}, {"ctrl-numenter", "\x1bO5M"},
    };
    keys.insert(keys.end(), fixed.begin(), fixed.end());
    // Only small letters are listed. That both cases give the same Alt key is checked in
    // EscAloneAgainstAltKeys.
    for (char c = 'a'; c <= 'z'; c++)
        keys.push_back({std::string("alt-") + c, std::string("\x1b") + c});

    // Function keys and the cursor block: xterm's plain form, and the
    // modifier parameter 2 Shift, 5 Ctrl, 3 Alt.
    struct Fn {
        const char* name;
        const char* plain;
        // Every template must contain one '#', because the position found for it below is used
        // without a check.
        const char* with_mod; // '#' for the modifier
    };
    const Fn fns[] = {
        {"f1", "\x1bOP", "\x1b[1;#P"}, {"f2", "\x1bOQ", "\x1b[1;#Q"}, {"f3", "\x1bOR", "\x1b[1;#R"},
        {"f4", "\x1bOS", "\x1b[1;#S"}, {"f5", "\x1b[15~", "\x1b[15;#~"}, {"f6", "\x1b[17~", "\x1b[17;#~"},
        {"f7", "\x1b[18~", "\x1b[18;#~"}, {"f8", "\x1b[19~", "\x1b[19;#~"}, {"f9", "\x1b[20~", "\x1b[20;#~"},
        {"f10", "\x1b[21~", "\x1b[21;#~"}, {"f11", "\x1b[23~", "\x1b[23;#~"}, {"f12", "\x1b[24~", "\x1b[24;#~"},
        {"insert", "\x1b[2~", "\x1b[2;#~"}, {"delete", "\x1b[3~", "\x1b[3;#~"}, {"home", "\x1b[H", "\x1b[1;#H"},
        {"end", "\x1b[F", "\x1b[1;#F"}, {"pgup", "\x1b[5~", "\x1b[5;#~"}, {"pgdn", "\x1b[6~", "\x1b[6;#~"},
        {"left", "\x1b[D", "\x1b[1;#D"}, {"right", "\x1b[C", "\x1b[1;#C"}, {"up", "\x1b[A", "\x1b[1;#A"},
        {"down", "\x1b[B", "\x1b[1;#B"},
    };
    const std::pair<const char*, char> mods[] = {{"shift-", '2'}, {"ctrl-", '5'}, {"alt-", '3'}};
    for (const Fn& f : fns) {
        keys.push_back({f.name, f.plain});
        // The first letter is enough to tell the groups apart, since no cursor key in fns has a
        // name starting with 'f'. A new entry that does would be given a Shift form too.
        bool fkey = f.name[0] == 'f';
        for (const auto& [prefix, digit] : mods) {
            if (!fkey && digit == '2')
                continue; // Shift with a cursor key is the key itself (checked above)
            // Works on a copy, as the template serves all three modifiers: "\x1b[15;#~" with '5'
            // becomes "\x1b[15;5~" under the name ctrl-f5.
            std::string seq = f.with_mod;
            seq[seq.find('#')] = digit;
            keys.push_back({std::string(prefix) + f.name, seq});
        }
    }
    return keys;
}

// Checks both directions: each listed key decodes to the code its name has in the table, and each
// code in the table is given by at least one listed key. A new row in the table therefore needs an
// entry in terminal_keys, unless its code is printable or already produced.
TEST(KeyDecode, EveryNamedKeyComesFromATerminal)
{
    // Indexed by key code. The last loop uses the table's codes as indexes without a check, so
    // they must lie from 0 to 511.
    std::vector<bool> produced(512, false);
    for (const TerminalKey& t : terminal_keys()) {
        int code = t.code;
        if (code == 0)
            code = KeyNameToCode(t.name.c_str());
        bool named = false;
        // Name and code must stand together in one row. This catches a wrong code given by hand as
        // well as a name that the lookup does not know.
        for (const KeyName& k : key_names)
            named = named || (t.name == k.name && k.code == code);
        EXPECT_TRUE(named) << t.name << " " << code << " is no row of the key-name table";
        std::vector<int> got = decode_all(t.bytes);
        EXPECT_EQ(got, std::vector<int>{code}) << t.name << ": " << show(t.bytes);
        // Marks the code that was really decoded, not the expected one, so a wrong result does not
        // count as coverage. The range test comes first because a fault value such as -1000 would
        // index outside the vector.
        if (got.size() == 1 && got[0] > 0 && got[0] < 512)
            produced[(size_t)got[0]] = true;
    }
    // Coverage goes by code, so names that share a code are all satisfied by one key.
    for (const KeyName& k : key_names)
        EXPECT_TRUE(produced[(size_t)k.code]) << "no terminal key gives " << k.name << " (" << k.code << ")";
}

TEST(KeyDecode, NoInputGivesACodeOutsideTheRange)
{
    // Every one- and two-byte input, and CSI / SS3 forms with and without a
    // leading Esc over parameters and final bytes, with and without the wait.
    std::vector<std::string> inputs;
    // This gives 256 inputs of one byte and 65,536 of two. They are built with explicit lengths
    // and casts, so NUL and the bytes from 0x80 up are included.
    for (int a = 0; a < 256; a++) {
        inputs.push_back(std::string(1, (char)a));
        for (int b = 0; b < 256; b++)
            inputs.push_back(std::string(1, (char)a) + (char)b);
    }
    const char* intros[] = {"\x1b[", "\x1bO", "\x1b\x1b[", "\x1b\x1bO"};
    // For n and m, -1 leaves the parameter out. With 4 introducers, 36 values of n, 11 of m and 64
    // final bytes this adds 101,376 inputs.
    for (const char* intro : intros)
        for (int n = -1; n <= 34; n++)
            for (int m = -1; m <= 9; m++)
                for (int f = 0x24; f < 0x7F; f++) {
                    if (f > 0x24 && f < 0x40)
                        continue; // of the parameter bytes only rxvt's '$' can end a sequence
                    std::string s = intro;
                    if (n >= 0)
                        s += std::to_string(n);
                    // The semicolon is written only after a first parameter. So n = 15, m = 5 and
                    // '~' give \x1b[15;5~, while n = -1, m = 5 and 'k' give the keypad form
                    // \x1bO5k.
                    if (m >= 0)
                        s += (n >= 0 ? ";" : "") + std::to_string(m);
                    inputs.push_back(s + (char)f);
                }
    // Counts all faults, but only the first ten are printed, so a broken decoder does not flood
    // the output with thousands of lines.
    int bad = 0;
    for (const std::string& s : inputs)
        for (bool timed_out : {false, true}) {
            KeyDecoded d = key_decode((const unsigned char*)s.data(), (int)s.size(), timed_out);
            // Before the time-out 0 bytes used is a valid answer, meaning wait. After it at least
            // one byte must go, or a caller that loops as decode_all does would be stuck on the
            // same input.
            bool ok = d.key >= 0 && d.key <= 511 && d.used >= 0 && d.used <= (int)s.size() &&
                      (timed_out ? d.used > 0 : true);
            if (!ok && bad++ < 10)
                ADD_FAILURE() << show(s) << (timed_out ? " (after the wait)" : "") << ": key " << d.key
                              << ", used " << d.used;
        }
    EXPECT_EQ(bad, 0);
}
