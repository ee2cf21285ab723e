// What both panels' commands share: the engine's file operations, the
// end-of-transfer notice and the comparison of the panels.
#pragma once
#include "client/fileops/file_ops.h"

// Transfer bell and the pause text, as the settings ask for them.
void transfer_done_notice();

// Compares the two panels' folders (compare_panels) and says on the bottom
// row, until the screen is drawn again, how many entries each side marked.
void compare_command();
