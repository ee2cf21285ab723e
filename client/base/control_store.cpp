// The control window store: every command sent ("(-)" prefix), every client
// comment ("[-]") and every server line, packed NUL-terminated into one
// 64 KB text area with a table of 8,192 line starts and one kind byte per
// line.  It only grows; a line that does not fit any more is dropped and the
// session goes on.  A PASS command is stored as "(-)PASS *", never with its
// password.  Beside the lines it keeps the latest failure since the mark
// that the key loop sets for a panel command.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "platform/cp850.h"
#include "platform/memory.h"

int line_count = 0;
int first_shown = -1;

static char* control_text = nullptr;
static char** control_lines = nullptr;
static ControlKind* control_kinds = nullptr;
// Only the main thread appends and draws the window (the data thread's
// comments are queued and appended by it); the lock keeps an append whole
// should another thread ever call in.
static std::mutex control_lock;

// The latest failure since the mark (under control_lock).  before_reply is
// the failure as it stood when the newest failure reply was taken, and
// reply_seen the count of lines seen at that moment, so that a comment
// right after the reply can withdraw it.
enum { FAILURE_TEXT_SIZE = 512 };
static struct {
    bool recording;
    bool after_abort; // the replies now read answer an ABOR, or ask what the server offers (FEAT, OPTS)
    char text[FAILURE_TEXT_SIZE];
    char before_reply[FAILURE_TEXT_SIZE];
    unsigned long lines_seen, reply_seen;
} failure;

// Comments that report progress or what was agreed, not a failure: their
// formats as the client writes them.
static const char* const information_formats[] = {
    "[-] ",
    "[-]initiering() klar......",
    "[-]Söker efter \"%s\""_cp,
    "[-]Finner inte \"%s\", försöker med IP nummer"_cp,
    "[-]Hittade \"%s\""_cp,
    "[-]Kontakt med %u"_cp,
    "[-]Loggade in som '%s@%s'",
    "[-]Stänger förbindelsekontroll"_cp,
    "[-]Förbindelsen är skyddad med TLS (%s); certifikatet gäller \"%s\""_cp,
    "[-]Dataförbindelserna skyddas med TLS"_cp,
    "[-]Värddatorn ger bara namn på NLST %.*s; LIST används i stället"_cp,
    // The panel shows the listing's lines themselves.
    "[-]Kataloglistningens format känns inte igen; raderna visas som de kom"_cp,
    // The closing line of a transfer command: a file that failed has said
    // why already, and a stop was the user's own.
    "[-]%s; medelhastighet %llu bytes/sek"_cp,
    "[-]Överföringen av %s avbröts"_cp,
    // Files a batch skips as the user answered for all of them.
    "[-]%s finns redan; hoppas över"_cp,
    "[-]%s finns redan hel; hoppas över"_cp,
    // A comparison's count and a walk the user stopped.
    "[-]Jämförelsen markerade %d poster hos värddatorn och %d lokalt"_cp,
    "[-]Genomgången av katalogträdet avbröts; ingenting har ändrats"_cp,
    "[-]Raderingen avbröts"_cp,
};

// Comments saying that the refusal just before them was met another way.
static const char* const replaced_formats[] = {
    "[-]Värddatorn godtar inte NLST %.*s; LIST används i stället"_cp,
    "[-]Värddatorn godtar inte MLSD; kataloger listas utan MLSD"_cp,
    // The 426 of a transfer ended on purpose once the bytes wanted were in.
    "[-]%llu bytes av %s lästa för jämförelsen; resten behövs inte"_cp,
    // A walk's question whether a link leads to a folder, and a folder a
    // tree copy found made already.
    "[-]%s är en länk till en fil"_cp,
    "[-]Katalogen %s skapas inte; finns den redan används den"_cp,
};

static bool format_in(const char* format, const char* const* table, std::size_t n)
{
    for (std::size_t i = 0; i < n; i++)
        if (std::strcmp(format, table[i]) == 0)
            return true;
    return false;
}

// An error reply line: three digits, the first 4 or 5, then the end, a
// blank or the "-" of a reply of several lines.
static bool error_reply(const char* text)
{
    return (text[0] == '4' || text[0] == '5') && text[1] >= '0' && text[1] <= '9' && text[2] >= '0' &&
           text[2] <= '9' && (text[3] == 0 || text[3] == ' ' || text[3] == '-');
}

static void failure_take(const char* text)
{
    std::snprintf(failure.text, sizeof failure.text, "%s", text);
}

// Notes one line as it is stored (or dropped), with the format of a
// comment (nullptr for a server line).  Called with control_lock held.
static void failure_note(const char* text, ControlKind kind, const char* format)
{
    failure.lines_seen++;
    if (kind == CONTROL_COMMAND) {
        // A server that lists no features, refuses an option or has no
        // exact size or time of a file has only answered a question; the
        // user's command goes on without them.
        failure.after_abort = (std::strncmp(text, "(-)ABOR", 7) == 0 && text[7] == 0) ||
                              (std::strncmp(text, "(-)FEAT", 7) == 0 && text[7] == 0) ||
                              std::strncmp(text, "(-)OPTS ", 8) == 0 || std::strncmp(text, "(-)SIZE ", 8) == 0 ||
                              std::strncmp(text, "(-)MDTM ", 8) == 0;
        return;
    }
    if (!failure.recording)
        return;
    if (kind == CONTROL_REPLY) {
        if (!failure.after_abort && error_reply(text)) {
            std::memcpy(failure.before_reply, failure.text, sizeof failure.text);
            failure_take(text);
            failure.reply_seen = failure.lines_seen;
        }
        return;
    }
    if (!format)
        return;
    if (format_in(format, replaced_formats, sizeof replaced_formats / sizeof replaced_formats[0])) {
        if (failure.reply_seen != 0 && failure.reply_seen == failure.lines_seen - 1)
            std::memcpy(failure.text, failure.before_reply, sizeof failure.text);
        return;
    }
    if (!format_in(format, information_formats, sizeof information_formats / sizeof information_formats[0]))
        failure_take(text + 3);
}

void control_store_init()
{
    std::lock_guard<std::mutex> lk(control_lock);
    if (!control_text)
        control_text = (char*)Allocate(CONTROL_TEXT_SIZE);
    else
        std::memset(control_text, 0, CONTROL_TEXT_SIZE);
    if (!control_lines)
        control_lines = (char**)Allocate(CONTROL_MAX_LINES * sizeof(char*));
    if (!control_kinds)
        control_kinds = (ControlKind*)Allocate(CONTROL_MAX_LINES * sizeof(ControlKind));
    line_count = 0;
    first_shown = -1;
    failure = {};
}

const char* control_line(int i)
{
    if (!control_lines || i < 0 || i >= line_count)
        return "";
    return control_lines[i];
}

ControlKind control_line_kind(int i)
{
    if (!control_kinds || i < 0 || i >= line_count)
        return CONTROL_REPLY;
    return control_kinds[i];
}

// Stores one line of the given kind (a comment with its format); returns
// false when it was dropped.  A dropped line still counts for the failure.
static bool store_line(const char* text, ControlKind kind, const char* format = nullptr)
{
    std::lock_guard<std::mutex> lk(control_lock);
    failure_note(text, kind, format);
    if (!control_text || line_count >= CONTROL_MAX_LINES)
        return false;
    std::size_t offset = 0;
    if (line_count > 0) {
        const char* prev = control_lines[line_count - 1];
        offset = (std::size_t)(prev - control_text) + std::strlen(prev) + 1;
    }
    std::size_t len = std::strlen(text);
    if (offset + len + 2 > CONTROL_TEXT_SIZE)
        return false;
    char* dst = control_text + offset;
    static const char pass_prefix[] = "(-)PASS ";
    if (kind == CONTROL_COMMAND && std::strncmp(text, pass_prefix, sizeof pass_prefix - 1) == 0) {
        // Only the prefix and one asterisk are ever copied.
        std::memcpy(dst, pass_prefix, sizeof pass_prefix - 1);
        dst[sizeof pass_prefix - 1] = '*';
        dst[sizeof pass_prefix] = 0;
    } else {
        std::memcpy(dst, text, len + 1);
    }
    control_lines[line_count] = dst;
    control_kinds[line_count] = kind;
    line_count++;
    return true;
}

void add_control_line(const char* text)
{
    if (store_line(text, CONTROL_REPLY))
        redraw_screen(REFRESH_CONTROL);
}

void control_message(const char* format, ...)
{
    // The kind comes from the format, which is the client's own text; the
    // arguments (server names, replies, file names) never decide it.
    ControlKind kind = CONTROL_COMMENT;
    std::size_t skip = 0;
    if (std::strncmp(format, "(-)", 3) == 0)
        kind = CONTROL_COMMAND;
    else if (std::strncmp(format, "[-]", 3) != 0)
        skip = 3; // no prefix of its own: it gets the comment's
    char buf[512];
    std::memcpy(buf, "[-]", 3);
    va_list ap;
    va_start(ap, format);
    if (std::vsnprintf(buf + skip, sizeof buf - skip, format, ap) < 0)
        buf[skip] = 0;
    va_end(ap);
    if (store_line(buf, kind, format))
        redraw_screen(REFRESH_CONTROL);
}

void control_failure_mark()
{
    std::lock_guard<std::mutex> lk(control_lock);
    failure.recording = true;
    failure.text[0] = 0;
    failure.reply_seen = 0;
}

void control_failure_forget()
{
    std::lock_guard<std::mutex> lk(control_lock);
    failure.recording = false;
    failure.text[0] = 0;
    failure.reply_seen = 0;
}

std::size_t control_failure(char* out, std::size_t size)
{
    if (size == 0)
        return 0;
    std::lock_guard<std::mutex> lk(control_lock);
    std::size_t n = std::strlen(failure.text);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(out, failure.text, n);
    out[n] = 0;
    return n;
}
