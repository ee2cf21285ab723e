// Screen output routines on the cell screen: text, filled boxes, frames and
// separator lines, clearing, cursor visibility and whole-screen save/restore
// (a screen saved before a size change is drawn anew instead of put back).
#include <cstring>

#include "client/ui/overlays.h"
#include "client/ui/ui.h"
#include "platform/memory.h"
#include "platform/vio.h"

unsigned char normal_cell[2] = {' ', 0x07};

// The cursor attribute in force when the cursor was last hidden; 0 is a
// normal visible cursor, so showing a cursor that was never hidden by us
// still gives a sensible one.
static int saved_cursor_attr = 0;

void PutString(const char* text, int row, int col)
{
    int n = text ? (int)std::strlen(text) : 0;
    if (n > 0)
        VioWrtCharStr(text, n, row, col);
}

void PutTTY(const char* text)
{
    if (text)
        VioWrtTTY(text, (int)std::strlen(text));
}

void FillBox(int top, int left, int bottom, int right, unsigned char attr)
{
    VioCell blank = {' ', attr};
    for (int r = top; r <= bottom; r++)
        VioWrtNCell(blank, right - left + 1, r, left);
}

void DrawFrame(int top, int left, int bottom, int right)
{
    VioWrtNChar((char)CH_HLINE, right - left - 1, top, left + 1);
    VioWrtNChar((char)CH_HLINE, right - left - 1, bottom, left + 1);
    for (int r = top + 1; r <= bottom - 1; r++) {
        VioWrtNChar((char)CH_VLINE, 1, r, left);
        VioWrtNChar((char)CH_VLINE, 1, r, right);
    }
    VioWrtNChar((char)CH_TOPLEFT, 1, top, left);
    VioWrtNChar((char)CH_TOPRIGHT, 1, top, right);
    VioWrtNChar((char)CH_BOTLEFT, 1, bottom, left);
    VioWrtNChar((char)CH_BOTRIGHT, 1, bottom, right);
}

void DrawSeparator(int row, int left, int right)
{
    VioWrtNChar((char)CH_HLINE, right - left - 1, row, left + 1);
    VioWrtNChar((char)CH_TEE_LEFT, 1, row, left);
    VioWrtNChar((char)CH_TEE_RIGHT, 1, row, right);
}

int ClearScreen(const unsigned char cell[2])
{
    int rows, cols;
    vio_size(&rows, &cols);
    VioCell c = {cell[0], cell[1]};
    VioScrollDn(0, 0, rows - 1, cols - 1, rows, c);
    return SetCursorVisible(0);
}

int SetCursorVisible(int on)
{
    VIOCURSORINFO info;
    VioGetCurType(&info);
    if (on) {
        if (info.attr != -1)
            return 1;
        info.attr = saved_cursor_attr;
        VioSetCurType(&info);
        return 0;
    }
    if (info.attr == -1)
        return 0;
    saved_cursor_attr = info.attr;
    info.attr = -1;
    VioSetCurType(&info);
    VioSetCurPos(0, 0);
    return 1;
}

// A saved screen starts with the size it was saved at; the cells follow.
enum { SAVED_HEADER = 2 * sizeof(int) };

unsigned char* SaveScreen()
{
    int rows, cols;
    vio_size(&rows, &cols);
    int length = rows * cols * 2;
    unsigned char* block = (unsigned char*)Allocate((std::size_t)length + SAVED_HEADER);
    if (!block)
        return nullptr;
    std::memcpy(block, &rows, sizeof rows);
    std::memcpy(block + sizeof rows, &cols, sizeof cols);
    VioReadCellStr(block + SAVED_HEADER, &length, 0, 0);
    return block + SAVED_HEADER;
}

int RestoreScreenCells(unsigned char* buf)
{
    if (!buf)
        return 0;
    unsigned char* block = buf - SAVED_HEADER;
    int saved_rows, saved_cols, rows, cols;
    std::memcpy(&saved_rows, block, sizeof saved_rows);
    std::memcpy(&saved_cols, block + sizeof saved_rows, sizeof saved_cols);
    vio_size(&rows, &cols);
    bool fits = saved_rows == rows && saved_cols == cols;
    if (fits)
        VioWrtCellStr(buf, rows * cols * 2, 0, 0);
    DeAllocate(block);
    return fits ? 1 : 0;
}

void RestoreScreen(unsigned char* buf)
{
    if (buf && !RestoreScreenCells(buf))
        ui_repaint();
}
