// A TCP connect that never blocks the program: the socket connects without
// blocking, and the wait is polled in short slices, between which the
// caller's stop test (the break key) and an optional time limit are looked
// at.
#pragma once
#include <cstdint>
#include <sys/socket.h>

enum {
    CONNECT_DONE = 0,
    CONNECT_FAILED = -1,   // errno says why
    CONNECT_STOPPED = 1,   // stop said so
    CONNECT_TIMED_OUT = 2, // limit_ms passed since start
};

struct ConnectWait {
    int slice_ms;                 // each poll's length
    uint32_t start;               // clock value (ms_count) the limit counts from
    uint32_t limit_ms;            // 0: only the kernel's own limit
    bool (*stop)(void* context);  // looked at between slices (may be nullptr)
    void* context;
    bool keep_nonblocking;        // leave the socket non-blocking once connected
};

// Connects sock to addr; a CONNECT_ result.
int connect_polled(int sock, const sockaddr* addr, socklen_t len, const ConnectWait& wait);
