// The back ends the two panels show: start-up installs them (FTP for the
// remote panel, the local file system for the local one), tests install
// their own.  The screens and file operations reach them only here.
#pragma once
#include "client/vfs/vfs.h"

void set_panel_backends(Vfs* remote, Vfs* local);
Vfs& panel_remote();
Vfs& panel_local();
