// Walking the marked entries of a listing while commands go to the server.
//
// A command can lose the control connection, and the lost-connection path
// resets the session, which releases every stored remote listing: the list
// being walked and the entry just handed out are gone at that moment.  The
// walk is therefore the one place that decides whether to go on, and it
// never touches the list again once the session has ended under it.
#pragma once
#include "client/records/dirlist.h"
#include "client/vfs/vfs.h"

enum {
    BATCH_CLEAR_MARK = 1,   // unmark each entry after its step, whatever the result
    BATCH_OBEY_STOP = 2,    // end the walk after any entry once StopBatch is set
};

// The step for one marked entry.  It gets its own copy of the entry (names
// and line included), so that it may go on reading it after a command has
// released the listing.  Its
// result is collected for batch_walk's caller.
using BatchStep = int (*)(const FileEntry* entry, void* context);

struct BatchResult {
    int done;       // steps that returned 0
    int tried;      // steps run
    bool lost;      // the walk ended because the session ended under it
    bool stopped;   // the walk ended because StopBatch was set
};

// Runs step for every marked entry of list in panel order, as the options
// ask.  The walk ends early when the session is lost (not connected, or
// the remote listings released) or, with BATCH_OBEY_STOP, at the session's
// StopBatch.
BatchResult batch_walk(Vfs& s, DirList* list, int options, BatchStep step, void* context);
