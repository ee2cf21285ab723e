// The terminal renderer: keeps a copy of what the terminal shows and, on
// each flush, writes only the cells that differ, with the cheapest cursor
// move, a colour change only where the attribute changes, and CP850 glyphs
// as UTF-8 (control bytes as their PC glyphs).  When a band of whole rows
// has moved up or down (a list scrolled), the terminal is first told to
// move those rows itself, which costs a few bytes instead of a rewrite of
// every row.  A whole frame goes out in one write.
#include "platform/render.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp850.h"
#include "platform/terminal.h"

namespace {

RenderSink sink = nullptr;
std::vector<unsigned char> shown; // what the terminal shows, as cell pairs
std::vector<unsigned char> known; // per row: 1 when shown holds what the terminal shows
int shown_rows = 0, shown_cols = 0;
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
    known.assign((std::size_t)shown_rows, 0);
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

// Rough count of the bytes the diff writes to turn the terminal row have
// (nullptr: unknown, every cell is written) into want.
static int row_cost(const unsigned char* want, const unsigned char* have, int cols)
{
    int cost = 0, attr = -1;
    bool in_run = false;
    for (int c = 0; c < cols; c++) {
        const unsigned char* w = want + (std::size_t)c * 2;
        if (have && w[0] == have[c * 2] && w[1] == have[c * 2 + 1]) {
            in_run = false;
            continue;
        }
        if (!in_run)
            cost += 5; // a cursor move
        in_run = true;
        if (w[1] != attr)
            cost += 5; // a colour change
        attr = w[1];
        cost += glyphs.len[w[0]];
    }
    return cost;
}

static std::uint64_t row_hash(const unsigned char* p, std::size_t n)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 1099511628211ULL;
    return h;
}

// A band move: rows top..bottom move by shift rows (positive: up), the rows
// left behind become blank.
struct Scroll {
    int top, bottom, shift, gain;
};

// Bytes a band move itself costs: region, cursor, move, region reset and the
// absolute cursor move the next write then needs.
const int scroll_overhead = 26;
// Fewest matching rows worth a band move.
const int min_band = 3;

// Finds the band move that saves the most bytes against rewriting the rows;
// false when none saves any.
static bool best_scroll(const unsigned char* cells, Scroll* best)
{
    int rows = shown_rows, cols = shown_cols;
    std::size_t row_bytes = (std::size_t)cols * 2;
    std::vector<int> cost_now((std::size_t)rows);
    int changed = 0;
    for (int r = 0; r < rows; r++) {
        const unsigned char* w = cells + (std::size_t)r * row_bytes;
        const unsigned char* h = &shown[(std::size_t)r * row_bytes];
        bool unknown = !known[(std::size_t)r];
        if (unknown || std::memcmp(w, h, row_bytes) != 0)
            cost_now[(std::size_t)r] = row_cost(w, unknown ? nullptr : h, cols);
        changed += cost_now[(std::size_t)r] > 0;
    }
    if (changed < min_band)
        return false;
    std::vector<std::uint64_t> want_hash((std::size_t)rows), have_hash((std::size_t)rows);
    std::vector<int> cost_blank((std::size_t)rows);
    for (int r = 0; r < rows; r++) {
        const unsigned char* w = cells + (std::size_t)r * row_bytes;
        want_hash[(std::size_t)r] = row_hash(w, row_bytes);
        have_hash[(std::size_t)r] = row_hash(&shown[(std::size_t)r * row_bytes], row_bytes);
        cost_blank[(std::size_t)r] = row_cost(w, nullptr, cols);
    }
    // Does the wanted row r equal the shown row s?
    auto same = [&](int r, int s) {
        return known[(std::size_t)s] && want_hash[(std::size_t)r] == have_hash[(std::size_t)s] &&
               std::memcmp(cells + (std::size_t)r * row_bytes, &shown[(std::size_t)s * row_bytes], row_bytes) == 0;
    };
    best->gain = 0;
    int max_shift = rows / 2;
    for (int d = 1; d <= max_shift; d++) {
        for (int sign = 1; sign >= -1; sign -= 2) {
            int k = d * sign;
            int r = k > 0 ? 0 : d, end = k > 0 ? rows - d : rows;
            while (r < end) {
                if (!same(r, r + k)) {
                    r++;
                    continue;
                }
                int a = r, b = r;
                while (b + 1 < end && same(b + 1, b + 1 + k))
                    b++;
                r = b + 1;
                // Rows at the ends that are right where they are need no move.
                while (a <= b && cost_now[(std::size_t)a] == 0)
                    a++;
                while (b >= a && cost_now[(std::size_t)b] == 0)
                    b--;
                if (b - a + 1 < min_band)
                    continue;
                // The band a..b comes from a+k..b+k; the region spans both,
                // and the rows it leaves behind are written in full.
                int top = k > 0 ? a : a - d, bottom = k > 0 ? b + d : b;
                int blank_from = k > 0 ? b + 1 : top, blank_to = k > 0 ? bottom : a - 1;
                int before = 0, after = scroll_overhead;
                for (int i = top; i <= bottom; i++)
                    before += cost_now[(std::size_t)i];
                for (int i = blank_from; i <= blank_to; i++)
                    after += cost_blank[(std::size_t)i];
                if (before - after > best->gain)
                    *best = Scroll{top, bottom, k, before - after};
            }
        }
    }
    return best->gain > 0;
}

// Moves the band on the terminal and in the shown copy: a scroll region
// around it, then lines deleted at its top (up) or inserted there (down),
// which every VT102-like terminal moves within the region only.  The rows
// left behind are blank in whatever colour the terminal uses, so they are
// marked unknown and written in full.
static void emit_scroll(std::string& out, const Scroll& s)
{
    char buf[32];
    int k = std::snprintf(buf, sizeof buf, "\x1b[%d;%dr", s.top + 1, s.bottom + 1);
    out.append(buf, (std::size_t)k);
    cup(out, s.top, 0);
    int d = s.shift > 0 ? s.shift : -s.shift;
    csi_n(out, d, s.shift > 0 ? 'M' : 'L');
    out += "\x1b[r"; // also homes the cursor on most terminals
    term_row = term_col = -1;

    std::size_t row_bytes = (std::size_t)shown_cols * 2;
    int moved = s.bottom - s.top + 1 - d;
    int from = s.shift > 0 ? s.top + d : s.top, to = s.shift > 0 ? s.top : s.top + d;
    std::memmove(&shown[(std::size_t)to * row_bytes], &shown[(std::size_t)from * row_bytes],
                 (std::size_t)moved * row_bytes);
    std::memmove(&known[(std::size_t)to], &known[(std::size_t)from], (std::size_t)moved);
    int blank = s.shift > 0 ? s.bottom - d + 1 : s.top;
    std::memset(&known[(std::size_t)blank], 0, (std::size_t)d);
}

// Moves the bands of rows that shifted since the last frame, the biggest
// saving first, up to four per frame.
static void scroll_bands(std::string& out, const unsigned char* cells)
{
    Scroll s{0, 0, 0, 0};
    for (int n = 0; n < 4 && best_scroll(cells, &s); n++)
        emit_scroll(out, s);
}

void render_flush(const unsigned char* cells, int rows, int cols, int cur_row, int cur_col, bool cur_visible)
{
    if (rows != shown_rows || cols != shown_cols)
        render_reset(rows, cols);
    std::string out;
    int unknown_rows = 0;
    for (int r = 0; r < rows; r++)
        unknown_rows += !known[(std::size_t)r];
    out.reserve((std::size_t)unknown_rows * cols * 3 + 256);
    if (unknown_rows < rows)
        scroll_bands(out, cells);
    std::size_t row_bytes = (std::size_t)cols * 2;
    for (int r = 0; r < rows; r++) {
        bool all = !known[(std::size_t)r];
        std::size_t base = (std::size_t)r * row_bytes;
        if (!all && std::memcmp(cells + base, &shown[base], row_bytes) == 0)
            continue;
        for (int c = 0; c < cols; c++) {
            std::size_t i = base + (std::size_t)c * 2;
            if (!all && cells[i] == shown[i] && cells[i + 1] == shown[i + 1])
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
        known[(std::size_t)r] = 1;
    }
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
