// The transfer status screen's parts that tests and the screen itself use
// beyond the declarations in screens.h.
#pragma once
#include <cstdint>

// Writes a duration as 9 characters "hhh:mm:ss" at row, column, keeping the
// attributes: leading zeros of the hours blank, and the hours with their
// colon blank altogether below one hour.  Capped at 999:59:59; cells beyond
// the screen are not written.
void put_duration(uint64_t seconds, int row, int col);

// update_transfer_screen with the clock value given: recomputes and writes
// the figures unless the last update is less than 500 ms old.
void update_transfer_screen_at(uint32_t now);
