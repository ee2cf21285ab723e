// The FEAT reply parser and the per-session record of what it listed.
#include "client/ftp/features.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

// Turns the lines of a FEAT reply into a ServerFeatures record and later builds the OPTS MLST
// argument from the facts kept there. The record must be forgotten first, then take its lines
// through feat_line, then pass feat_reply_end, because feat_line clears no flag and the end
// decides whether what it set may stand. parse_feat_reply runs these steps over a reply held in
// memory.
void forget_features(ServerFeatures* f)
{
    *f = ServerFeatures{};
}

namespace {

// Whether the word of len bytes at p is name, in any letter case.
bool word_is(const char* p, std::size_t len, const char* name)
{
    return len == std::strlen(name) && strncasecmp(p, name, len) == 0;
}

// Whether a mechanism list ("TLS", "TLS;TLS-C;SSL", "SSL TLS") names TLS.
bool names_tls(const char* p)
{
    // Whole words are compared: in "TLS-C;TLS" the first word is five characters long and fails,
    // the second matches.
    for (;;) {
        p += std::strspn(p, " \t;,/");
        std::size_t len = std::strcspn(p, " \t;,/");
        if (len == 0)
            return false;
        if (word_is(p, len, "TLS"))
            return true;
        p += len;
    }
}

}  // namespace

void feat_line(ServerFeatures* f, const char* line)
{
    if (line[0] != ' ')
        return;
    const char* p = line + std::strspn(line, " \t");
    std::size_t len = std::strcspn(p, " \t");
    const char* args = p + len;
    args += std::strspn(args, " \t");
    std::size_t arg_len = std::strcspn(args, " \t");

    if (word_is(p, len, "MLST")) {
        f->mlst = true;
        std::snprintf(f->mlst_facts, sizeof f->mlst_facts, "%.*s", (int)arg_len, args);
    } else if (word_is(p, len, "UTF8")) {
        f->utf8 = true;
    } else if (word_is(p, len, "SIZE")) {
        f->size = true;
    } else if (word_is(p, len, "MDTM")) {
        f->mdtm = true;
    } else if (word_is(p, len, "REST")) {
        // REST without STREAM names another restart mode.
        if (word_is(args, arg_len, "STREAM"))
            f->rest_stream = true;
    } else if (word_is(p, len, "AUTH")) {
        if (names_tls(args))
            f->auth_tls = true;
    } else if (word_is(p, len, "HASH")) {
        f->hash = true;
    } else if (word_is(p, len, "EPSV")) {
        f->epsv = true;
    }
}

void feat_reply_end(ServerFeatures* f, int reply_class, const char* last_line)
{
    if (reply_class != 2 || std::strncmp(last_line, "211", 3) != 0)
        forget_features(f);
    // Set after the wipe, which clears it too; while it stays set, learn_server_features does not
    // send FEAT again, even after a refusal.
    f->asked = true;
}

// The facts the MLSD parser reads.
static const char* const read_facts[] = {
    "type", "size", "sizd", "modify", "perm", "UNIX.mode", "UNIX.owner", "UNIX.ownername",
    "UNIX.group", "UNIX.groupname", "UNIX.uid", "UNIX.gid",
};

// Wanted names are copied without their '*', those sent anyway included, since OPTS MLST replaces
// the whole set of facts. "type*;size*;UNIX.mode;" gives "type;size;UNIX.mode;" and true; without
// the last fact out is emptied and the result is false.
bool mlst_facts_to_ask(const ServerFeatures& f, char* out, std::size_t size)
{
    out[0] = 0;
    if (!f.mlst || size == 0)
        return false;
    std::size_t used = 0;
    bool one_off = false;
    const char* p = f.mlst_facts;
    while (*p) {
        std::size_t len = std::strcspn(p, ";");
        bool sent = len > 0 && p[len - 1] == '*';
        std::size_t name_len = sent ? len - 1 : len;
        bool wanted = false;
        for (const char* w : read_facts)
            wanted = wanted || word_is(p, name_len, w);
        if (wanted) {
            // The name, its ';' and the NUL must fit: with size 10, used 5 and a name of 4 the sum
            // is 10, one byte short.
            if (used + name_len + 1 >= size) {
                out[0] = 0;
                return false;
            }
            std::memcpy(out + used, p, name_len);
            out[used + name_len] = ';';
            used += name_len + 1;
            out[used] = 0;
            one_off = one_off || !sent;
        }
        p += len;
        if (*p == ';')
            p++;
    }
    if (!one_off)
        out[0] = 0;
    return one_off;
}

void parse_feat_reply(ServerFeatures* f, const char* text, std::size_t len)
{
    forget_features(f);
    char line[1024];
    line[0] = 0;
    std::size_t i = 0;
    while (i < len) {
        std::size_t end = i;
        while (end < len && text[end] != '\r' && text[end] != '\n')
            end++;
        if (end > i) {
            std::size_t n = end - i < sizeof line - 1 ? end - i : sizeof line - 1;
            std::memcpy(line, text + i, n);
            line[n] = 0;
            feat_line(f, line);
        }
        i = end;
        while (i < len && (text[i] == '\r' || text[i] == '\n'))
            i++;
    }
    // line still holds the last line that was not blank, the closing one. Text without such a line
    // gives class 0: nothing is kept, but asked is set.
    int reply_class = line[0] >= '0' && line[0] <= '9' ? line[0] - '0' : 0;
    feat_reply_end(f, reply_class, line);
}
