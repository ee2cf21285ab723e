// The cell screen: an in-memory array of (CP850 character, PC attribute)
// cells with the video operations every drawing routine uses, all under one
// mutex.  Runs longer than the rest of their row go on at the start of the
// next row and stop at the end of the screen.  With a terminal, vio_flush
// hands the cells to the renderer; headless they only live here.
//
// The cells have their own size (rows x cols, under the lock); screen_rows
// and screen_cols copy it for the main thread, which alone writes them, so
// that a size change noticed by another thread never changes them under
// the main thread's feet.  The main thread catches up at its next flush.
#include "platform/vio.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/cp850.h"
#include "platform/render.h"
#include "platform/terminal.h"

int screen_rows = 0;
int screen_cols = 0;

namespace {

std::mutex lock;
std::vector<unsigned char> cells; // rows * cols * 2: character, attribute
int rows = 0, cols = 0;           // the cells' size
unsigned generation = 0;          // size changes so far
unsigned laid_out = 0;            // the generation screen_rows/cols and the handler have seen
std::thread::id owner;            // the thread that called vio_init
bool initialised = false;
bool terminal = false;
int cur_row = 0, cur_col = 0;
VIOCURSORINFO cur_type = {14, 15, 1, 0};
VioResizeHandler resize_handler = nullptr;
bool in_handler = false; // the main thread is running the handler

} // namespace

// Index of the first cell of a run starting at (row, col), or -1 when the
// start lies outside the screen.
static int start_cell(int row, int col)
{
    if (row < 0 || col < 0 || row >= rows || col >= cols)
        return -1;
    return row * cols + col;
}

// Number of cells a run of count cells from cell index start may touch.
static int run_length(int start, int count)
{
    int left = rows * cols - start;
    if (count < 0)
        return 0;
    return count < left ? count : left;
}

void VioGetMode(int* rows, int* cols)
{
    winsize ws{};
    *rows = 0;
    *cols = 0;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 || ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0) {
        *rows = ws.ws_row;
        *cols = ws.ws_col;
    }
}

// r x c blank cells: spaces in light grey on black.
static void blank_cells(std::vector<unsigned char>* out, int r, int c)
{
    out->assign((std::size_t)r * (std::size_t)c * 2, 0);
    for (std::size_t i = 0; i < out->size(); i += 2) {
        (*out)[i] = ' ';
        (*out)[i + 1] = 0x07;
    }
}

void vio_init(int new_rows, int new_cols, bool with_terminal)
{
    std::lock_guard<std::mutex> g(lock);
    rows = new_rows < 1 ? 25 : new_rows;
    cols = new_cols < 1 ? 80 : new_cols;
    screen_rows = rows;
    screen_cols = cols;
    laid_out = generation;
    owner = std::this_thread::get_id();
    blank_cells(&cells, rows, cols);
    cur_row = 0;
    cur_col = 0;
    cur_type = {14, 15, 1, 0};
    terminal = with_terminal;
    initialised = true;
    render_reset(rows, cols);
}

bool vio_has_terminal()
{
    std::lock_guard<std::mutex> g(lock);
    return terminal;
}

void vio_size(int* out_rows, int* out_cols)
{
    std::lock_guard<std::mutex> g(lock);
    *out_rows = rows;
    *out_cols = cols;
}

unsigned vio_size_generation()
{
    std::lock_guard<std::mutex> g(lock);
    return generation;
}

VioResizeHandler vio_set_resize_handler(VioResizeHandler handler)
{
    std::lock_guard<std::mutex> g(lock);
    VioResizeHandler old = resize_handler;
    resize_handler = handler;
    return old;
}

// On the main thread: when the cells changed size since it last looked,
// screen_rows / screen_cols take the new size and the handler draws the
// shown screen again.  A size change that comes while the handler runs
// (another thread applied one) is caught by the next round; the rounds are
// bounded, a later flush catches anything left.
static void catch_up()
{
    for (int round = 0; round < 4; round++) {
        VioResizeHandler handler;
        {
            std::lock_guard<std::mutex> g(lock);
            if (!initialised || std::this_thread::get_id() != owner || in_handler || laid_out == generation)
                return;
            screen_rows = rows;
            screen_cols = cols;
            laid_out = generation;
            handler = resize_handler;
            if (!handler)
                return;
            in_handler = true;
        }
        handler();
        std::lock_guard<std::mutex> g(lock);
        in_handler = false;
    }
}

void vio_resize(int new_rows, int new_cols)
{
    {
        std::lock_guard<std::mutex> g(lock);
        if (!initialised)
            return;
        int r = new_rows < 1 ? rows : new_rows;
        int c = new_cols < 1 ? cols : new_cols;
        std::vector<unsigned char> next;
        blank_cells(&next, r, c);
        int keep_rows = r < rows ? r : rows, keep_cols = c < cols ? c : cols;
        for (int k = 0; k < keep_rows; k++)
            std::memcpy(&next[(std::size_t)k * (std::size_t)c * 2], &cells[(std::size_t)k * (std::size_t)cols * 2],
                        (std::size_t)keep_cols * 2);
        cells.swap(next);
        rows = r;
        cols = c;
        if (cur_row >= rows)
            cur_row = rows - 1;
        if (cur_col >= cols)
            cur_col = cols - 1;
        generation++;
        // The terminal has reflowed or cut what it showed: every cell is
        // written again.
        render_reset(rows, cols);
    }
    catch_up();
}

void vio_wake()
{
    bool resized = term_take_resize();
    if (resized) {
        int r = 0, c = 0;
        VioGetMode(&r, &c);
        vio_resize(r, c);
    }
    bool main_thread;
    {
        std::lock_guard<std::mutex> g(lock);
        main_thread = std::this_thread::get_id() == owner;
    }
    // Another thread leaves the new cells to its next redraw, so that the
    // terminal never shows the blank screen in between.
    if (!resized || main_thread)
        vio_flush();
}

void VioWrtCharStr(const char* text, int length, int row, int col)
{
    std::lock_guard<std::mutex> g(lock);
    int s = start_cell(row, col);
    if (s < 0 || !text)
        return;
    int n = run_length(s, length);
    for (int i = 0; i < n; i++)
        cells[(std::size_t)(s + i) * 2] = (unsigned char)text[i];
}

void VioWrtCharStrAtt(const char* text, int length, int row, int col, unsigned char attr)
{
    std::lock_guard<std::mutex> g(lock);
    int s = start_cell(row, col);
    if (s < 0 || !text)
        return;
    int n = run_length(s, length);
    for (int i = 0; i < n; i++) {
        cells[(std::size_t)(s + i) * 2] = (unsigned char)text[i];
        cells[(std::size_t)(s + i) * 2 + 1] = attr;
    }
}

void VioWrtNAttr(unsigned char attr, int count, int row, int col)
{
    std::lock_guard<std::mutex> g(lock);
    int s = start_cell(row, col);
    if (s < 0)
        return;
    int n = run_length(s, count);
    for (int i = 0; i < n; i++)
        cells[(std::size_t)(s + i) * 2 + 1] = attr;
}

void VioWrtNChar(char ch, int count, int row, int col)
{
    std::lock_guard<std::mutex> g(lock);
    int s = start_cell(row, col);
    if (s < 0)
        return;
    int n = run_length(s, count);
    for (int i = 0; i < n; i++)
        cells[(std::size_t)(s + i) * 2] = (unsigned char)ch;
}

void VioWrtNCell(VioCell cell, int count, int row, int col)
{
    std::lock_guard<std::mutex> g(lock);
    int s = start_cell(row, col);
    if (s < 0)
        return;
    int n = run_length(s, count);
    for (int i = 0; i < n; i++) {
        cells[(std::size_t)(s + i) * 2] = cell.ch;
        cells[(std::size_t)(s + i) * 2 + 1] = cell.attr;
    }
}

void VioReadCellStr(unsigned char* buf, int* length, int row, int col)
{
    std::lock_guard<std::mutex> g(lock);
    int s = start_cell(row, col);
    if (s < 0 || !buf) {
        *length = 0;
        return;
    }
    int n = run_length(s, *length / 2);
    std::memcpy(buf, &cells[(std::size_t)s * 2], (std::size_t)n * 2);
    *length = n * 2;
}

void VioWrtCellStr(const unsigned char* buf, int length, int row, int col)
{
    std::lock_guard<std::mutex> g(lock);
    int s = start_cell(row, col);
    if (s < 0 || !buf)
        return;
    int n = run_length(s, length / 2);
    std::memcpy(&cells[(std::size_t)s * 2], buf, (std::size_t)n * 2);
}

void VioScrollDn(int top, int left, int bottom, int right, int lines, VioCell cell)
{
    std::lock_guard<std::mutex> g(lock);
    if (bottom >= rows)
        bottom = rows - 1;
    if (right >= cols)
        right = cols - 1;
    if (top < 0)
        top = 0;
    if (left < 0)
        left = 0;
    if (top > bottom || left > right || lines == 0)
        return;
    int height = bottom - top + 1;
    if (lines < 0 || lines > height)
        lines = height; // a negative count blanks the whole rectangle
    std::size_t width = (std::size_t)(right - left + 1) * 2;
    for (int r = bottom; r >= top + lines; r--)
        std::memmove(&cells[((std::size_t)r * cols + left) * 2],
                     &cells[((std::size_t)(r - lines) * cols + left) * 2], width);
    for (int r = top; r < top + lines; r++)
        for (int c = left; c <= right; c++) {
            cells[((std::size_t)r * cols + c) * 2] = cell.ch;
            cells[((std::size_t)r * cols + c) * 2 + 1] = cell.attr;
        }
}

void VioSetCurPos(int row, int col)
{
    std::lock_guard<std::mutex> g(lock);
    if (row < 0 || col < 0 || row >= rows || col >= cols)
        return; // an invalid position leaves the cursor where it is
    cur_row = row;
    cur_col = col;
}

void VioGetCurPos(int* row, int* col)
{
    std::lock_guard<std::mutex> g(lock);
    *row = cur_row;
    *col = cur_col;
}

void VioGetCurType(VIOCURSORINFO* info)
{
    std::lock_guard<std::mutex> g(lock);
    *info = cur_type;
}

void VioSetCurType(const VIOCURSORINFO* info)
{
    std::lock_guard<std::mutex> g(lock);
    cur_type = *info;
}

// Moves every row of the screen up by one and blanks the bottom row
// (teletype output at the last row).  Caller holds the lock.
static void scroll_up_locked()
{
    std::size_t row_bytes = (std::size_t)cols * 2;
    std::memmove(cells.data(), cells.data() + row_bytes, cells.size() - row_bytes);
    for (std::size_t i = cells.size() - row_bytes; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 0x07;
    }
}

// Teletype on the cell screen.  Caller holds the lock.
static void tty_cells_locked(const char* text, int length)
{
    for (int i = 0; i < length; i++) {
        unsigned char b = (unsigned char)text[i];
        switch (b) {
        case '\r': cur_col = 0; break;
        case '\n':
            if (cur_row + 1 < rows)
                cur_row++;
            else
                scroll_up_locked();
            break;
        case '\b':
            if (cur_col > 0)
                cur_col--;
            break;
        case '\a': // rings, takes no cell
            if (terminal)
                term_write("\a", 1);
            break;
        default:
            cells[((std::size_t)cur_row * cols + cur_col) * 2] = b;
            if (++cur_col >= cols) {
                cur_col = 0;
                if (cur_row + 1 < rows)
                    cur_row++;
                else
                    scroll_up_locked();
            }
            break;
        }
    }
}

void VioWrtTTY(const char* text, int length)
{
    if (!text || length <= 0)
        return;
    {
        std::lock_guard<std::mutex> g(lock);
        if (initialised) {
            tty_cells_locked(text, length);
            return;
        }
    }
    // Before the cell screen exists: console text on standard output, with
    // CR and LF acting as they do on a terminal.
    std::fflush(stdout);
    char out[1024];
    int done = 0;
    while (done < length) {
        int chunk = length - done < 256 ? length - done : 256;
        std::size_t n = cp850::to_utf8(text + done, (std::size_t)chunk, out, sizeof out, false);
        term_write(out, n);
        done += chunk;
    }
}

void vio_flush()
{
    // The main thread lays out again first when another thread applied a
    // size change since it last looked.
    catch_up();
    std::lock_guard<std::mutex> g(lock);
    if (!initialised || !terminal)
        return;
    // While the handler draws the screen again, half-drawn frames stay
    // here; the flush after it shows the whole.
    if (in_handler && std::this_thread::get_id() == owner)
        return;
    // After a stop and continue the terminal shows the shell's screen.
    if (term_take_repaint())
        render_reset(rows, cols);
    render_flush(cells.data(), rows, cols, cur_row, cur_col, cur_type.attr != -1);
}

void vio_invalidate()
{
    std::lock_guard<std::mutex> g(lock);
    render_reset(rows, cols);
}

unsigned char vio_cell_char(int row, int col)
{
    std::lock_guard<std::mutex> g(lock);
    int s = start_cell(row, col);
    return s < 0 ? 0 : cells[(std::size_t)s * 2];
}

unsigned char vio_cell_attr(int row, int col)
{
    std::lock_guard<std::mutex> g(lock);
    int s = start_cell(row, col);
    return s < 0 ? 0 : cells[(std::size_t)s * 2 + 1];
}

void vio_row_text(int row, char* out, int outsz)
{
    if (outsz <= 0)
        return;
    std::lock_guard<std::mutex> g(lock);
    int s = start_cell(row, 0);
    int n = 0;
    if (s >= 0)
        for (; n < cols && n < outsz - 1; n++)
            out[n] = (char)cells[(std::size_t)(s + n) * 2];
    out[n] = 0;
}
