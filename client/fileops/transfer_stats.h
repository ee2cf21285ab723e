// The transfer statistics: one process-wide record that the transfer
// operations fill before and after each file and the transfer status
// screen reads; the back end that moves the file keeps counting its bytes
// and clock (BytesMoved, TransferStart of its TransferCounters, see Mover).
// Byte counters are 64-bit so that files of 4 GiB and more count right; the
// clock values are the wrapping 32-bit millisecond counter.  Main thread:
// the transfer operations write it and the status screen, drawn by the main
// thread too, reads it; the atomics are kept so that a figure may be read
// from anywhere without a lock.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "client/records/dirlist.h"

class Vfs;

struct TransferStats {
    // A copy of the name of the entry being moved ("" when none): the entry
    // itself may go away with its listing while the status screen still
    // shows it.
    char CurrentName[ENTRY_NAME_SIZE] = "";
    std::atomic<uint32_t> FilesDone{0};    // files of the batch transferred whole
    std::atomic<uint32_t> FilesFailed{0};  // files of the batch refused, failed, skipped or stopped
    std::atomic<bool> BatchStopped{false}; // the last command was stopped with Q
    std::atomic<uint64_t> CurrentSize{0};  // listed size of the current file
    std::atomic<uint64_t> ResumedBytes{0}; // bytes of the current file already present (resumed download)
    std::atomic<uint32_t> FilesTotal{0};   // files in the batch
    std::atomic<uint64_t> BatchBytes{0};   // sum of the listed sizes of the batch
    std::atomic<uint64_t> BatchDoneBytes{0};    // bytes moved for the finished files
    std::atomic<uint64_t> BatchResumedBytes{0}; // resumed bytes of the finished files
    std::atomic<uint32_t> BatchStart{0};   // clock value when the batch began
    std::atomic<uint64_t> TransferSpeed{0};// last speed the status screen computed, bytes/s
    std::atomic<uint32_t> LastRedraw{0};   // clock value of the last figure update; 0 forces one
    // The back end that moves the current file: its counters are the
    // file's bytes and clock, its type the one shown.  Main thread.
    Vfs* Mover = nullptr;
};

// The one record, of the transfers the panels run.
TransferStats& transfer_stats();

// The speed of bytes moved in ms milliseconds, in bytes per second; a time
// under the clock's resolution counts as one millisecond.
uint64_t bytes_per_second(uint64_t bytes, uint32_t ms);

// The closing words of the last transfer command, as the control window and
// the pause after it say them: "Överföring klar" only when every file was
// transferred whole, otherwise that it was stopped or how many files failed.
void transfer_outcome_text(char* out, std::size_t size);
