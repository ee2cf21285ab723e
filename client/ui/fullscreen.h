// Taking the terminal over for the full screen and giving it back.
#pragma once

// Sizes the cell screen from the terminal (25 x 80 when it says 0), enters
// the alternate screen, empties the control window store, shows the control
// window and saves the screen and cursor that normal_end gives back.
void init_screen();
// Puts back what init_screen took over and restores the terminal's mode.
void normal_end();
