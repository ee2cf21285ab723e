// The data handlers a transfer calls with each block of data, whatever
// moves it: the file sink and source (binary, or text with the network's
// CR LF turned into LF and back), the fixed memory sink and the growing one.
// A back end's get feeds a sink, its put drains a source; the block is the
// one record both sides of a copy share.
#pragma once
#include <cstdint>
#include <ctime>

struct TransferBlock;
using DataHandler = int (*)(TransferBlock* block, char* bytes, int length);

struct TransferBlock {
    DataHandler handler;
    int handle;         // local file descriptor of the file handlers
    char* buffer;       // memory sink area
    int64_t filled;     // bytes stored in buffer
    int64_t capacity;   // size of buffer
    int progress;       // show the byte-count status box after every chunk
    uint64_t expected;  // expected total for the status box; 0 unknown
    int write_error;    // set by the file handlers when the local write/read failed
    int io_errno;       // the errno of that failure
    int64_t limit;      // growing_sink: the most the buffer may grow to
    int cut;            // growing_sink, listing sink: bytes beyond the limit were dropped
    int text_mode;      // file handlers: convert line ends (network CR LF, local LF)
    int pending_cr;     // text conversion state carried from one block to the next
    time_t mtime;       // a sink's file: the time finish_block gives it, UTC (0: the entry's date)
};

int file_sink(TransferBlock* block, char* bytes, int length);
int file_source(TransferBlock* block, char* bytes, int length);
int memory_sink(TransferBlock* block, char* bytes, int length);
// memory_sink whose buffer (from Allocate) grows as the data arrive, up to
// block->limit bytes in all (one always stays free for a terminator); what
// comes beyond is dropped and sets block->cut, and the transfer goes on.
int growing_sink(TransferBlock* block, char* bytes, int length);
// The size a growing buffer needs for length more bytes (and a terminator):
// 0 when it has room or is at block->limit already, else twice its size,
// at least what is needed, at most block->limit.
int64_t growing_sink_capacity(const TransferBlock* block, int length);

