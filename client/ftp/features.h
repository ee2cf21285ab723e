// What a server's FEAT reply lists, kept per session so that the client
// uses an extension only where the server offers it: MLST (with its facts),
// UTF8, SIZE, MDTM, REST STREAM, AUTH TLS, HASH and EPSV.  The parser is
// pure: it reads reply lines and fills the record, nothing else.
#pragma once
#include <cstddef>

enum { FEAT_FACTS_SIZE = 256 };

struct ServerFeatures {
    bool asked = false;                  // FEAT was answered on this connection (whatever it listed)
    bool mlst = false;                   // MLST, and with it MLSD
    char mlst_facts[FEAT_FACTS_SIZE] = "";  // the facts MLST names, as listed ("type*;size*;modify*;")
    bool utf8 = false;
    bool size = false;
    bool mdtm = false;
    bool rest_stream = false;
    bool auth_tls = false;               // AUTH with TLS among its mechanisms
    bool hash = false;
    bool epsv = false;
};

// Back to nothing known: a new connection, or a server that does not
// answer FEAT.
void forget_features(ServerFeatures* f);

// One line of a FEAT reply as the reply reader hands it over (NUL-ended,
// no line end).  Only a feature line counts, one that begins with a space;
// its name matches in any letter case.  Every other line (the "211-" and
// "211 " lines, text a server adds, features the client does not use) is
// ignored.
void feat_line(ServerFeatures* f, const char* line);

// The end of a FEAT reply whose lines went through feat_line: reply_class
// is the reply's class and last_line its last line.  Only a 211 reply lists
// features; after any other (FEAT refused or unknown) nothing is kept.
// asked is set either way.
void feat_reply_end(ServerFeatures* f, int reply_class, const char* last_line);

// The argument of OPTS MLST ("type;size;modify;UNIX.mode;") that has the
// server send every fact the MLSD parser reads which its MLST offers, in
// the server's spelling; true when one of them is offered but not sent
// unless asked for (listed without '*').  False, with out empty, when
// there is nothing to ask for (or the list does not fit).
bool mlst_facts_to_ask(const ServerFeatures& f, char* out, std::size_t size);

// A whole FEAT reply of len bytes, lines ended by CR LF or LF: f is
// forgotten, then filled as feat_line and feat_reply_end fill it.
void parse_feat_reply(ServerFeatures* f, const char* text, std::size_t len);
