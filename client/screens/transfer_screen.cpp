// The transfer status screen: a fixed template of 25 rows drawn once, and
// the figures, durations, bars, current name and transfer type written over
// it at most twice a second from the transfer statistics.  Only the main
// thread refreshes it, while the data thread counts, so every counter is
// read once per update; the update is claimed through LastRedraw.  The size is read from the cell
// screen, under its lock, and a size change draws the template again (cut
// to a smaller screen) before the next figures.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/vfs/vfs_panels.h"
#include "client/fileops/transfer_stats.h"
#include "client/screens/screens.h"
#include "client/screens/transfer_screen.h"
#include "client/ui/ui.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/vio.h"
#include "settings/settings.h"

namespace {

enum {
    TEMPLATE_ROWS = 25,
    TEMPLATE_COLS = 80,
    BAR_LENGTH = 70,
    NAME_COL = 18,
    NAME_WIDTH = 60,
    TYPE_COL = 56,
    FIGURE_COL = 1,
    SPEED_ROW = 20,
    SPEED_COL = 29,
    DURATION_COL = 62,
    DURATION_WIDTH = 9,
    REDRAW_INTERVAL_MS = 500,
    CH_LIGHT_SHADE = 0xB0,
    CH_FULL_BLOCK = 0xDB,
};

// nullptr: a row made of repeated characters (the lines and the empty bars).
const char* const template_text[TEMPLATE_ROWS] = {
    nullptr,
    " "_cp,
    " 000,000,000 Filer att överföra         Överföringssätt XXXXXX"_cp,
    " 000,000,000 Filer överförd"_cp,
    " 000,000,000 Filer kvar"_cp,
    " "_cp,
    " Total statistik på överföringar"_cp,
    " "_cp,
    " 000,000,000 bytes att överföra         Överföringstid (ca).  000:00:00"_cp,
    " 000,000,000 bytes överförda            Tid använd            000:00:00"_cp,
    " 000,000,000 bytes kvar                 Tid kvar (ca)         000:00:00"_cp,
    nullptr,
    " "_cp,
    " Aktuell fil är"_cp,
    " "_cp,
    " 000,000,000 bytes att överföra         Överföringstid (ca).  000:00:00"_cp,
    " 000,000,000 bytes överförda            Tid använd            000:00:00"_cp,
    " 000,000,000 bytes kvar                 Tid kvar (ca)         000:00:00"_cp,
    nullptr,
    " "_cp,
    " Överföringshastighet        000,000,000 B/s"_cp,
    " "_cp,
    " Tryck Q för att avbryta överföring, S för att hoppa över aktuell fil"_cp,
    " "_cp,
    nullptr,
};

// Cells of a run of count at (row, col) that lie on that row of the screen:
// the cell screen would carry a longer run on into the next row, which here
// would scribble over other figures of a narrow screen.
int cells_on_row(int row, int col, int count)
{
    int rows, cols;
    vio_size(&rows, &cols);
    if (row < 0 || row >= rows || col < 0 || col >= cols || count <= 0)
        return 0;
    return count < cols - col ? count : cols - col;
}

// Characters only (attributes kept), cut at the right edge.
void put_cut(const char* text, int length, int row, int col)
{
    int n = cells_on_row(row, col, length);
    if (n > 0)
        VioWrtCharStr(text, n, row, col);
}

void put_run(unsigned char ch, int count, int row, int col)
{
    int n = cells_on_row(row, col, count);
    if (n > 0)
        VioWrtNChar((char)ch, n, row, col);
}

// The size generation the template was last drawn for.
std::atomic<unsigned> template_generation{0};

// Clears the screen and draws the template.
void draw_template()
{
    template_generation = vio_size_generation();
    const unsigned char blank[2] = {' ', settings.transfer_status};
    ClearScreen(blank);
    int rows, cols;
    vio_size(&rows, &cols);
    if (rows > TEMPLATE_ROWS)
        rows = TEMPLATE_ROWS;
    for (int k = 0; k < rows; k++) {
        const char* text = template_text[k];
        if (text) {
            put_cut(text, (int)std::strlen(text), k, 0);
        } else if (k == 11 || k == 18) {
            put_cut(" ", 1, k, 0);
            put_run(CH_LIGHT_SHADE, BAR_LENGTH, k, 1);
        } else {
            put_run(CH_HLINE, TEMPLATE_COLS, k, 0);
        }
    }
}

void put_figure(uint64_t n, int row, int col)
{
    put_cut(format_size(n), 11, row, col);
}

// A counter can pass its total (a server that sends more than it listed, a
// listing that changed): the figure then stops at 0 instead of wrapping.
uint64_t minus_or_zero(uint64_t a, uint64_t b)
{
    return a > b ? a - b : 0;
}

uint64_t plus_capped(uint64_t a, uint64_t b)
{
    return a + b < a ? UINT64_MAX : a + b;
}

int bar_blocks(uint64_t done, uint64_t total)
{
    if (total == 0)
        return 0;
    unsigned __int128 blocks = (unsigned __int128)done * BAR_LENGTH / total;
    return blocks > BAR_LENGTH ? BAR_LENGTH : (int)blocks;
}

// Takes the right to update the figures at now: false while the last update
// is less than 500 ms old (0 means none yet, so the next one is at once).
// Claimed with a compare-exchange, so a reset to 0 made by a transfer
// operation during a drawing still forces the following one.
bool claim_redraw(uint32_t now)
{
    uint32_t last = transfer_stats().LastRedraw.load();
    for (;;) {
        if (last != 0 && (uint32_t)(now - last) < REDRAW_INTERVAL_MS)
            return false;
        if (transfer_stats().LastRedraw.compare_exchange_weak(last, now))
            return true;
    }
}

void put_current_name()
{
    char raw[ENTRY_NAME_SIZE];
    // Copied up to the terminator, within the field.
    std::size_t len = 0;
    while (len + 1 < sizeof raw && transfer_stats().CurrentName[len]) {
        raw[len] = transfer_stats().CurrentName[len];
        len++;
    }
    raw[len] = 0;
    char shown[ENTRY_NAME_SIZE];
    std::size_t n = cp850::display_copy(raw, len, shown, sizeof shown);
    int width = n < NAME_WIDTH ? (int)n : NAME_WIDTH;
    put_cut(shown, width, 13, NAME_COL);
    put_run(' ', NAME_WIDTH - width, 13, NAME_COL + width);
}

} // namespace

void init_transfer_stats()
{
    draw_template();
    ScreenMode = SCREEN_TRANSFER;
    transfer_stats().LastRedraw = 0;
    debug_log("init transfer stats done\n");
}

void put_duration(uint64_t seconds, int row, int col)
{
    if (seconds > 3599999)
        seconds = 3599999;
    unsigned h = (unsigned)(seconds / 3600);
    unsigned m = (unsigned)(seconds % 3600 / 60);
    unsigned s = (unsigned)(seconds % 60);
    char text[16];
    if (h)
        snprintf(text, sizeof text, "%3u:%02u:%02u", h % 1000, m % 60, s % 60);
    else
        snprintf(text, sizeof text, "    %2u:%02u", m % 60, s % 60);
    put_cut(text, DURATION_WIDTH, row, col);
}

void update_transfer_screen()
{
    update_transfer_screen_at(ms_count());
}

void update_transfer_screen_at(uint32_t now)
{
    // The figures of the back end that moves the file; before any has,
    // the remote panel's (whose counters are then at rest).
    Vfs* mover = transfer_stats().Mover ? transfer_stats().Mover : &panel_remote();
    TransferCounters& s = mover->counters();
    // After a size change the template first, then figures at once.
    if (template_generation != vio_size_generation()) {
        draw_template();
        transfer_stats().LastRedraw = 0;
    }
    if (!claim_redraw(now))
        return;

    // One reading of every counter, so the figures of an update agree.
    const uint64_t moved = s.BytesMoved.load();
    const uint64_t resumed = transfer_stats().ResumedBytes.load();
    const uint64_t current_size = transfer_stats().CurrentSize.load();
    const uint64_t batch_bytes = transfer_stats().BatchBytes.load();
    const uint64_t batch_done = transfer_stats().BatchDoneBytes.load();
    const uint64_t batch_resumed = transfer_stats().BatchResumedBytes.load();
    const uint32_t files_total = transfer_stats().FilesTotal.load();
    const uint32_t files_done = transfer_stats().FilesDone.load();
    const uint32_t files_ended = files_done + transfer_stats().FilesFailed.load(); // whole or not

    const uint64_t tf = (uint32_t)(now - s.TransferStart.load()) / 1000;
    const uint64_t tb = (uint32_t)(now - transfer_stats().BatchStart.load()) / 1000;

    const uint64_t cur_done = plus_capped(moved, resumed);
    const uint64_t all_done = plus_capped(plus_capped(batch_done, batch_resumed), cur_done);
    const uint64_t moved_in_batch = plus_capped(batch_done, moved);
    const uint64_t file_left = minus_or_zero(current_size, cur_done);
    const uint64_t batch_left = minus_or_zero(batch_bytes, all_done);
    // Bytes already on disk from an earlier try are not to be transferred:
    // the totals leave them out, so that a total is what was transferred
    // plus what is left.  The bars show how much of the files is there.
    const uint64_t file_total = minus_or_zero(current_size, resumed);
    const uint64_t batch_total = minus_or_zero(batch_bytes, plus_capped(batch_resumed, resumed));

    // Resumed bytes were never moved: they count as done for the estimates
    // but would inflate the speed.
    uint64_t speed = 0, eta_file = 0, eta_batch = 0;
    if (tb != 0) {
        if (files_ended == 0)
            speed = tf ? moved / tf : 0;
        else
            speed = moved_in_batch / tb;
        if (speed) {
            eta_file = file_left / speed;
            eta_batch = batch_left / speed;
        }
    }

    put_current_name();
    put_cut(!mover->text_in_use() ? "BINÄRT"_cp : "ASCII "_cp, 6, 2, TYPE_COL);

    put_run(CH_FULL_BLOCK, bar_blocks(all_done, batch_bytes), 11, 1);
    put_run(CH_FULL_BLOCK, bar_blocks(cur_done, current_size), 18, 1);

    put_figure(files_total, 2, FIGURE_COL);
    put_figure(files_done, 3, FIGURE_COL);
    put_figure(files_total > files_ended ? files_total - files_ended : 0, 4, FIGURE_COL);
    put_figure(batch_total, 8, FIGURE_COL);
    put_figure(moved_in_batch, 9, FIGURE_COL);
    put_figure(batch_left, 10, FIGURE_COL);
    put_figure(file_total, 15, FIGURE_COL);
    put_figure(moved, 16, FIGURE_COL);
    put_figure(file_left, 17, FIGURE_COL);
    put_figure(speed, SPEED_ROW, SPEED_COL);

    put_duration(plus_capped(tb, eta_batch), 8, DURATION_COL);
    put_duration(tb, 9, DURATION_COL);
    put_duration(eta_batch, 10, DURATION_COL);
    put_duration(plus_capped(tf, eta_file), 15, DURATION_COL);
    put_duration(tf, 16, DURATION_COL);
    put_duration(eta_file, 17, DURATION_COL);

    transfer_stats().TransferSpeed = speed;
}
