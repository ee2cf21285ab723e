// The back ends the program has (see backends.h).
#include "client/fileops/backends.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/base/ui_hooks.h"
#include "client/fileops/transfer_stats.h"
#include "client/ftp/ftp_session.h"
#include "client/ftp/ftp_vfs.h"
#include "client/ftp/session.h"
#include "client/local/local_vfs.h"
#include "client/sftp/sftp_vfs.h"
#include "client/vfs/vfs_panels.h"

static SftpVfs& remote_sftp()
{
    static SftpVfs sftp;
    return sftp;
}

static LocalVfs& local_files()
{
    static LocalVfs local;
    return local;
}

// A back end that goes on after bytes the local copy holds already: they
// count as resumed in the statistics of the transfer.
static void count_resumed(uint64_t bytes)
{
    transfer_stats().ResumedBytes += bytes;
}

void install_panel_backends()
{
    register_remote_backend(&panel_ftp());
    register_remote_backend(&remote_sftp());
    set_panel_backends(&panel_ftp(), &local_files());
    ui_hooks.transfer_resumed = count_resumed;
}

// The address of this machine's own host name, 0 when it does not resolve.
static uint32_t own_address()
{
    char name[256];
    if (gethostname(name, sizeof name) != 0)
        return 0;
    name[sizeof name - 1] = 0;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res)
        return 0;
    uint32_t addr = ((sockaddr_in*)res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return addr;
}

void start_panel_backends()
{
    FtpSession& s = panel_session();
    reset_session(s);
    s.LocalAddress = own_address();
    s.FirewallPassword[0] = 0;
    s.DataReadySem.reset();
    s.DataDoneSem.reset();
}
