// Authentication of an SSH login in OpenSSH's order: none (a server that
// asks for nothing), the SSH agent, the user's keys in ~/.ssh (id_ed25519,
// id_ecdsa, id_rsa; a passphrase asked hidden, three tries), then
// keyboard-interactive or, without it, the password (asked hidden, three
// tries).  Every secret is wiped once it has been handed to libssh.
#pragma once
#include <cstddef>

#include "client/sftp/sftp_link.h"
#include "client/vfs/vfs.h"

// ok with the method that succeeded in method; refused (why) when the
// server took nothing; aborted on Esc to a question or the break key;
// lost when the connection went.
VfsResult sftp_authenticate(SftpLink& l, const char* user, const char* host, char* method, std::size_t msize,
                            char* why, std::size_t size);
