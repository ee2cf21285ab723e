// Terminal output cost of the renderer on an 80 x 25 screen: the bytes one
// changed row costs, the bytes a panel cursor move (two rows re-coloured)
// costs, the bytes a list scrolled by one row costs, and the time of a full
// repaint (best of several runs).  The frames
// go to a counting sink, not a terminal.  Not a test: nothing is asserted.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "client/ui/ui.h"
#include "platform/render.h"
#include "platform/vio.h"

static unsigned long bytes_written = 0;
static unsigned long frames = 0;

static bool count(const char*, unsigned long len)
{
    bytes_written += len;
    frames++;
    return true;
}

// A panel-like screen: frame, status line, file rows in two colours.
static void draw_panel()
{
    FillBox(0, 0, 24, 79, 0x17);
    DrawFrame(0, 0, 23, 79);
    for (int r = 1; r < 23; r++) {
        char line[80];
        std::snprintf(line, sizeof line, "-rw-r--r--  1 user  group  %8d Dec 22 14:%02d file-%03d.txt", r * 1237, r, r);
        VioWrtCharStrAtt(line, (int)std::strlen(line), r, 2, r % 3 ? 0x17 : 0x1E);
    }
    FillBox(24, 0, 24, 79, 0x70);
    PutString(" Status: connected to 127.0.0.1", 24, 0);
}

int main()
{
    render_set_sink(count);
    vio_init(25, 80, true);
    SetCursorVisible(0);
    draw_panel();
    vio_flush();

    // One row rewritten with new text and colour.
    bytes_written = 0;
    char row[81];
    std::snprintf(row, sizeof row, "%-78s", "drwxr-xr-x  2 user  group      4096 Dec 22 15:00 new-directory");
    VioWrtCharStrAtt(row, 78, 10, 1, 0x3F);
    vio_flush();
    std::printf("one-row change:          %lu bytes (goal < 200)\n", bytes_written);

    // A panel cursor move: one row loses the pointer colour, the next gets it.
    VioWrtNAttr(0x70, 78, 5, 1);
    vio_flush();
    bytes_written = 0;
    VioWrtNAttr(0x17, 78, 5, 1);
    VioWrtNAttr(0x70, 78, 6, 1);
    vio_flush();
    std::printf("panel cursor move:       %lu bytes\n", bytes_written);

    // The file rows move up by one, a new one comes in at the bottom.
    draw_panel();
    vio_flush();
    bytes_written = 0;
    unsigned char cells[160];
    for (int r = 1; r < 22; r++) {
        int len = (int)sizeof cells;
        VioReadCellStr(cells, &len, r + 1, 0);
        VioWrtCellStr(cells, len, r, 0);
    }
    VioWrtCharStrAtt("-rw-r--r--  1 user  group      1024 Dec 22 15:01 new-file.txt   ", 64, 22, 2, 0x17);
    vio_flush();
    std::printf("list scrolled by a row:  %lu bytes\n", bytes_written);

    // Full repaint.
    double best = 1e9;
    unsigned long full_bytes = 0;
    for (int run = 0; run < 200; run++) {
        bytes_written = 0;
        vio_invalidate();
        auto t0 = std::chrono::steady_clock::now();
        vio_flush();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms < best)
            best = ms;
        full_bytes = bytes_written;
    }
    std::printf("full 80 x 25 repaint:    %.3f ms, %lu bytes (goal < 1 ms)\n", best, full_bytes);
    return 0;
}
