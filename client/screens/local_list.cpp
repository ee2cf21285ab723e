// The local directory: the local list read anew (by the local back end's
// listing), sorted, with the cursor placed after a change of directory, and
// the drive chooser.  POSIX has one drive, C, whose root is "/".
#include <cstring>

#include <strings.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/vfs/vfs_panels.h"
#include "client/records/dirlist.h"
#include "client/screens/screens.h"
#include "client/ui/overlays.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

enum {
    DRIVE_C = 3,
    // Bit map of the existing drives, bit 0 = A: drive C alone.
    DRIVE_MAP = 1u << (DRIVE_C - 1),
};

void build_local_filelist(const char* previous)
{
    panel_local().list(READ_REFRESH);
    arrange_local_list(previous);
}

void arrange_local_list(const char* previous)
{
    DirList* l = &local_list;
    local_drive = DRIVE_C;

    debug_log("going to sort local files; mode = %d, direction = %d\n", local_sort_mode, local_direction);
    sort_local_list();

    size_t plen = strlen(l->path);
    if (previous && strncmp(previous, l->path, plen) == 0) {
        debug_log("build_local_filelist : current [%s], prev [%s]\n", l->path, previous);
        const char* p = previous + plen;
        if (*p == '/')
            p++;
        debug_log("p = %s\n", p);
        for (int32_t i = 0; i < l->count; i++) {
            debug_log("comparing [%s] and [%s]\n", l->entries[i].name, p);
            if (strcasecmp(l->entries[i].name, p) == 0) {
                l->cursor = i;
                break;
            }
        }
    }
    int32_t first = l->cursor - panel_page();
    l->first_row = first > 0 ? first : 0;
}

// The drive chooser as it stands: the drives, the highlighted one and the
// layout of the last draw.
struct DriveChooser {
    int drives[26];
    int n;
    int hl;
    int top, left;
    int first;  // column of the first drive's cell
};

static void drive_mark(const DriveChooser* d, int i, unsigned char attr)
{
    VioWrtNAttr(attr, 3, d->top + 3, d->first + 3 * i);
}

static const char drive_title[] = " Ange enhet ";

// Lays the box out in the middle of the screen and draws it whole.  Inside
// its frame it is as wide as the drives (three columns each, one blank
// either side) or the title, whichever is wider; the drives are centred.
static void drive_draw(void* state)
{
    DriveChooser* d = (DriveChooser*)state;
    int h = screen_rows, w = screen_cols;
    int title = (int)sizeof drive_title - 1;
    int a = 3 * d->n + 3 > title ? 3 * d->n + 3 : title;
    d->top = (h - 5) / 2;
    d->left = (w - a - 2) / 2;
    d->first = d->left + 1 + (a - 3 * d->n) / 2;
    int bottom = d->top + 5, right = d->left + a + 1;
    FillBox(d->top, d->left, bottom, right, settings.dialog_box_text);
    DrawFrame(d->top, d->left, bottom, right);
    PutString(drive_title, d->top + 1, d->left + 1 + (a - title) / 2);
    for (int i = 0; i < d->n; i++) {
        char letter[2] = {(char)('A' + d->drives[i] - 1), 0};
        PutString(letter, d->top + 3, d->first + 1 + 3 * i);
    }
    drive_mark(d, d->hl, settings.dialog_box_selected);
}

void choose_drive()
{
    DriveChooser d = {};
    int current = 0;
    for (int i = 0; i < 26; i++)
        if (DRIVE_MAP & (1u << i)) {
            if (i + 1 == local_drive)
                current = d.n;
            d.drives[d.n++] = i + 1;
        }
    d.hl = current;
    ui_overlay_open(drive_draw, &d);
    drive_draw(&d);

    int chosen = -1;
    while (chosen < 0) {
        drive_mark(&d, d.hl, settings.dialog_box_selected);
        int key = GetKey();
        int old = d.hl;
        switch (key) {
        case KEY_ENTER:
            chosen = d.hl;
            break;
        case KEY_ESC:
            chosen = current;
            break;
        case KEY_HOME:
            d.hl = 0;
            break;
        case KEY_END:
            d.hl = d.n - 1;
            break;
        case KEY_LEFT:
            d.hl = d.hl == 0 ? d.n - 1 : d.hl - 1;
            break;
        case KEY_RIGHT:
            d.hl = d.hl == d.n - 1 ? 0 : d.hl + 1;
            break;
        default:
            if ((key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z')) {
                int drive = (key | 0x20) - 'a' + 1;
                for (int i = 0; i < d.n; i++)
                    if (d.drives[i] == drive)
                        chosen = i;
            }
            break;
        }
        if (d.hl != old)
            drive_mark(&d, old, settings.dialog_box_text);
    }
    ui_overlay_close();
    // The one drive is already the current one: choosing it changes nothing.
    local_drive = d.drives[chosen];
}
