// Reaching the server: the TCP connection (each address of the host in
// turn) and the SSH handshake through libssh in non-blocking mode, both
// within the connect time limit and ended by the break key.
#pragma once
#include <cstddef>

#include "client/sftp/sftp_link.h"
#include "client/vfs/vfs.h"

// Connects l.fd to host and port.  ok; lost with why when no address
// answered; aborted when the break key ended it.
VfsResult sftp_tcp_connect(SftpLink& l, const char* host, int port, char* why, std::size_t size);
// Makes l.ssh over l.fd and runs the key exchange; hostkeys: the host key
// algorithms in the order wanted.  ok, lost (why says why) or aborted.
VfsResult sftp_handshake(SftpLink& l, const char* host, int port, const char* user, const char* hostkeys,
                         char* why, std::size_t size);
// Opens the session channel with the sftp subsystem on l.
VfsResult sftp_open_channel(SftpLink& l, char* why, std::size_t size);
