// The cell screen: an in-memory array of (CP850 character, PC attribute)
// cells with the video operations every drawing routine uses, all under one
// mutex.  Runs longer than the rest of their row go on at the start of the
// next row and stop at the end of the screen.  With a terminal, vio_flush
// hands the cells to the renderer; headless they only live here.
#include "platform/vio.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/ioctl.h>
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
bool initialised = false;
bool terminal = false;
int cur_row = 0, cur_col = 0;
VIOCURSORINFO cur_type = {14, 15, 1, 0};

} // namespace

// Index of the first cell of a run starting at (row, col), or -1 when the
// start lies outside the screen.
static int start_cell(int row, int col)
{
    if (row < 0 || col < 0 || row >= screen_rows || col >= screen_cols)
        return -1;
    return row * screen_cols + col;
}

// Number of cells a run of count cells from cell index start may touch.
static int run_length(int start, int count)
{
    int left = screen_rows * screen_cols - start;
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

void vio_init(int rows, int cols, bool with_terminal)
{
    std::lock_guard<std::mutex> g(lock);
    screen_rows = rows < 1 ? 25 : rows;
    screen_cols = cols < 1 ? 80 : cols;
    cells.assign((std::size_t)screen_rows * (std::size_t)screen_cols * 2, 0);
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 0x07;
    }
    cur_row = 0;
    cur_col = 0;
    cur_type = {14, 15, 1, 0};
    terminal = with_terminal;
    initialised = true;
    render_reset(screen_rows, screen_cols);
}

bool vio_has_terminal()
{
    std::lock_guard<std::mutex> g(lock);
    return terminal;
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
    if (bottom >= screen_rows)
        bottom = screen_rows - 1;
    if (right >= screen_cols)
        right = screen_cols - 1;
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
        std::memmove(&cells[((std::size_t)r * screen_cols + left) * 2],
                     &cells[((std::size_t)(r - lines) * screen_cols + left) * 2], width);
    for (int r = top; r < top + lines; r++)
        for (int c = left; c <= right; c++) {
            cells[((std::size_t)r * screen_cols + c) * 2] = cell.ch;
            cells[((std::size_t)r * screen_cols + c) * 2 + 1] = cell.attr;
        }
}

void VioSetCurPos(int row, int col)
{
    std::lock_guard<std::mutex> g(lock);
    if (row < 0 || col < 0 || row >= screen_rows || col >= screen_cols)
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
    std::size_t row_bytes = (std::size_t)screen_cols * 2;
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
            if (cur_row + 1 < screen_rows)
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
            cells[((std::size_t)cur_row * screen_cols + cur_col) * 2] = b;
            if (++cur_col >= screen_cols) {
                cur_col = 0;
                if (cur_row + 1 < screen_rows)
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
    std::lock_guard<std::mutex> g(lock);
    if (!initialised || !terminal)
        return;
    // After a stop and continue the terminal shows the shell's screen.
    if (term_take_repaint())
        render_reset(screen_rows, screen_cols);
    render_flush(cells.data(), screen_rows, screen_cols, cur_row, cur_col, cur_type.attr != -1);
}

void vio_invalidate()
{
    std::lock_guard<std::mutex> g(lock);
    render_reset(screen_rows, screen_cols);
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
        for (; n < screen_cols && n < outsz - 1; n++)
            out[n] = (char)cells[(std::size_t)(s + n) * 2];
    out[n] = 0;
}
