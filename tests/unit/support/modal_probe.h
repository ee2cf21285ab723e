// Test helpers for modal screen elements (dialogs, entry fields): a copy of
// the cell screen to compare, a recognisable background to draw them on, and
// ModalProbe, which runs a modal routine on a worker thread whose keys come
// from a pipe on standard input (after any scripted keys), so that a test can
// look at the screen while the routine waits for a key and then answer it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/keyboard.h"
#include "platform/vio.h"

struct ScreenCopy {
    int rows = 0, cols = 0;
    std::vector<unsigned char> ch, attr;

    static ScreenCopy take()
    {
        ScreenCopy s;
        s.rows = screen_rows;
        s.cols = screen_cols;
        for (int r = 0; r < s.rows; r++)
            for (int c = 0; c < s.cols; c++) {
                s.ch.push_back(vio_cell_char(r, c));
                s.attr.push_back(vio_cell_attr(r, c));
            }
        return s;
    }
    unsigned char at(int r, int c) const { return ch[(size_t)(r * cols + c)]; }
    unsigned char at_attr(int r, int c) const { return attr[(size_t)(r * cols + c)]; }
    std::string text(int r, int c, int len) const
    {
        std::string out;
        for (int i = 0; i < len && c + i < cols; i++)
            out += (char)at(r, c + i);
        return out;
    }
    bool operator==(const ScreenCopy& o) const
    {
        return rows == o.rows && cols == o.cols && ch == o.ch && attr == o.attr;
    }
    // First differing cell as "(r,c)", or "" when equal.
    std::string first_difference(const ScreenCopy& o) const
    {
        if (rows != o.rows || cols != o.cols)
            return "size";
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < cols; c++)
                if (at(r, c) != o.at(r, c) || at_attr(r, c) != o.at_attr(r, c))
                    return "(" + std::to_string(r) + "," + std::to_string(c) + ")";
        return "";
    }
};

// Every cell a different-looking (character, attribute), so that any cell a
// dialog forgets to put back shows.
inline void paint_background()
{
    for (int r = 0; r < screen_rows; r++)
        for (int c = 0; c < screen_cols; c++) {
            VioCell cell = {(unsigned char)('A' + (r * 7 + c) % 26), (unsigned char)((r * 16 + c * 3) & 0xFF)};
            VioWrtNCell(cell, 1, r, c);
        }
}

class ModalProbe {
public:
    // Starts body on a worker thread; its keys come from the script queue
    // first, then from the pipe.
    explicit ModalProbe(std::function<void()> body)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        saved_stdin_ = dup(0);
        dup2(fds[0], 0);
        close(fds[0]);
        pipe_w_ = fds[1];
        kbd_script_mode(false);
        before_ = ScreenCopy::take();
        worker_ = std::thread([this, body] {
            body();
            done_ = true;
        });
    }
    ~ModalProbe() { finish(); }

    // Waits at most 5 s until the body has drawn something and the screen has
    // then stayed the same for 100 ms; false if that never happened.
    bool wait_still(ScreenCopy* out)
    {
        ScreenCopy last = before_;
        int still = 0;
        bool changed = false;
        for (int i = 0; i < 250 && !done_; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ScreenCopy now = ScreenCopy::take();
            if (!(now == before_))
                changed = true;
            still = (now == last) ? still + 1 : 0;
            last = now;
            if (changed && still >= 5) {
                *out = now;
                return true;
            }
        }
        return false;
    }

    // Sends terminal bytes ("\r" Enter, "\x1b" Esc, "\t" Tab ...).
    void send(const char* bytes)
    {
        if (pipe_w_ >= 0) {
            ssize_t n = write(pipe_w_, bytes, std::char_traits<char>::length(bytes));
            (void)n;
        }
    }

    // Waits at most 5 s for the body to end; false when it had to be forced
    // (the pipe is closed, which reads as Esc and then ends the input).
    bool finish()
    {
        if (!worker_.joinable())
            return done_;
        bool ended = false;
        for (int i = 0; i < 250; i++) {
            if (done_) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            close(pipe_w_);
            pipe_w_ = -1;
        }
        worker_.join();
        if (pipe_w_ >= 0)
            close(pipe_w_);
        pipe_w_ = -1;
        if (saved_stdin_ >= 0) {
            dup2(saved_stdin_, 0);
            close(saved_stdin_);
            saved_stdin_ = -1;
        }
        kbd_script_mode(true);
        return ended;
    }

private:
    int saved_stdin_ = -1;
    int pipe_w_ = -1;
    std::atomic<bool> done_{false};
    std::thread worker_;
    ScreenCopy before_;
};
