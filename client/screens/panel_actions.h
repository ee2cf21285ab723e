// What both panels' commands share: the engine's file operations, the
// end-of-transfer notice, and the rename and permission commands.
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
