// The comment a panel command gives when the panel's back end lacks what
// the command needs (a text mode, raw commands, listing modes, permissions).
#pragma once
#include "client/vfs/vfs.h"

enum BackendLack { LACKS_TEXT_MODE, LACKS_RAW_COMMANDS, LACKS_LISTING_MODES, LACKS_PERMISSIONS };

// Says in the control window that side's protocol lacks it.
void backend_lacks(Vfs& side, BackendLack what);
