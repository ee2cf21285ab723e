// The result values that operations hand on: 1-5 the first digit of a
// server's final reply, then the client's own two.  Back ends of other
// protocols give the same values for the same outcomes.
#pragma once

// Protocol results: 1-5 the first digit of the final reply line, then the
// client's own two.
enum {
    RESULT_PRELIMINARY = 1,   // 1yz: the action begins, another reply follows
    RESULT_COMPLETE = 2,      // 2yz: done
    RESULT_INTERMEDIATE = 3,  // 3yz: more information wanted
    RESULT_TRANSIENT = 4,     // 4yz: not done this time
    RESULT_PERMANENT = 5,     // 5yz: not done
    RESULT_FAILED = 6,        // no reply could be read: the connection is gone
    RESULT_NO_CONNECTION = 7, // nothing could be sent, or no connection at all
};
