// What both panels' commands share: the engine's file operations and the
// end-of-transfer notice.
#pragma once
#include "client/fileops/file_ops.h"

// Transfer bell and the pause text, as the settings ask for them.
void transfer_done_notice();
