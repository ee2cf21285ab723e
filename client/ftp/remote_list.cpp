// Remote directory retrieval: asks the server for its current directory,
// uses the stored listing when the table already holds it, otherwise
// fetches the listing over a data connection into a buffer that grows as
// the data arrive, and hands the text to the MLSD parser when it was asked
// for with MLSD (where FEAT lists MLST), else to the parser of the server's
// kind (OS/2) or of the format its first lines show.
#include <cstdio>
#include <cstring>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/base/ui_hooks.h"
#include "client/ftp/control.h"
#include "client/ftp/data.h"
#include "client/ftp/remote_list.h"
#include "client/records/dirlist.h"
#include "client/ftp/session.h"
#include "client/ftp/handover.h"
#include "client/parsers/parsers.h"
#include "client/ftp/features_session.h"
#include "platform/cp850.h"
#include "platform/memory.h"
#include "settings/settings.h"

enum : int64_t {
    LISTING_START_SIZE = 262144,          // first buffer
    LISTING_DEFAULT_LIMIT = 64ll << 20,   // largest listing kept
};

// Process-wide: the same limit holds for every session.
static int64_t listing_limit = LISTING_DEFAULT_LIMIT;

void set_listing_limit(int64_t bytes)
{
    listing_limit = bytes > 2 ? bytes : LISTING_DEFAULT_LIMIT;
}

// Data handler of a listing: like the memory sink (one byte always stays
// free for the terminator), but the buffer grows up to listing_limit; past
// it the rest is refused, which ends the transfer.
static int listing_sink(TransferBlock* block, char* bytes, int length)
{
    if (length <= 0 || !block->buffer)
        return 0;
    int64_t need = block->filled + length + 1;
    if (need > block->capacity && block->capacity < listing_limit) {
        int64_t grown = block->capacity * 2;
        if (grown < need)
            grown = need;
        if (grown > listing_limit)
            grown = listing_limit;
        char* bigger = (char*)Allocate((std::size_t)grown);
        std::memcpy(bigger, block->buffer, (std::size_t)block->filled);
        DeAllocate(block->buffer);
        block->buffer = bigger;
        block->capacity = grown;
    }
    int take = memory_sink(block, bytes, length);
    if (take < length)
        block->cut = 1;
    return take;
}

// Takes the directory out of the last PWD reply line.  With a double quote
// on the line the path runs from the first one to the first one that is not
// doubled, and a doubled quote inside stands for one (the way servers quote
// a name that holds quotes).  A line with no double quote falls back to the
// text between its first two apostrophes.  PWD_UNREADABLE when the closing
// separator is missing; PWD_TOO_LONG when the path does not fit in size - 1
// bytes (it is never cut: a cut path names another directory).
enum { PWD_OK, PWD_UNREADABLE, PWD_TOO_LONG };
static int pwd_path(const char* reply, char* path, std::size_t size)
{
    std::size_t len = 0;
    bool fits = true;
    if (const char* p = std::strchr(reply, '"')) {
        debug_log("separator is \"\n");
        for (p++;; p++) {
            if (*p == 0)
                return PWD_UNREADABLE;
            if (*p == '"') {
                if (p[1] != '"')
                    break;
                p++;  // a doubled quote: keep one
            }
            if (len + 1 < size)
                path[len++] = *p;
            else
                fits = false;
        }
    } else if (const char* first = std::strchr(reply, '\'')) {
        debug_log("separator is '\n");
        const char* second = std::strchr(first + 1, '\'');
        if (!second)
            return PWD_UNREADABLE;
        len = (std::size_t)(second - first - 1);
        if (len > size - 1) {
            fits = false;
            len = size - 1;
        }
        std::memcpy(path, first + 1, len);
    } else {
        return PWD_UNREADABLE;
    }
    path[len] = 0;
    return fits ? PWD_OK : PWD_TOO_LONG;
}

// The server's directory has a path longer than a listing can hold, so it
// is not shown: a cut path could match another stored directory, and every
// command would then act in a folder other than the one the panel shows.
// The server is sent back to the directory the panel shows; without one,
// or when that fails, the panel shows none.  -1.
static int path_too_long(FtpSession& s)
{
    control_message("[-]Katalogens sökväg är längre än %d byte och kan inte visas"_cp, DIR_PATH_SIZE - 1);
    const DirList* shown = current_remote_list();
    if (shown && shown->path[0] && set_command(s, "CWD ", shown->path) == 0 && WriteControlConnection(s) == 0 &&
        ReadControlConnection(s) == RESULT_COMPLETE)
        return -1;
    clear_dir_table();
    return -1;
}

// Ends the failed listing: releases the buffer, logs off when asked;
// returns RESULT_NO_CONNECTION.
static int listing_failed(FtpSession& s, TransferBlock* block, bool logoff)
{
    DeAllocate(block->buffer);
    block->buffer = nullptr;
    if (logoff)
        Logoff(s);
    return RESULT_NO_CONNECTION;
}

// What the session has learnt about listing on this server: that flagged
// NLST gives bare names (LIST is used instead), that the user has been
// told its system is unknown, and that it refuses MLSD.

void forget_listing_session(FtpSession& s)
{
    s.plain_list = false;
    s.unknown_system_told = false;
    s.mlsd_refused = false;
}

// Parses the listing: a server that names OS/2 gets the IBM parser, every
// other one the format its first lines show.  A listing that no format
// reads is stored raw, with a comment.
static void parse_fetched(FtpSession& s, const char* text, std::size_t len, int dir_no, const char* path)
{
    if (s.SystemType == SYS_OS2) {
        parse_ibm_listing(text, len, dir_no, path);
        return;
    }
    ListingFormat format = choose_listing_format(text, len);
    if (format == LISTING_NONE && !listing_has_lines(text, len))
        format = LISTING_UNIX;  // an empty folder: nothing to tell
    if (format == LISTING_NONE)
        control_message("[-]Kataloglistningens format känns inte igen; raderna visas som de kom"_cp);
    parse_listing_as(format, text, len, dir_no, path);
}

// The directory cache's key of the session's listings: the scheme, the user
// (with its length, so that an "@" in it cannot make two keys alike), the
// host and the port.
static_assert(DIR_KEY_SIZE >= sizeof "ftp:20:@:65535" + 20 + SESSION_FIELD_SIZE + SESSION_HOST_SIZE,
              "every session's key fits");
void listing_key(const FtpSession& s, char* key, std::size_t size)
{
    std::snprintf(key, size, "ftp:%zu:%s@%s:%d", strnlen(s.SessionUser, sizeof s.SessionUser), s.SessionUser,
                  s.SessionHost, s.SessionPort);
}

// Asks for the listing of the server's current folder into block (its
// buffer grows as the data arrive).  The panel's listing uses MLSD where
// the server offers it, else the listing flags; a walk's listing never
// uses MLSD, nor the flag L, since either may describe a link as what it
// leads to (and a walk must see links as links).  0 with the text in
// block; FETCH_REFUSED (walks only) when the server refused the listing
// itself, the session going on; RESULT_NO_CONNECTION when it failed (the
// buffer released, the session logged off where the panel's listing
// would be).  *by_mlsd tells whether the text is MLSD's.
enum { FETCH_REFUSED = -2 };
static int fetch_listing(FtpSession& s, TransferBlock* block, bool walk, bool* by_mlsd)
{
    // The flags field is read within its bounds: a compiled file need not
    // terminate a field that its text fills.
    char listing_flags[sizeof settings.listing_flags + 1];
    std::snprintf(listing_flags, sizeof listing_flags, "%.*s", (int)sizeof settings.listing_flags,
                  settings.listing_flags);
    if (walk) {
        std::size_t kept = 0;
        for (std::size_t i = 0; listing_flags[i]; i++)
            if (listing_flags[i] != 'L')
                listing_flags[kept++] = listing_flags[i];
        listing_flags[kept] = 0;
    }
    for (int attempt = 0;; attempt++) {
        *by_mlsd = !walk && listing_by_mlsd(s);
        bool flags = !*by_mlsd && s.SystemType == SYS_UNIX && settings.use_flags && !s.plain_list;
        TransferPlan plan{};
        plan.receiver = true;
        plan.verb = *by_mlsd ? "MLSD" : flags ? "NLST " : "LIST";
        plan.arg = flags ? listing_flags : "";
        plan.block = block;
        TransferOutcome out = transfer_run(s, &plan);
        if (out.status == TRANSFER_DONE) {
            if (out.reply == RESULT_FAILED || out.data_failed) {
                // The control connection went away during the listing, or
                // the data connection was not protected as agreed: what came
                // (if anything) is not shown as the directory.
                return listing_failed(s, block, true);
            }
            if (flags && attempt == 0 && listing_has_lines(block->buffer, (std::size_t)block->filled) &&
                choose_listing_format(block->buffer, (std::size_t)block->filled) == LISTING_NONE) {
                // Bare names, as a server may answer NLST whatever its
                // flags: ask with LIST for the rest of the session.
                s.plain_list = true;
                control_message("[-]Värddatorn ger bara namn på NLST %.*s; LIST används i stället"_cp,
                                (int)sizeof settings.listing_flags, settings.listing_flags);
                block->filled = 0;
                continue;
            }
            return 0;
        }
        if (out.status == TRANSFER_NO_DATA)
            return listing_failed(s, block, s.Connected != 0);
        if (out.status == TRANSFER_REFUSED && *by_mlsd && out.reply == RESULT_PERMANENT) {
            // Asked anew the way a server without MLSD is asked, with the
            // fall-backs of a first try.
            note_mlsd_refused(s);
            block->filled = 0;
            attempt = -1;
            continue;
        }
        if (out.status == TRANSFER_REFUSED && flags && out.reply == 5 && attempt == 0) {
            // The server refuses listing flags: switch them off (as the
            // useflags command does) and ask with a plain LIST instead.
            settings.use_flags = 0;
            control_message("[-]Värddatorn godtar inte NLST %.*s; LIST används i stället"_cp,
                            (int)sizeof settings.listing_flags, settings.listing_flags);
            block->filled = 0;
            continue;
        }
        if (walk && out.status == TRANSFER_REFUSED && s.Connected) {
            // A folder that cannot be read is the walk's to report; the
            // session is in order.
            DeAllocate(block->buffer);
            block->buffer = nullptr;
            return FETCH_REFUSED;
        }
        return listing_failed(s, block, true);
    }
}

// A fresh block for a listing: the growing listing sink; a progress box
// for the panel's listing (a walk shows its own counts).
static void listing_block(TransferBlock* block, bool progress)
{
    *block = TransferBlock{};
    block->handler = listing_sink;
    block->handle = -1;
    block->buffer = (char*)Allocate(LISTING_START_SIZE);
    block->capacity = LISTING_START_SIZE;
    block->progress = progress ? 1 : 0;
}

// Listings always come in image type; WantedType stays.  False when the
// connection failed.
static bool binary_for_listing(FtpSession& s)
{
    if (s.ServerType != TYPE_ASCII)
        return true;
    s.ServerType = TYPE_BINARY;
    return SetTransferMode(s) == 0;
}

int build_remote_filelist(FtpSession& s, int readtype)
{
    ui_status("   Hämtar kataloginformation från värdatorn... "_cp);

    if (set_command(s, "PWD", "") != 0 || WriteControlConnection(s) != 0)
        return RESULT_NO_CONNECTION;
    if (ReadControlConnection(s) != 2) {
        Logoff(s);
        return RESULT_NO_CONNECTION;
    }
    char path[DIR_PATH_SIZE];
    int read = pwd_path(s.ReplyBuffer, path, sizeof path);
    if (read == PWD_TOO_LONG)
        return path_too_long(s);
    if (read != PWD_OK) {
        Logoff(s);
        return RESULT_NO_CONNECTION;
    }

    char key[DIR_KEY_SIZE];
    listing_key(s, key, sizeof key);
    debug_log("Searching amongst already read dirs, readtype is %d\n", readtype);
    int dir_no = -1;
    for (int i = 0; i < dir_count; i++) {
        if (dir_table[i] && std::strcmp(dir_table[i]->key, key) == 0 && std::strcmp(dir_table[i]->path, path) == 0) {
            show_dir_slot(i);
            if (readtype == READ_CACHED)
                return 0;
            dir_no = i;
            break;
        }
    }

    ui_status("   Hämtar fillista... "_cp);
    if (!binary_for_listing(s))
        return RESULT_NO_CONNECTION;

    TransferBlock block;
    listing_block(&block, true);

    if (s.SystemType == SYS_UNKNOWN && !s.unknown_system_told) {
        // Said once a session: the listing is read by its looks instead.
        s.unknown_system_told = true;
        ui_message(MB_OK,
                   "\n Okänt operativsystem hos värddatorn: \n    '%s', \n listningen tolkas efter sitt utseende \n"_cp,
                   s.SystemText);
    }
    bool by_mlsd = false;
    int fetched = fetch_listing(s, &block, false, &by_mlsd);
    if (fetched != 0)
        return fetched;

    // The listing is bytes of a known length: a NUL in it is part of a line.
    // The terminator is only for the debug log.
    block.buffer[block.filled] = 0;
    debug_log("buffer to be analyzed: [%s]\n", block.buffer);
    if (block.cut)
        control_message("[-]Kataloglistningen är för stor och avkortades efter %lld bytes"_cp,
                        (long long)block.filled);

    if (by_mlsd)
        parse_mlsd_listing(block.buffer, (std::size_t)block.filled, dir_no, path);
    else
        parse_fetched(s, block.buffer, (std::size_t)block.filled, dir_no, path);

    DirList* list = dir_table[current_dir];
    std::snprintf(list->key, sizeof list->key, "%s", key);
    std::snprintf(list->path, sizeof list->path, "%s", path);
    ui_sort_remote();
    DeAllocate(block.buffer);
    return 0;
}

int read_working_dir(FtpSession& s, char* path, std::size_t size)
{
    if (set_command(s, "PWD", "") != 0 || WriteControlConnection(s) != 0)
        return RESULT_NO_CONNECTION;
    int rc = ReadControlConnection(s);
    if (!s.Connected || (rc == RESULT_FAILED && s.ReplyBuffer[0] == 0))
        return RESULT_NO_CONNECTION;
    if (rc != RESULT_COMPLETE)
        return -1;
    return pwd_path(s.ReplyBuffer, path, size) == PWD_OK ? 0 : -1;
}

int list_walk_folder(FtpSession& s, const char* path, DirList* out)
{
    if (!binary_for_listing(s))
        return RESULT_NO_CONNECTION;
    TransferBlock block;
    listing_block(&block, false);
    bool by_mlsd = false;
    int fetched = fetch_listing(s, &block, true, &by_mlsd);
    if (fetched == FETCH_REFUSED)
        return -1;
    if (fetched != 0)
        return RESULT_NO_CONNECTION;
    int rc = 0;
    std::size_t len = (std::size_t)block.filled;
    if (block.cut) {
        // A cut listing would leave files out unseen.
        control_message("[-]Kataloglistningen är för stor och avkortades efter %lld bytes"_cp, (long long)len);
        rc = -1;
    } else {
        ListingFormat format = s.SystemType == SYS_OS2 ? LISTING_IBM : choose_listing_format(block.buffer, len);
        if (format == LISTING_NONE && listing_has_lines(block.buffer, len))
            rc = -1;  // lines no format reads name no entry to walk
        else
            parse_listing_into(format == LISTING_NONE ? LISTING_UNIX : format, block.buffer, len, path, out);
    }
    DeAllocate(block.buffer);
    return rc;
}
