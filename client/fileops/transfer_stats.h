// The transfer statistics: one process-wide record that the transfer
// operations fill before and after each file, the data thread keeps
// counting (BytesMoved, TransferStart in data.h) and the transfer status
// screen reads.  Byte counters are 64-bit so that files of 4 GiB and more
// count right; the clock values are the wrapping 32-bit millisecond counter.
// Fields other than the atomics are written by the main thread only and read
// without a lock by the status screen, where a figure may lag by one block.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "client/records/dirlist.h"

// A copy of the name of the entry being moved ("" when none): the entry
// itself may go away with its listing while the status screen still shows it.
extern char CurrentName[ENTRY_NAME_SIZE];
extern std::atomic<uint32_t> FilesDone;    // files of the batch transferred whole
extern std::atomic<uint32_t> FilesFailed;  // files of the batch refused, failed, skipped or stopped
extern std::atomic<bool> BatchStopped;     // the last command was stopped with Q
extern std::atomic<uint64_t> CurrentSize;  // listed size of the current file
extern std::atomic<uint64_t> ResumedBytes; // bytes of the current file already present (resumed download)
extern std::atomic<uint32_t> FilesTotal;   // files in the batch
extern std::atomic<uint64_t> BatchBytes;   // sum of the listed sizes of the batch
extern std::atomic<uint64_t> BatchDoneBytes;    // bytes moved for the finished files
extern std::atomic<uint64_t> BatchResumedBytes; // resumed bytes of the finished files
extern std::atomic<uint32_t> BatchStart;   // clock value when the batch began
extern std::atomic<uint64_t> TransferSpeed;// last speed the status screen computed, bytes/s
extern std::atomic<uint32_t> LastRedraw;   // clock value of the last figure update; 0 forces one

// The closing words of the last transfer command, as the control window and
// the pause after it say them: "Överföring klar" only when every file was
// transferred whole, otherwise that it was stopped or how many files failed.
void transfer_outcome_text(char* out, std::size_t size);
