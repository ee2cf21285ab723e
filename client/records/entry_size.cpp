// The size column's text (see entry_size.h).
#include "client/records/entry_size.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

void entry_size_text(uint64_t n, int width, bool grouped, char* out, std::size_t size)
{
    char text[32];
    if (n <= 999999999u) {
        if (grouped && n >= 1000000u)
            std::snprintf(text, sizeof text, "%u,%03u,%03u", (unsigned)(n / 1000000), (unsigned)(n / 1000 % 1000),
                          (unsigned)(n % 1000));
        else if (grouped && n >= 1000u)
            std::snprintf(text, sizeof text, "%u,%03u", (unsigned)(n / 1000), (unsigned)(n % 1000));
        else
            std::snprintf(text, sizeof text, "%" PRIu64, n);
    } else {
        // Ten digits or more: the unit that leaves four to six digits
        // (the largest 64-bit number is 18,446 PB).
        static const char* const units[] = {"MB", "GB", "TB", "PB"};
        uint64_t v = n / 1000000u;
        int u = 0;
        while (v > 999999u && u < 3) {
            v /= 1000u;
            u++;
        }
        std::snprintf(text, sizeof text, "%" PRIu64 " %s", v, units[u]);
    }
    std::snprintf(out, size, "%*s", width, text);
}
