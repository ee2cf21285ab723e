// Modal dialogs (message box, chooser, one-line question, entry form), the
// bells, the fatal-error exit and the non-blocking status box.  Every modal
// dialog saves the screen before it draws and restores it when it closes.
#pragma once
#include "client/base/dialog_codes.h"

enum { BELL_ALERT = 1, BELL_TRANSFER_DONE = 2, BELL_LOGIN = 3 };

// 1 yes / confirmed, 0 no / cancelled.
int MessageBox(int options, const char* format, ...) __attribute__((format(printf, 2, 3)));
// answers: up to 16 texts separated by line feeds.  0 on Esc, else the
// number (from 1) of the chosen answer.  options bit 1: warning colour.
int Choose(int options, const char* format, const char* answers, ...) __attribute__((format(printf, 2, 4)));
// FIELD_ESC or FIELD_ENTER (with FIELD_LINES also FIELD_UP / FIELD_DOWN);
// buffer holds at least screen_cols - 11 bytes (FIELD_WIDTH_MAX at most).
int AskString(const char* prompt, char* buffer, int options);
// FIELD_ESC or FIELD_ENTER; every values[i] holds at least screen_cols - 11
// bytes (FIELD_WIDTH_MAX at most).
int EditForm(int count, const char* const labels[], char* const values[]);
void Bell(int kind);
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Framed information box that stays until the next redraw; returns at once.
void StatusBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
