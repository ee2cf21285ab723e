// Opening local files safely for the file side of a copy (see
// local_files.h).
#include "client/local/local_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/base/control_store.h"
#include "platform/cp850.h"

int open_regular_local(const char* name, int flags, LocalFileFailure* why)
{
    // O_NONBLOCK: opening a FIFO without a writer, or a device, returns at
    // once, and the check below then refuses it.
    int fd = open(name, flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = {errno, false};
        control_message("[-]Kan inte öppna %s: %s"_cp, name, std::strerror(why->err));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = {0, false};
        control_message("[-]%s är ingen vanlig fil"_cp, name);
        close(fd);
        return -1;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

int open_own_local(const char* name, LocalFileFailure* why)
{
    int fd = open_regular_local(name, O_RDWR | O_NOFOLLOW, why);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_nlink != 1) {
        *why = {0, false};
        control_message("[-]%s är ingen vanlig fil"_cp, name);
        close(fd);
        return -1;
    }
    return fd;
}

bool empty_local(int fd, const char* name, LocalFileFailure* why)
{
    if (ftruncate(fd, 0) == 0)
        return true;
    *why = {errno, true};
    control_message("[-]Kunde inte skriva %s: %s"_cp, name, std::strerror(why->err));
    return false;
}

int create_local_file(const char* name, LocalFileFailure* why)
{
    // O_EXCL also refuses a symbolic link, dangling or not.
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0)
        return fd;
    if (errno == EEXIST) {
        // Made meanwhile by someone else: taken only as a file of its own.
        fd = open_own_local(name, why);
        if (fd >= 0 && !empty_local(fd, name, why)) {
            close(fd);
            fd = -1;
        }
        return fd;
    }
    *why = {errno, false};
    control_message("[-]Kan inte skapa %s: %s"_cp, name, std::strerror(why->err));
    return -1;
}

int replace_local_link(const char* name, LocalFileFailure* why)
{
    if (unlink(name) != 0) {
        *why = {errno, false};
        control_message("[-]Kan inte ta bort länken %s: %s"_cp, name, std::strerror(why->err));
        return -1;
    }
    return create_local_file(name, why);
}
