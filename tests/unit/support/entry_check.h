// Checks a parsed directory entry's kind, size, date and time against what
// a test expects, each field on its own so that a failure names it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "client/records/dirlist.h"

// year from 1900, as the entry keeps it.
inline void expect_entry_fields(const FileEntry& e, uint32_t flags, uint64_t size, int year, int month, int day,
                                int hour, int minute)
{
    EXPECT_EQ(e.flags, flags);
    EXPECT_EQ(e.size, size);
    EXPECT_EQ(e.year, year);
    EXPECT_EQ(e.month, month);
    EXPECT_EQ(e.day, day);
    EXPECT_EQ(e.hour, hour);
    EXPECT_EQ(e.minute, minute);
}
