// Measuring the text of a framed box (message box, chooser, status box):
// shared by the dialogs so that every box counts lines the same way.
#pragma once

// Every line feed ends a line and the end of the text ends the last one, so
// a text ending in a line feed has an empty last line.  *longest: widest line.
void dialog_measure(const char* text, int* lines, int* longest);
// Lines a box shows on a screen of rows: at most rows - 4, at least 1.
int dialog_clamp_lines(int n, int rows);
// Text width of a message or status box on a screen of cols: at most
// cols - 2, at least 20.
int dialog_clamp_width(int w, int cols);
