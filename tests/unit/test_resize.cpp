// Terminal size changes: the cell screen taking a new size (cells kept in
// the overlap, the cursor inside, the main thread's size and the resize
// handler, another thread's change caught up at the main thread's flush),
// the full repaint on the terminal, and every screen and dialog laid out
// again from its state: after a resize it looks as if it had been opened at
// the new size, tiny sizes do not break it, and it comes back as it was
// when the old size returns.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/support/headless.h"
#include "client/base/control_store.h"
#include "client/base/screen_state.h"
#include "client/ftp/data.h"
#include "client/records/dirlist.h"
#include "client/ftp/session.h"
#include "client/fileops/transfer_stats.h"
#include "client/screens/help.h"
#include "client/screens/panel_actions.h"
#include "client/screens/screens.h"
#include "client/screens/transfer_screen.h"
#include "client/screens/viewer.h"
#include "client/ui/dialogs.h"
#include "client/ui/editfield.h"
#include "client/ui/overlays.h"
#include "client/ui/ui.h"
#include "tests/unit/support/modal_probe.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/memory.h"
#include "platform/render.h"
#include "platform/vio.h"
#include "settings/settings.h"

namespace {

std::string row_text(int row)
{
    char buf[1100];
    vio_row_text(row, buf, sizeof buf);
    return buf;
}

// The cells and the cursor, so that a dialog's field cursor counts too.
struct Shot {
    ScreenCopy cells;
    int cur_row = 0, cur_col = 0;
    static Shot take()
    {
        Shot s;
        s.cells = ScreenCopy::take();
        VioGetCurPos(&s.cur_row, &s.cur_col);
        return s;
    }
};

// Same cells and cursor; otherwise says where they first differ.
::testing::AssertionResult same(const Shot& got, const Shot& want)
{
    std::string d = got.cells.first_difference(want.cells);
    if (!d.empty())
        return ::testing::AssertionFailure() << "cells differ at " << d;
    if (got.cur_row != want.cur_row || got.cur_col != want.cur_col)
        return ::testing::AssertionFailure() << "cursor at (" << got.cur_row << "," << got.cur_col << "), wanted ("
                                             << want.cur_row << "," << want.cur_col << ")";
    return ::testing::AssertionSuccess();
}

// A fresh client screen of rows x cols showing the control window.
void start(int rows, int cols)
{
    headless_setup(rows, cols);
    ScreenMode = SCREEN_CONTROL;
    for (int i = 0; i < 40; i++)
        control_message("[-]rad %d i kontrollfönstret"_cp, i);
    refresh_screen(REFRESH_ALL);
}

int handler_calls = 0;
void count_handler()
{
    handler_calls++;
}

class ResizeTest : public ::testing::Test {
protected:
    void SetUp() override { start(25, 80); }
    void TearDown() override
    {
        clear_dir_table();
        panel_session().Connected = 0;
        ScreenMode = SCREEN_CONTROL;
    }
};

// The cell screen alone: no handler draws over what it kept.
TEST_F(ResizeTest, CellScreenTakesTheNewSize)
{
    VioResizeHandler saved = vio_set_resize_handler(nullptr);
    vio_init(4, 6, false);
    VioWrtCharStr("abcdefghijklmnopqrstuvwx", 24, 0, 0);
    VioSetCurPos(3, 5);
    unsigned before = vio_size_generation();

    vio_resize(3, 8); // fewer rows, more columns
    int rows, cols;
    vio_size(&rows, &cols);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(cols, 8);
    EXPECT_EQ(screen_rows, 3);
    EXPECT_EQ(screen_cols, 8);
    EXPECT_EQ(vio_size_generation(), before + 1);
    EXPECT_EQ(row_text(0), "abcdef  ");
    EXPECT_EQ(row_text(2), "mnopqr  ");
    EXPECT_EQ(vio_cell_attr(2, 7), 0x07);
    int r, c;
    VioGetCurPos(&r, &c);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(c, 5);

    vio_resize(0, 2); // a size of 0 keeps that dimension
    EXPECT_EQ(screen_rows, 3);
    EXPECT_EQ(screen_cols, 2);
    VioGetCurPos(&r, &c);
    EXPECT_EQ(c, 1);
    // Runs still stop at the end of the smaller screen.
    VioWrtNChar('x', 100, 2, 0);
    EXPECT_EQ(row_text(2), "xx");
    EXPECT_EQ(vio_cell_char(3, 0), 0);
    vio_set_resize_handler(saved);
}

TEST_F(ResizeTest, HandlerRunsOnTheMainThreadAndAnotherThreadWaitsForItsFlush)
{
    VioResizeHandler saved = vio_set_resize_handler(count_handler);
    handler_calls = 0;
    vio_resize(20, 60);
    EXPECT_EQ(handler_calls, 1);

    // A change noticed by another thread (the transfer monitor reading
    // keys) leaves the main thread's size alone until its next flush.
    std::thread other([] { vio_resize(10, 30); });
    other.join();
    int rows, cols;
    vio_size(&rows, &cols);
    EXPECT_EQ(rows, 10);
    EXPECT_EQ(cols, 30);
    EXPECT_EQ(screen_rows, 20);
    EXPECT_EQ(screen_cols, 60);
    EXPECT_EQ(handler_calls, 1);
    vio_flush();
    EXPECT_EQ(screen_rows, 10);
    EXPECT_EQ(screen_cols, 30);
    EXPECT_EQ(handler_calls, 2);
    vio_flush();
    EXPECT_EQ(handler_calls, 2);
    vio_set_resize_handler(saved);
}

std::string frame_out;
bool capture(const char* buf, unsigned long len)
{
    frame_out.append(buf, len);
    return true;
}

TEST_F(ResizeTest, TerminalIsRepaintedWholeAtTheNewSize)
{
    RenderSink old = render_set_sink(capture);
    VioResizeHandler saved = vio_set_resize_handler(nullptr);
    vio_init(4, 10, true);
    VioWrtCharStr("0123456789", 10, 0, 0);
    vio_flush();
    frame_out.clear();
    vio_flush();
    EXPECT_EQ(frame_out, "") << "nothing changed";

    vio_resize(6, 12);
    frame_out.clear();
    vio_flush();
    // Every row of the new size is written, the kept text with it, although
    // no cell of the overlap changed.
    for (int r = 0; r < 6; r++) {
        char cup[16];
        std::snprintf(cup, sizeof cup, r == 0 ? "\x1b[H" : "\x1b[%dH", r + 1);
        EXPECT_NE(frame_out.find(cup), std::string::npos) << "row " << r << " not written";
    }
    EXPECT_NE(frame_out.find("0123456789"), std::string::npos);
    render_set_sink(old);
    vio_set_resize_handler(saved);
    vio_init(25, 80, false);
}

// A screen or dialog as the tests open it: the base screen under it, the
// routine itself (run on the probe's thread; nullptr for a screen that is
// not modal) and the keys that close it.
struct Opened {
    const char* what;
    std::function<void()> base;
    std::function<void()> open;
    const char* close;
    bool fields = false;
    bool restores = true; // puts the screen back itself when it closes
};

// An entry field keeps the width it was opened with (the caller's buffer
// is sized for it): at a larger size the box beyond it stays blank where a
// dialog opened there would have the longer field.
Shot with_fields_of_width(Shot s, int width)
{
    ScreenCopy& c = s.cells;
    for (int r = 0; r < c.rows; r++) {
        if (c.at_attr(r, 6) != settings.dialog_box_entryfield)
            continue;
        for (int k = 6 + width; k < c.cols - 6 + 1 && c.at_attr(r, k) == settings.dialog_box_entryfield; k++) {
            c.ch[(size_t)(r * c.cols + k)] = ' ';
            c.attr[(size_t)(r * c.cols + k)] = settings.dialog_box_text;
        }
    }
    return s;
}

void show_help_lines()
{
    static std::vector<std::string> text;
    for (int i = (int)text.size(); i < 40; i++)
        text.push_back(" hjälprad "_cp + std::to_string(i));
    std::vector<const char*> lines;
    for (const std::string& t : text)
        lines.push_back(t.c_str());
    lines.push_back(nullptr);
    help_window(lines.data());
}

std::vector<std::string> view_text_lines()
{
    std::vector<std::string> out;
    for (int i = 0; i < 60; i++)
        out.push_back("visad rad " + std::to_string(i) + std::string((size_t)(i * 3), '.') + "|");
    return out;
}

void show_view()
{
    static std::vector<std::string> text = view_text_lines();
    std::vector<ViewLine> lines;
    for (const std::string& s : text)
        lines.push_back(ViewLine{s.c_str(), (int32_t)s.size()});
    view_text(lines.data(), (int64_t)lines.size(), "en titel");
}

void control_base()
{
    ScreenMode = SCREEN_CONTROL;
    refresh_screen(REFRESH_ALL);
}

void ask(int options)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s", "förslag"_cp);
    AskString(" Ange något : "_cp, buffer, options);
}

void form()
{
    char a[256] = "ett", b[256], c[256] = "";
    std::snprintf(b, sizeof b, "%s", "två"_cp);
    const char* const labels[3] = {" Första: "_cp, " Andra: ", " Tredje: "};
    char* const values[3] = {a, b, c};
    EditForm(3, labels, values);
}

std::vector<Opened> opened()
{
    return {
        {"message box", control_base, [] { MessageBox(MB_YESNO, " Ska vi ta bort filen \n en-lang-fil.txt ? "); },
         "\x1b"},
        {"ok box", control_base, [] { MessageBox(MB_WARN | MB_OK, " Något gick fel. "_cp); }, "\r"},
        {"chooser", control_base,
         [] { Choose(0, " Filen finns redan. ", " Skriv över \n Byt namn \n Hoppa över "_cp); }, "\x1b"},
        {"question", control_base, [] { ask(0); }, "\x1b", true},
        {"secret question", control_base, [] { ask(FIELD_SECRET); }, "\x1b", true},
        // Tab into the second field first, so that one field has been edited.
        {"entry form", control_base, form, "\x1b", true},
        {"viewer", control_base, show_view, "\x1b"},
        {"help", control_base, show_help_lines, "\x1b"},
        // These two leave the redraw to their callers.
        {"drive chooser", control_base, choose_drive, "\x1b", false, false},
        {"transfer done notice", control_base,
         [] {
             settings.transfer_bell = 0;
             settings.transfer_pause = 1;
             transfer_done_notice();
         },
         " ", false, false},
    };
}

// What the screen shows with the item open at rows x cols from the start.
Shot fresh(const Opened& o, int rows, int cols, const char* keys, Shot* base)
{
    start(rows, cols);
    o.base();
    *base = Shot::take();
    Shot shot;
    ModalProbe probe(o.open);
    if (keys[0])
        probe.send(keys);
    ScreenCopy still;
    EXPECT_TRUE(probe.wait_still(&still)) << o.what;
    shot = Shot::take();
    probe.send(o.close);
    EXPECT_TRUE(probe.finish()) << o.what;
    return shot;
}

// Opens each dialog and modal screen at 25 x 80, resizes: it must look as
// if opened at the new size, survive tiny sizes, come back as it was at
// 25 x 80, and close onto the base screen drawn for the size at closing.
TEST_F(ResizeTest, DialogsAndModalScreensLayThemselvesOutAgain)
{
    const int tiny[][2] = {{1, 1}, {2, 5}, {4, 12}, {6, 20}, {3, 200}, {60, 3}};
    for (const Opened& o : opened()) {
        SCOPED_TRACE(o.what);
        const char* keys = std::strcmp(o.what, "entry form") == 0 ? "\t" : "";
        // The viewer and the help window scroll first, so their state shows.
        if (std::strcmp(o.what, "viewer") == 0 || std::strcmp(o.what, "help") == 0)
            keys = "\x1b[B\x1b[B\x1b[B";
        Shot base_big, base_small, base_normal;
        Shot big = fresh(o, 30, 100, keys, &base_big);
        Shot small = fresh(o, 15, 50, keys, &base_small);
        Shot normal = fresh(o, 25, 80, keys, &base_normal);

        start(25, 80);
        o.base();
        ModalProbe probe(o.open);
        if (keys[0])
            probe.send(keys);
        ScreenCopy still;
        ASSERT_TRUE(probe.wait_still(&still));
        EXPECT_TRUE(same(Shot::take(), normal));

        vio_resize(30, 100);
        EXPECT_TRUE(same(Shot::take(), o.fields ? with_fields_of_width(big, 80 - 11) : big)) << "grown";
        vio_resize(15, 50);
        EXPECT_TRUE(same(Shot::take(), small)) << "shrunk";
        for (const auto& t : tiny)
            vio_resize(t[0], t[1]);
        vio_resize(25, 80);
        EXPECT_TRUE(same(Shot::take(), normal)) << "back at 25 x 80";

        // The dialog still works where it now stands, and closing puts the
        // base screen of the size at closing back.
        vio_resize(15, 50);
        probe.send(o.close);
        ASSERT_TRUE(probe.finish());
        if (o.restores) {
            EXPECT_TRUE(ScreenCopy::take() == base_small.cells) << ScreenCopy::take().first_difference(base_small.cells);
        }
    }
}

// An answer typed after the resize goes into the field where it now
// stands, and the proposed text survives the resize.
TEST_F(ResizeTest, QuestionKeepsItsTextAndEditsAtTheNewPlace)
{
    char buffer[256] = "abc";
    int result = 0;
    ModalProbe probe([&] { result = AskString(" Fråga : "_cp, buffer, 0); });
    ScreenCopy still;
    ASSERT_TRUE(probe.wait_still(&still));
    vio_resize(12, 40);
    // The field sits on row H - 5 from column 6, cut inside the box.
    EXPECT_EQ(row_text(7).substr(6, 3), "abc");
    EXPECT_EQ(vio_cell_char(7, 34), CH_MIDDOT);
    EXPECT_EQ(vio_cell_char(7, 35), ' ') << "the field runs on past the box";
    EXPECT_EQ(vio_cell_char(7, 36), CH_VLINE);
    probe.send("\x1b[Fd");
    ASSERT_TRUE(probe.wait_still(&still));
    EXPECT_EQ(row_text(7).substr(6, 4), "abcd");
    int r, c;
    VioGetCurPos(&r, &c);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(c, 10);
    probe.send("\r");
    ASSERT_TRUE(probe.finish());
    EXPECT_EQ(result, FIELD_ENTER);
    EXPECT_STREQ(buffer, "abcd");
}

// A form asked again after the screen grew (the bookmark form after a
// refusal) must stay inside buffers sized before: a field is never wider
// than FIELD_WIDTH_MAX.
TEST_F(ResizeTest, FieldsStayInsideBuffersSizedBeforeTheScreenGrew)
{
    const std::size_t size = 80 + 128; // what the bookmark form gives a field
    std::vector<char> a(size, 0), b(size, 0);
    char* const values[2] = {a.data(), b.data()};
    const char* const labels[2] = {" Ett: ", " Två: "_cp};
    vio_resize(25, 600);
    std::string typed(400, 'x');
    kbd_script_text(typed.c_str());
    kbd_script_keys({9});
    kbd_script_text(typed.c_str());
    kbd_script_keys({13});
    EXPECT_EQ(EditForm(2, labels, values), FIELD_ENTER);
    EXPECT_EQ(std::strlen(a.data()), (std::size_t)FIELD_WIDTH_MAX - 1);
    EXPECT_EQ(std::strlen(b.data()), (std::size_t)FIELD_WIDTH_MAX - 1);

    std::vector<char> answer(size, 0);
    kbd_script_text(typed.c_str());
    kbd_script_keys({13});
    EXPECT_EQ(AskString(" Fråga : "_cp, answer.data(), 0), FIELD_ENTER);
    EXPECT_EQ(std::strlen(answer.data()), (std::size_t)FIELD_WIDTH_MAX - 1);
}

// A status box standing on the screen is drawn again, centred on the new
// size; once the screen is redrawn it is gone and stays gone.
TEST_F(ResizeTest, StandingStatusBoxIsCentredAgain)
{
    start(12, 40);
    StatusBox("%s", "   Hämtar fillista...   "_cp);
    Shot want = Shot::take();

    start(25, 80);
    StatusBox("%s", "   Hämtar fillista...   "_cp);
    vio_resize(12, 40);
    EXPECT_TRUE(same(Shot::take(), want));

    refresh_screen(REFRESH_ALL);
    Shot without = Shot::take();
    vio_resize(12, 40);
    EXPECT_TRUE(same(Shot::take(), without));
}

// The shown screens: after a resize each equals its drawing at the new
// size, and the panel's cursor is still on the page.
TEST_F(ResizeTest, PanelsKeepTheCursorOnThePage)
{
    FtpSession& s = panel_session();
    DirList* l = (DirList*)Allocate(sizeof(DirList));
    dir_list_reset(l, 41);
    for (int i = 0; i < 40; i++) {
        FileEntry* e = &l->entries[i];
        char name[32], line[64];
        int n = std::snprintf(name, sizeof name, "fil%02d", i);
        set_entry_name(l, e, name, (std::size_t)n);
        n = std::snprintf(line, sizeof line, "-rw-r--r-- 1 ftp ftp %d jan 1 fil%02d", i * 100, i);
        set_entry_line(l, e, line, (std::size_t)n);
        e->flags = ENTRY_FILE;
    }
    l->count = 40;
    std::snprintf(l->path, sizeof l->path, "/pub");
    clear_dir_table();
    dir_table[0] = l;
    dir_count = 1;
    current_dir = 0;
    s.Connected = 1;
    std::snprintf(s.SessionHost, sizeof s.SessionHost, "ftp.example.org");
    dir_mode = DIR_RAW;
    ScreenMode = SCREEN_REMOTE;
    l->cursor = 18;
    l->first_row = 0;
    refresh_screen(REFRESH_ALL);
    ASSERT_EQ(row_text(2 + 18).substr(0, 10), "-rw-r--r--");

    vio_resize(12, 60);
    // Eight panel rows now: the cursor is on the last of them.
    EXPECT_EQ(l->first_row, 11);
    EXPECT_EQ(vio_cell_attr(9, 0), settings.pointer);
    EXPECT_NE(row_text(9).find("fil18"), std::string::npos);
    EXPECT_EQ(row_text(11).substr(0, 21), " ftp.example.org:/pub");
    EXPECT_EQ(vio_cell_char(10, 0), CH_HLINE);
    EXPECT_EQ(vio_cell_char(10, 59), CH_HLINE);

    // Tiny sizes and back: the cursor row stays where it was.
    vio_resize(1, 1);
    vio_resize(3, 5);
    vio_resize(25, 80);
    Shot back = Shot::take();
    refresh_screen(REFRESH_ALL);
    EXPECT_TRUE(same(Shot::take(), back));
    EXPECT_EQ(vio_cell_attr(2 + 18 - l->first_row, 0), settings.pointer);
    EXPECT_EQ(row_text(24).substr(0, 21), " ftp.example.org:/pub");
}

TEST_F(ResizeTest, ControlWindowFollowsTheNewestLinesAtTheNewHeight)
{
    vio_resize(10, 50);
    // Eight text rows: the newest eight lines.
    EXPECT_EQ(row_text(9).substr(0, 18), "rad 39 i kontrollf");
    EXPECT_EQ(row_text(2).substr(0, 18), "rad 32 i kontrollf");
    EXPECT_EQ(vio_cell_char(1, 49), CH_HLINE);
    Shot shrunk = Shot::take();
    start(10, 50);
    EXPECT_TRUE(same(Shot::take(), shrunk));
}

// Figures of the transfer screen that do not depend on the clock: the
// durations (column 62 on) of rows 8-10 and 15-17 are left out.
std::vector<std::string> transfer_rows()
{
    std::vector<std::string> out;
    for (int r = 0; r < screen_rows; r++) {
        std::string t = row_text(r);
        if ((r >= 8 && r <= 10) || (r >= 15 && r <= 17))
            t = t.substr(0, t.size() < 62 ? t.size() : 62);
        out.push_back(t);
    }
    return out;
}

void load_transfer()
{
    FtpSession& s = panel_session();
    // Nothing moved yet: the speed and the estimates stay 0 whatever the
    // clock says.
    transfer_stats().FilesTotal = 3;
    transfer_stats().FilesDone = 0;
    transfer_stats().BatchBytes = 3000000;
    transfer_stats().BatchDoneBytes = 1000000;
    transfer_stats().CurrentSize = 1000000;
    s.BytesMoved = 0;
    transfer_stats().ResumedBytes = 0;
    transfer_stats().BatchResumedBytes = 0;
    std::snprintf(transfer_stats().CurrentName, sizeof transfer_stats().CurrentName, "stor-fil.bin");
    s.ServerType = TYPE_BINARY;
}

// The monitor's part: a resize noticed on the monitor's thread is drawn by
// its next redraw at the new size (template and figures), and the main
// thread takes the size over at its next flush.
TEST_F(ResizeTest, TransferScreenFollowsAResizeSeenByTheMonitor)
{
    load_transfer();
    panel_session().TransferStart = ms_count();
    transfer_stats().BatchStart = ms_count();
    start(20, 60);
    init_transfer_stats();
    update_transfer_screen_at(ms_count());
    std::vector<std::string> want = transfer_rows();

    start(25, 80);
    init_transfer_stats();
    update_transfer_screen_at(ms_count());
    std::thread monitor([] {
        vio_resize(20, 60);
        redraw_screen(REFRESH_ALL); // the monitor's periodic redraw
    });
    monitor.join();
    EXPECT_EQ(screen_rows, 25) << "the main thread's size changes only on the main thread";
    EXPECT_EQ(vio_cell_char(0, 59), CH_HLINE);
    int rows, cols;
    vio_size(&rows, &cols);
    ASSERT_EQ(rows, 20);
    ASSERT_EQ(cols, 60);
    vio_flush();
    EXPECT_EQ(screen_rows, 20);
    EXPECT_EQ(transfer_rows(), want);

    // Too small for the template and back.
    vio_resize(5, 10);
    EXPECT_EQ(row_text(0), std::string(10, (char)CH_HLINE));
    vio_resize(25, 80);
    EXPECT_EQ(row_text(22).substr(0, 20), " Tryck Q för att avb"_cp);
    EXPECT_EQ(vio_cell_char(24, 79), CH_HLINE);
}

} // namespace
