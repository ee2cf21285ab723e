// Screen output routines built on the cell screen: text, boxes, frames,
// cursor visibility, whole-screen save and restore, the external viewer and
// the retrying file open.
#pragma once
#include <cstdio>

// Frame characters (CP850) and the separator tees.
enum : unsigned char {
    CH_HLINE = 0xC4,
    CH_VLINE = 0xB3,
    CH_TOPLEFT = 0xDA,
    CH_TOPRIGHT = 0xBF,
    CH_BOTLEFT = 0xC0,
    CH_BOTRIGHT = 0xD9,
    CH_TEE_LEFT = 0xC3,
    CH_TEE_RIGHT = 0xB4,
    CH_MIDDOT = 0xFA,
};

// The normal cell: a blank with attribute 07 (set at start-up).
extern unsigned char normal_cell[2];

// Writes text (CP850) at row, column keeping the attributes; "" writes nothing.
void PutString(const char* text, int row, int col);
// Console output before and outside the full-screen display (CP850 text,
// shown as UTF-8 on standard output).
void PutTTY(const char* text);
void FillBox(int top, int left, int bottom, int right, unsigned char attr);
void DrawFrame(int top, int left, int bottom, int right);
// Separator line on row r of a frame from left to right (tees at the ends).
void DrawSeparator(int row, int left, int right);
// Blanks the whole screen with the cell and hides the cursor; returns what
// SetCursorVisible returned.
int ClearScreen(const unsigned char cell[2]);
// Shows (on != 0) or hides the cursor; returns 1 when it was visible before.
int SetCursorVisible(int on);
// Whole screen, row by row, (character, attribute) pairs; from Allocate,
// released only by RestoreScreen or RestoreScreenCells.
unsigned char* SaveScreen();
// Writes the buffer back and releases it.  When the screen has changed
// size since it was saved, the buffer no longer fits: the shown screen and
// the open layers are drawn again for the new size instead (ui_repaint).
void RestoreScreen(unsigned char* buf);
// Writes the buffer back when the size is still the one it was saved at
// (1), else only releases it (0).
int RestoreScreenCells(unsigned char* buf);
// Hands the terminal to the text-viewer program with the file as one
// argument nothing interprets, waits for it and takes the terminal back.
void RunExternalViewer(const char* file);
// fopen with five attempts, 100 ms apart; nullptr after the fifth failure.
FILE* OpenWithRetry(const char* path, const char* mode);
