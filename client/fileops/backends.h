// The back ends the program has, and the two the panels start with: FTP
// for the remote panel (SFTP once a login names "sftp://"), the local file
// system for the local one.  This is
// the one place that names each back end; adding a protocol adds it here.
#pragma once

// Makes the remote panel's back end FTP and the local panel's the local
// file system.  Start-up and the tests' set-ups call it.
void install_panel_backends();
// Prepares the remote session at program start, after the settings are
// loaded: no connection, nothing learnt, this machine's own address known.
void start_panel_backends();
