// The terminal renderer: keeps a copy of what the terminal shows and, on
// each flush, writes only the cells that differ, with the cheapest cursor
// move, a colour change only where the attribute changes, and CP850 glyphs
// as UTF-8 (control bytes as their PC glyphs).  A whole frame goes out in
// one write.
#include "platform/render.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp850.h"
#include "platform/terminal.h"

namespace {

RenderSink sink = nullptr;
std::vector<unsigned char> shown; // what the terminal shows, as cell pairs
int shown_rows = 0, shown_cols = 0;
bool repaint_all = true;
int term_row = -1, term_col = -1; // terminal cursor; -1 when unknown
int term_attr = -1;               // current colours; -1 when unknown
int term_cursor = -1;             // cursor visible 1 / hidden 0 / unknown -1

struct Glyphs {
    char bytes[256][4];
    unsigned char len[256];
    Glyphs()
    {
        for (int b = 0; b < 256; b++) {
            // A NUL cell shows as a blank; a NUL byte must never reach the terminal.
            len[b] = (unsigned char)cp850::glyph_utf8(b == 0 ? ' ' : (unsigned char)b, bytes[b], true);
        }
    }
};
const Glyphs glyphs;

// PC colour index (0-7) to the ANSI colour number.
const int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

} // namespace

RenderSink render_set_sink(RenderSink s)
{
    RenderSink old = sink;
    sink = s;
    return old;
}

void render_reset(int rows, int cols)
{
    shown_rows = rows > 0 ? rows : 0;
    shown_cols = cols > 0 ? cols : 0;
    shown.assign((std::size_t)shown_rows * (std::size_t)shown_cols * 2, 0);
    repaint_all = true;
    term_row = term_col = -1;
    term_attr = -1;
    term_cursor = -1;
}

// Appends "ESC [ n <final>", leaving out n when it is 1.
static void csi_n(std::string& out, int n, char final)
{
    char buf[16];
    int k = n == 1 ? std::snprintf(buf, sizeof buf, "\x1b[%c", final) : std::snprintf(buf, sizeof buf, "\x1b[%d%c", n, final);
    out.append(buf, (std::size_t)k);
}

// Absolute cursor position (zero-based row and column).
static void cup(std::string& out, int row, int col)
{
    char buf[24];
    int k;
    if (row == 0 && col == 0)
        k = std::snprintf(buf, sizeof buf, "\x1b[H");
    else if (col == 0)
        k = std::snprintf(buf, sizeof buf, "\x1b[%dH", row + 1);
    else
        k = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
    out.append(buf, (std::size_t)k);
}

// Horizontal move within the current row from column from to column to.
static void horizontal(std::string& out, int from, int to)
{
    if (to == from)
        return;
    if (to == from - 1) {
        out += '\b';
        return;
    }
    std::string a, b;
    if (to > from)
        csi_n(a, to - from, 'C');
    else
        csi_n(a, from - to, 'D');
    b += '\r';
    if (to > 0)
        csi_n(b, to, 'C');
    out += a.size() <= b.size() ? a : b;
}

// Cheapest way from the known terminal cursor to (row, col).  Cells between
// the cursor and the target on the same row that already show the right
// thing in the current colours are simply written again when that is shorter.
static void move_to(std::string& out, const unsigned char* cells, int row, int col)
{
    if (term_row == row && term_col == col)
        return;
    std::string best;
    cup(best, row, col);
    if (term_row >= 0 && term_col >= 0) {
        std::string rel;
        if (row > term_row)
            csi_n(rel, row - term_row, 'B');
        else if (row < term_row)
            csi_n(rel, term_row - row, 'A');
        horizontal(rel, term_col, col);
        if (rel.size() < best.size())
            best.swap(rel);
        if (row == term_row && col > term_col && col - term_col <= 8) {
            std::string same;
            bool ok = true;
            for (int c = term_col; c < col && ok; c++) {
                const unsigned char* cell = cells + ((std::size_t)row * shown_cols + c) * 2;
                ok = cell[1] == term_attr;
                same.append(glyphs.bytes[cell[0]], glyphs.len[cell[0]]);
            }
            if (ok && same.size() < best.size())
                best.swap(same);
        }
    }
    out += best;
    term_row = row;
    term_col = col;
}

// Switches the terminal's colours to the PC attribute a.
static void set_attr(std::string& out, int a)
{
    if (a == term_attr)
        return;
    int fg = a & 15, bg = (a >> 4) & 15;
    int fg_code = (fg < 8 ? 30 : 90) + ansi_colour[fg & 7];
    int bg_code = (bg < 8 ? 40 : 100) + ansi_colour[bg & 7];
    char buf[32];
    int k;
    if (term_attr < 0)
        k = std::snprintf(buf, sizeof buf, "\x1b[0;%d;%dm", fg_code, bg_code);
    else if ((term_attr & 0xF0) == (a & 0xF0))
        k = std::snprintf(buf, sizeof buf, "\x1b[%dm", fg_code);
    else if ((term_attr & 0x0F) == (a & 0x0F))
        k = std::snprintf(buf, sizeof buf, "\x1b[%dm", bg_code);
    else
        k = std::snprintf(buf, sizeof buf, "\x1b[%d;%dm", fg_code, bg_code);
    out.append(buf, (std::size_t)k);
    term_attr = a;
}

void render_flush(const unsigned char* cells, int rows, int cols, int cur_row, int cur_col, bool cur_visible)
{
    if (rows != shown_rows || cols != shown_cols)
        render_reset(rows, cols);
    std::string out;
    out.reserve(repaint_all ? (std::size_t)rows * cols * 3 + 256 : 256);
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < cols; c++) {
            std::size_t i = ((std::size_t)r * cols + c) * 2;
            if (!repaint_all && cells[i] == shown[i] && cells[i + 1] == shown[i + 1])
                continue;
            move_to(out, cells, r, c);
            set_attr(out, cells[i + 1]);
            out.append(glyphs.bytes[cells[i]], glyphs.len[cells[i]]);
            shown[i] = cells[i];
            shown[i + 1] = cells[i + 1];
            // After the last column terminals differ in where the cursor
            // stands, so the next move is an absolute one.
            if (++term_col >= cols)
                term_row = term_col = -1;
        }
    }
    repaint_all = false;
    if (cur_visible) {
        if (cur_row >= 0 && cur_row < rows && cur_col >= 0 && cur_col < cols)
            move_to(out, cells, cur_row, cur_col);
        if (term_cursor != 1)
            out += "\x1b[?25h";
        term_cursor = 1;
    } else if (term_cursor != 0) {
        out += "\x1b[?25l";
        term_cursor = 0;
    }
    if (out.empty())
        return;
    RenderSink s = sink ? sink : term_write;
    // After a failed or partial write nothing is known about the terminal;
    // the next flush paints it all again.
    if (!s(out.data(), out.size()))
        render_reset(rows, cols);
}
