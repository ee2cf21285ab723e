// The transfer log (see transfer_log.h).  Written on the main thread only.
//
// The log is appended only as a regular file reached without a symbolic
// link in the last part of its name: a link would carry the line to a file
// elsewhere (or create one through a dangling link), and a FIFO would hold
// the download in its open for as long as nobody reads it.  Its lines hold
// names the server chose, so control bytes are written as \xNN and a
// `cat` of the log cannot steer the terminal.
#include "client/fileops/transfer_log.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "client/base/control_store.h"
#include "platform/cp850.h"
#include "platform/file_write.h"
#include "settings/settings.h"

static char log_path[4096] = "";

void set_transfer_log_path(const char* path)
{
    std::snprintf(log_path, sizeof log_path, "%s", path ? path : "");
}

const char* log_timestamp()
{
    static char text[64];
    text[0] = 0;
    time_t now = time(nullptr);
    struct tm tm;
    if (now == (time_t)-1 || !localtime_r(&now, &tm))
        return text;
    std::snprintf(text, sizeof text, "%02u/%02u/%02u %02u:%02u", (unsigned)tm.tm_mday, (unsigned)tm.tm_mon + 1,
                  (unsigned)tm.tm_year, (unsigned)tm.tm_hour, (unsigned)tm.tm_min);
    return text;
}

// Opens the log for appending: five attempts 100 ms apart, as every open
// of the program's own files, except where retrying cannot help.  The
// descriptor; -1 after a comment when something else than a regular file
// stands there, -1 silently when the file cannot be opened.
static int open_log(const char* path)
{
    for (int attempt = 0; attempt < 5; attempt++) {
        int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd >= 0) {
            struct stat st;
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
                int fl = fcntl(fd, F_GETFL);
                if (fl >= 0)
                    fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
                return fd;
            }
            close(fd);
            break;
        }
        // A link (ELOOP), a FIFO nobody reads (ENXIO) or a folder.
        if (errno == ELOOP || errno == ENXIO || errno == EISDIR)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (attempt == 4)
            return -1;
    }
    control_message("[-]Överföringsloggen %s är ingen vanlig fil; ingen rad skrivs"_cp, path);
    return -1;
}

// The line with every byte below 0x20 and 0x7F written as \xNN, but for the
// line feed that ends it.
static std::string visible_line(const std::string& line)
{
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); i++) {
        unsigned char c = (unsigned char)line[i];
        bool end = c == '\n' && i + 1 == line.size();
        if ((c < 0x20 || c == 0x7F) && !end) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += (char)c;
        }
    }
    return out;
}

void log_transfer(const char* format, ...)
{
    if (!settings.log_transfers)
        return;
    char name[sizeof settings.log_transfers_name + 1];
    const char* path = log_path;
    if (path[0] == 0) {
        std::snprintf(name, sizeof name, "%.*s", (int)sizeof settings.log_transfers_name,
                      settings.log_transfers_name);
        path = name;
    }
    if (path[0] == 0)
        return;

    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    int len = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string line;
    if (len > 0) {
        line.resize((std::size_t)len + 1);
        std::vsnprintf(line.data(), line.size(), format, again);
        line.resize((std::size_t)len);
    }
    va_end(again);

    int fd = open_log(path);
    if (fd < 0)
        return;
    std::string text = std::string(log_timestamp()) + " " + visible_line(line);
    file_write_all(fd, text.data(), text.size());
    close(fd);
}
