// The status box: a framed information box (progress, "fetching ...") that
// is drawn and shown at once and stays until the screen is next redrawn.  It
// saves nothing and waits for nothing.  Its text is kept while it stands,
// so that a size change draws it again, centred on the new screen.  The
// data thread shows progress in it, so the size is read with vio_size and
// the kept text is guarded.
#include "client/ui/dialogs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "client/ui/dialog_text.h"
#include "client/ui/overlays.h"
#include "client/ui/ui.h"
#include "platform/vio.h"
#include "settings/settings.h"

enum { STATUS_TEXT_SIZE = 8192 };

static std::mutex standing_lock;
static char standing_text[STATUS_TEXT_SIZE];
static bool standing = false;

void statusbox_forget()
{
    std::lock_guard<std::mutex> g(standing_lock);
    standing = false;
}

bool statusbox_standing(char* text, int size)
{
    std::lock_guard<std::mutex> g(standing_lock);
    if (!standing || size <= 0)
        return false;
    std::snprintf(text, (std::size_t)size, "%s", standing_text);
    return true;
}

void StatusBox(const char* format, ...)
{
    char text[STATUS_TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    {
        std::lock_guard<std::mutex> g(standing_lock);
        std::memcpy(standing_text, text, sizeof text);
        standing = true;
    }

    int rows, cols;
    vio_size(&rows, &cols);
    int h, w;
    dialog_measure(text, &h, &w);
    h = dialog_clamp_lines(h, rows);
    w = dialog_clamp_width(w, cols);
    int t = (rows - h - 4) / 2;
    int l = (cols - w - 4) / 2;
    // The widest box (w = W - 2) would start one column left of the screen.
    if (l < 0)
        l = 0;

    FillBox(t, l, t + h + 1, l + w + 1, settings.dialog_box_text);
    DrawFrame(t, l, t + h + 1, l + w + 1);
    // Split in place: each line feed becomes the end of its line, and a line
    // wider than the box is cut at the frame.
    char* p = text;
    for (int i = 0; i < h && p; i++) {
        char* end = p;
        while (*end && *end != '\n')
            end++;
        char* next = *end ? end + 1 : nullptr;
        *end = 0;
        if (end - p > w)
            p[w] = 0;
        PutString(p, t + 1 + i, l + 1);
        p = next;
    }
    vio_flush();
}
