// Terminal input bytes to KeyCodes.  A pure function over the bytes waiting
// at the front of the input buffer; the caller (keyboard.cpp) owns the
// buffer, the reading and the timing.
#pragma once

// Sequences too long to wait for whole are cut: their front is dropped at
// once and the rest is dropped with key_skip as it arrives.
enum KeySkipMode {
    KEY_SKIP_NONE,
    KEY_SKIP_CSI,    // up to a final byte
    KEY_SKIP_STRING, // DCS, APC, PM, SOS: up to ST (Esc \)
    KEY_SKIP_OSC,    // up to ST or BEL
};

struct KeyDecoded {
    int key;  // KeyCode (> 0), or 0 when the bytes were dropped
    int used; // bytes taken from the front; 0: incomplete, wait for more
    int skip = KEY_SKIP_NONE; // the dropped sequence goes on after these bytes
};

// How long a lone Esc (or Esc with the first byte of a sequence) waits for
// the rest, and how long a longer, unfinished sequence may take to arrive.
// The same quiet time ends the skipping of a cut sequence that never ends.
enum { KEY_ESC_WAIT_MS = 25, KEY_SEQ_WAIT_MS = 200 };

// Skipping also ends after this many bytes, so a stream that never pauses
// and never ends its sequence is read as keys again at some point.
enum { KEY_SKIP_MAX = 64 * 1024 };

struct KeySkip {
    int mode = KEY_SKIP_NONE;
    long dropped = 0; // bytes of the sequence dropped so far
};

// Decodes the key at the front of buf[0..len) (len > 0).  With timed_out
// false an unfinished sequence returns used 0; with timed_out true (no byte
// came within the wait) it is settled: a lone Esc is Esc, Esc plus one byte
// is that Alt key, anything else unfinished is dropped.  String sequences
// (DCS Esc P, OSC Esc ], APC Esc _, PM Esc ^, SOS Esc X) are dropped up to
// their terminator; a run of Esc bytes gives one key at most.
KeyDecoded key_decode(const unsigned char* buf, int len, bool timed_out);

// The wait that applies while buf[0..len) is an unfinished sequence.
int key_wait_ms(const unsigned char* buf, int len);

// Starts skipping the rest of a cut sequence (d.skip set).
void key_skip_start(KeySkip* s, const KeyDecoded& d);

// Takes the bytes at the front of buf[0..len) that still belong to the
// sequence being skipped; returns their number.  s->mode is KEY_SKIP_NONE
// once the sequence (or the byte bound) has ended.  A return below len with
// the mode still set means buf ends in an Esc that may begin the
// terminator: wait for the next byte.
int key_skip(KeySkip* s, const unsigned char* buf, int len);
