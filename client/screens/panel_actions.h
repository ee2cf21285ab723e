// What both panels' commands share: the engine's file operations, the
// end-of-transfer notice, the rename and permission commands, and the
// comparison of the panels.
#pragma once
#include "client/fileops/file_ops.h"
#include "client/vfs/vfs.h"

// Transfer bell and the pause text, as the settings ask for them.
void transfer_done_notice();

// Renames or moves the entry under side's cursor; sets the permissions of
// side's marked entries (or of the cursor entry).  Both read the panel's
// folder again afterwards.
void rename_command(Vfs& side);
void mode_command(Vfs& side);

// Compares the two panels' folders (compare_panels) and says on the bottom
// row, until the screen is drawn again, how many entries each side marked.
void compare_command();
