// The hand-over sequence of every data transfer (listings, downloads,
// uploads, views): the data connection prepared in the order the mode needs
// (active: the data thread listens before PORT; passive: PASV, and the data
// thread connects once the command is sent), the transfer command, its
// class-1 reply, the main thread's watch over keys and screen while it
// waits, the end of the data thread and the final reply.  Only the order lives here; what the data
// mean is the block's handler's business.
#pragma once
#include "client/ftp/data.h"

struct TransferPlan {
    bool receiver;             // Receiver (RETR, LIST, NLST) or Sender (STOR)
    const char* verb;          // command word with its blank, e.g. "RETR "
    const char* arg;           // its argument ("" for none)
    TransferBlock* block;
    bool monitor;              // serve S, Q and Space and redraw while it runs
    // Runs once the data connection is prepared and before the command is
    // sent (REST, the status screen, checks of the caller).  A result other
    // than 0 ends the transfer as TRANSFER_DECLINED.  May be nullptr.
    int (*before_command)(void* context);
    void* context;
};

enum {
    TRANSFER_DONE = 0,       // data phase over; reply = the final reply's class
    TRANSFER_NO_DATA = 1,    // PORT or PASV failed (a refused PASV has logged off)
    TRANSFER_DECLINED = 2,   // before_command ended it
    TRANSFER_NOT_SENT = 3,   // the command could not be sent (or was refused as unsafe)
    TRANSFER_REFUSED = 4,    // the first reply was not of class 1; reply = its class
};

struct TransferOutcome {
    int status;         // TRANSFER_*
    int reply;          // class of the reply that ended it (RESULT_FAILED when lost)
    bool data_ended;    // the data thread ended by itself (not ended for a lost connection)
    bool data_failed;   // the data connection could not be protected, or its TLS broke
};

// Runs one transfer command.  Every path that started the data thread has
// ended and joined it before returning.
TransferOutcome transfer_run(FtpSession& s, const TransferPlan* plan);
