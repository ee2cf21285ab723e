// Filling the lower layers' calls up into the screens.
#pragma once

// Installs refresh_screen as the redraw handler and ui_repaint as the cell
// screen's resize handler, and fills every entry of the UI hook table
// (client/base/ui_hooks.h) with the real dialogs and screens.  Start-up
// calls it before the first screen is drawn.
void install_client_hooks();
