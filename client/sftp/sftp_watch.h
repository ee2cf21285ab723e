// The keys and the screen while an SFTP transfer runs on the main thread:
// between its polls the transfer loop looks here, at most every
// WATCH_LOOK_MS, for S (skip the file), Q (stop the batch) and Space
// (between the status screen and the control window), redraws the screen
// every WATCH_REDRAW_MS, and shows the progress box of a transfer that
// asks for one (a view in memory).  The break key is the link's (see
// sftp_link.h): during a transfer it stops it as Q does.
#pragma once
#include <cstdint>

struct SftpLink;
struct TransferCounters;
struct TransferBlock;

enum { WATCH_LOOK_MS = 20, WATCH_REDRAW_MS = 300 };

struct SftpWatch {
    SftpLink* link = nullptr;
    TransferCounters* counters = nullptr;
    bool keys = false;              // S, Q and Space served, redraws due
    TransferBlock* block = nullptr; // its progress box shown when it asks for one
    uint32_t last_look = 0;
    uint32_t last_redraw = 0;
    uint64_t progress_at = 0;
    bool progress_shown = false;
};

void sftp_watch_start(SftpWatch& w, SftpLink& l, TransferCounters& c, bool keys, TransferBlock* block);
// One look when it is due.
void sftp_watch_tick(SftpWatch& w);
// The last progress box and redraw.
void sftp_watch_stop(SftpWatch& w);
