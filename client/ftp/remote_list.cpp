// Remote directory retrieval: asks the server for its current directory,
// uses the stored listing when the table already holds it, otherwise
// fetches the listing over a data connection into a buffer that grows as
// the data arrive, and hands the text to the parser of the server's kind.
#include <cstdio>
#include <cstring>

#include "client/frame/frame.h"
#include "client/ftp/control.h"
#include "client/ftp/data.h"
#include "client/ftp/dirlist.h"
#include "client/ftp/session.h"
#include "client/parsers/parsers.h"
#include "client/screens/screens.h"
#include "client/ui/dialogs.h"
#include "platform/cp850.h"
#include "platform/memory.h"
#include "settings/settings.h"

enum : int64_t {
    LISTING_START_SIZE = 262144,          // first buffer
    LISTING_DEFAULT_LIMIT = 64ll << 20,   // largest listing kept
};

static int64_t listing_limit = LISTING_DEFAULT_LIMIT;
// Set by the data thread when the listing did not fit under the limit;
// read by the main thread only after the data thread has ended.
static bool listing_cut = false;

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
        listing_cut = true;
    return take;
}

// Takes the directory out of the last PWD reply line: the text between the
// first two double quotes, or apostrophes when the line has no double
// quote.  False when neither or only one separator is there.
static bool pwd_path(const char* reply, char* path, std::size_t size)
{
    char sep;
    if (std::strchr(reply, '"'))
        sep = '"';
    else if (std::strchr(reply, '\''))
        sep = '\'';
    else
        return false;
    debug_log("separator is %c\n", sep);
    const char* first = std::strchr(reply, sep);
    const char* second = std::strchr(first + 1, sep);
    if (!second)
        return false;
    std::size_t len = (std::size_t)(second - first - 1);
    if (len > size - 1)
        len = size - 1;
    std::memcpy(path, first + 1, len);
    path[len] = 0;
    return true;
}

// Ends the failed listing: stops a started data thread, releases the
// buffer; returns RESULT_NO_CONNECTION.
static int listing_failed(bool thread_started, TransferBlock* block, bool logoff)
{
    if (thread_started)
        end_data_thread();
    DeAllocate(block->buffer);
    block->buffer = nullptr;
    if (logoff)
        Logoff();
    return RESULT_NO_CONNECTION;
}

// Opens the data connection of a listing: PASV in passive mode (the data
// thread starts after the command), else the data thread first and PORT.
// False when the connection is gone or PASV was refused (which has logged
// off already).
static bool open_listing_connection(TransferBlock* block, bool* started)
{
    if (PasvMode)
        return SendPasv() == 2;
    start_data_thread(true, block);
    *started = true;
    DataReadySem.wait();
    int rc = SendPort();
    return rc != RESULT_NO_CONNECTION && rc != RESULT_FAILED;
}

int build_remote_filelist(int readtype)
{
    DataReadySem.reset();
    DataDoneSem.reset();
    StatusBox("   Hämtar kataloginformation från värdatorn... "_cp);

    if (set_command("PWD", "") != 0 || WriteControlConnection() != 0)
        return RESULT_NO_CONNECTION;
    if (ReadControlConnection() != 2) {
        Logoff();
        return RESULT_NO_CONNECTION;
    }
    char path[DIR_PATH_SIZE];
    if (!pwd_path(ReplyBuffer, path, sizeof path)) {
        Logoff();
        return RESULT_NO_CONNECTION;
    }

    debug_log("Searching amongst already read dirs, readtype is %d\n", readtype);
    int dir_no = -1;
    for (int i = 0; i < dir_count; i++) {
        if (dir_table[i] && std::strcmp(dir_table[i]->path, path) == 0) {
            current_dir = i;
            if (readtype == READ_CACHED)
                return 0;
            dir_no = i;
            break;
        }
    }

    StatusBox("   Hämtar fillista... "_cp);
    if (ServerType == TYPE_ASCII) {
        // Listings always come in image type; WantedType stays.
        ServerType = TYPE_BINARY;
        if (SetTransferMode() != 0)
            return RESULT_NO_CONNECTION;
    }

    TransferBlock block{};
    block.handler = listing_sink;
    block.handle = -1;
    block.buffer = (char*)Allocate(LISTING_START_SIZE);
    block.capacity = LISTING_START_SIZE;
    block.filled = 0;
    block.progress = 1;
    block.expected = 0;
    listing_cut = false;

    void (*parser)(const char*, int, const char*) = parse_unix_listing;
    if (SystemType == SYS_OS2)
        parser = parse_ibm_listing;
    bool started = false;
    for (int attempt = 0;; attempt++) {
        if (!open_listing_connection(&block, &started))
            return listing_failed(started, &block, Connected != 0);
        if (SystemType == SYS_UNKNOWN || SystemType > SYS_WFTPD) {
            if (started)
                end_data_thread();
            MessageBox(MB_OK, "\n Okänt operativsystem hos värddatorn: \n    '%s', \n loggar ut... \n"_cp,
                       SystemText);
            return listing_failed(false, &block, true);
        }
        bool flags = SystemType == SYS_UNIX && settings.use_flags;
        int rc = flags ? set_command("NLST ", settings.listing_flags) : set_command("LIST", "");
        if (rc != 0 || WriteControlConnection() != 0)
            return listing_failed(started, &block, true);
        if (PasvMode) {
            start_data_thread(true, &block);
            started = true;
        }
        int reply = ReadControlConnection();
        if (reply == 1)
            break;
        if (flags && reply == 5 && attempt == 0) {
            // The server refuses listing flags: switch them off (as the
            // useflags command does) and ask with a plain LIST instead.
            end_data_thread();
            started = false;
            settings.use_flags = 0;
            control_message("[-]Värddatorn godtar inte NLST %.*s; LIST används i stället"_cp,
                            (int)sizeof settings.listing_flags, settings.listing_flags);
            DataReadySem.reset();
            DataDoneSem.reset();
            block.filled = 0;
            continue;
        }
        return listing_failed(started, &block, true);
    }

    wait_data_done();
    join_data_thread();
    if (ReadControlConnection() == RESULT_FAILED) {
        // The control connection went away during the listing: what came
        // may be cut anywhere, so it is not shown as the directory.
        return listing_failed(false, &block, true);
    }
    block.buffer[block.filled] = 0;
    debug_log("buffer to be analyzed: [%s]\n", block.buffer);
    if (listing_cut)
        control_message("[-]Kataloglistningen är för stor och avkortades efter %lld bytes"_cp,
                        (long long)block.filled);

    parser(block.buffer, dir_no, path);

    DirList* list = dir_table[current_dir];
    std::snprintf(list->path, sizeof list->path, "%s", path);
    sort_remote_list();
    DeAllocate(block.buffer);
    return 0;
}
