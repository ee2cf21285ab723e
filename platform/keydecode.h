// Terminal input bytes to KeyCodes.  A pure function over the bytes waiting
// at the front of the input buffer; the caller (keyboard.cpp) owns the
// buffer, the reading and the timing.
#pragma once

struct KeyDecoded {
    int key;  // KeyCode (> 0), or 0 when the bytes were dropped
    int used; // bytes taken from the front; 0: incomplete, wait for more
};

// How long a lone Esc (or Esc with the first byte of a sequence) waits for
// the rest, and how long a longer, unfinished sequence may take to arrive.
enum { KEY_ESC_WAIT_MS = 25, KEY_SEQ_WAIT_MS = 200 };

// Decodes the key at the front of buf[0..len) (len > 0).  With timed_out
// false an unfinished sequence returns used 0; with timed_out true (no byte
// came within the wait) it is settled: a lone Esc is Esc, Esc plus one byte
// is that Alt key, anything else unfinished is dropped.
KeyDecoded key_decode(const unsigned char* buf, int len, bool timed_out);

// The wait that applies while buf[0..len) is an unfinished sequence.
int key_wait_ms(const unsigned char* buf, int len);
