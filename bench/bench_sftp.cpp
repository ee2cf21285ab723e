// The SFTP back end headless for bench_sftp.sh: logs in with the key in
// $HOME/.ssh (the host filed in $HOME/.ssh/known_hosts), then downloads or
// uploads one file through SftpVfs::get / put with the status screen's
// hooks, as a copy from a panel does.  Prints the wall seconds and the CPU
// seconds of the transfer alone.
//
//   bench_sftp get|put PORT USER REMOTE_DIR REMOTE_NAME LOCAL_FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "bench/bench_client.h"
#include "client/sftp/sftp_vfs.h"
#include "client/vfs/transfer_block.h"

int main(int argc, char** argv)
{
    if (argc != 7 || (std::strcmp(argv[1], "get") != 0 && std::strcmp(argv[1], "put") != 0)) {
        std::fprintf(stderr, "usage: bench_sftp get|put PORT USER REMOTE_DIR REMOTE_NAME LOCAL_FILE\n");
        return 2;
    }
    bool get = std::strcmp(argv[1], "get") == 0;
    bench_client_settings(true);
    bench_client_start();
    SftpVfs vfs;
    VfsLogin login;
    login.kind = VfsLogin::NAMED;
    login.host = "127.0.0.1";
    login.port = std::atoi(argv[2]);
    login.user = argv[3];
    login.dir = argv[4];
    if (vfs.open(login) != VfsResult::ok) {
        std::fprintf(stderr, "bench_sftp: login failed: %s\n", vfs.last_error());
        return 1;
    }
    const char* name = argv[5];
    int fd = get ? ::open(argv[6], O_WRONLY | O_CREAT | O_TRUNC, 0644) : ::open(argv[6], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[6]);
        return 1;
    }
    TransferBlock block{};
    block.handler = get ? file_sink : file_source;
    block.handle = fd;
    double cpu0 = bench_cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    VfsResult r;
    if (get) {
        const FileEntry* entry = nullptr;
        DirList* l = vfs.shown();
        for (int32_t i = 0; l && i < l->count; i++)
            if (std::strcmp(l->entries[i].name, name) == 0)
                entry = &l->entries[i];
        if (!entry) {
            std::fprintf(stderr, "bench_sftp: %s is not listed\n", name);
            return 1;
        }
        GetOutcome out;
        r = vfs.get(entry, 0, &block, &out);
    } else {
        r = vfs.put(name, 0, &block);
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = bench_cpu_seconds() - cpu0;
    close(fd);
    if (r != VfsResult::ok) {
        std::fprintf(stderr, "bench_sftp: transfer failed: %s\n", vfs.last_error());
        return 1;
    }
    std::printf("%.3f %.3f\n", wall, cpu);
    vfs.close();
    return 0;
}
