// The user's home, ~/.ssh, the system's known hosts file, the local user
// name and whole-file reads for the SFTP back end (see sftp_paths.h).
#include "client/sftp/sftp_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Looks up the local user's home folder and name, keeps the path of the system's known hosts file,
// and reads files into memory up to a limit. Home and name are looked up afresh on each call, in
// opposite orders: HOME goes before the password database, but the database goes before USER and
// LOGNAME. The known hosts path is the only state held between calls.
static char system_known_hosts[512] = "/etc/ssh/ssh_known_hosts";

bool sftp_home_path(const char* rel, char* out, std::size_t size)
{
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || !home[0]) {
        if (size > 0)
            out[0] = 0;
        return false;
    }
    int n = std::snprintf(out, size, "%s/%s", home, rel);
    // snprintf returns the length the whole path needs, so n equal to size is already cut by one
    // byte; out is emptied so that no shortened path gets used.
    if (n < 0 || (std::size_t)n >= size) {
        if (size > 0)
            out[0] = 0;
        return false;
    }
    return true;
}

const char* sftp_system_known_hosts()
{
    return system_known_hosts;
}

void set_sftp_system_known_hosts(const char* path)
{
    std::snprintf(system_known_hosts, sizeof system_known_hosts, "%s", path ? path : "/etc/ssh/ssh_known_hosts");
}

void sftp_local_user(char* out, std::size_t size)
{
    const passwd* pw = getpwuid(getuid());
    const char* name = pw ? pw->pw_name : nullptr;
    if (!name || !name[0])
        name = std::getenv("USER");
    if (!name || !name[0])
        name = std::getenv("LOGNAME");
    std::snprintf(out, size, "%s", name ? name : "");
}

bool sftp_read_file(const char* path, std::vector<char>* out, std::size_t limit)
{
    out->clear();
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::size_t take = (std::size_t)n;
        // Only what still fits is taken: with a limit of 100000 and 65536 bytes held, a full
        // second read adds 34464.
        if (out->size() + take > limit)
            take = limit - out->size();
        out->insert(out->end(), buf, buf + take);
        if (out->size() >= limit)
            break;
    }
    close(fd);
    return true;
}
