// The server's host key against the user's and the system's known_hosts
// files, with the user asked about a host not filed yet.
#pragma once
#include <cstddef>

#include "client/sftp/sftp_link.h"
#include "client/vfs/vfs.h"

// The host key algorithms to offer for host and port: those of the key
// types the files hold for it first (so that the server shows the key
// that is filed), then the usual ones.
void sftp_host_key_algorithms(const char* host, int port, char* out, std::size_t size);

// Checks the key the handshake on l brought.  ok when it is filed (or the
// user accepted it: it is then appended to ~/.ssh/known_hosts); refused
// (why names the file and line) when it changed or is revoked; aborted
// when the user declined it.
VfsResult sftp_check_host_key(SftpLink& l, const char* host, int port, char* why, std::size_t size);
