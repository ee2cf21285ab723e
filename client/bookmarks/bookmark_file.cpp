// The bookmark file: loading it into the table, rewriting it from the table
// and appending one place to it.
//
// The file is read as text: CR LF reads as LF, and a line longer than
// BOOKMARK_PIECE characters is read as several.  Only regular files are
// used; a directory, a FIFO or a device gives a message instead of a hang,
// and a place is appended only to a file reached without a link.
// A rewrite goes to a temporary file in the same folder that is synced and
// then renamed over the old one, so a failure at any step leaves the old
// file whole.  A file created here is readable by its owner only.
#include "client/bookmarks/bookmark_table.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "client/bookmarks/bookmarks.h"
#include "client/base/debug_log.h"
#include "client/records/dirlist.h"
#include "client/vfs/vfs_panels.h"
#include "client/ui/dialogs.h"
#include "platform/cp850.h"
#include "platform/file_write.h"
#include "platform/memory.h"
#include "settings/keys.h"
#include "settings/settings.h"

BookmarkTable bookmark_table;

static_assert(BOOKMARK_PATH_SIZE >= SETTINGS_FOLDER_SIZE + sizeof(Settings::bookmarks_file),
              "room for the folder of qarv.ini and the file name");

int bookmark_file_path(char* out, std::size_t size)
{
    return settings_file_path(settings.bookmarks_file, sizeof settings.bookmarks_file, out, size);
}

// The path as the messages show it.
struct ShownPath {
    char text[BOOKMARK_PATH_SIZE];
    explicit ShownPath(const char* path) { cp850::display_copy(path, std::strlen(path), text, sizeof text); }
};

static void tell_cannot_read(const char* path)
{
    MessageBox(MB_WARN | MB_OK, "kan inte läsa bokmärkesfilen [%s]"_cp, ShownPath(path).text);
}

// Opens a regular file: five attempts 100 ms apart, as every open of the
// program's own files.  O_NONBLOCK keeps a FIFO from blocking the open; a
// file that is not regular is refused at once (retrying cannot change it),
// and so is a link when flags hold O_NOFOLLOW.
// The descriptor, or -1 with errno set.
static int open_regular(const char* path, int flags, mode_t mode)
{
    for (int attempt = 0; attempt < 5; attempt++) {
        int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
        if (fd >= 0) {
            struct stat st;
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                return fd;
            close(fd);
            errno = EINVAL;
            return -1;
        }
        if (errno == EISDIR || errno == ELOOP)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

// Reads a file as text in pieces of at most BOOKMARK_PIECE characters, each
// ending after its line feed; a CR before a LF is dropped.
struct TextReader {
    int fd;
    char buf[8192];
    std::size_t pos = 0, len = 0;
    bool failed = false;
    unsigned char last = '\n';   // last byte of the file, '\n' when empty

    explicit TextReader(int f) : fd(f) {}

    // The next byte, or -1 at the end (or after a read error: failed).
    int peek()
    {
        if (pos == len) {
            ssize_t n;
            do
                n = read(fd, buf, sizeof buf);
            while (n < 0 && errno == EINTR);
            if (n < 0)
                failed = true;
            if (n <= 0)
                return -1;
            pos = 0;
            len = (std::size_t)n;
            last = (unsigned char)buf[len - 1];
        }
        return (unsigned char)buf[pos];
    }

    // One piece into out (BOOKMARK_PIECE + 1 bytes), terminated; its length
    // (a NUL inside counts), or -1 at the end.
    int piece(char* out)
    {
        int n = 0;
        while (n < BOOKMARK_PIECE) {
            int c = peek();
            if (c < 0)
                break;
            pos++;
            if (c == '\r' && peek() == '\n') {
                pos++;
                c = '\n';
            }
            out[n++] = (char)c;
            if (c == '\n')
                break;
        }
        out[n] = 0;
        return n > 0 ? n : -1;
    }
};

void release_bookmarks()
{
    DeAllocate(bookmark_table.text);
    bookmark_table.text = nullptr;
    bookmark_table.used = 0;
    bookmark_table.count = 0;
}

int load_bookmarks()
{
    BookmarkTable& t = bookmark_table;
    t.count = 0;
    t.cut = 0;
    char path[BOOKMARK_PATH_SIZE];
    struct stat st;
    if (bookmark_file_path(path, sizeof path) != 0 || (stat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR))) {
        MessageBox(MB_WARN | MB_OK, "%s", "  Hitta inga bokmärken "_cp);
        return 1;
    }
    int fd = open_regular(path, O_RDONLY, 0);
    if (fd < 0) {
        tell_cannot_read(path);
        return 1;
    }
    if (!t.text)
        t.text = (char*)Allocate(BOOKMARK_TEXT_SIZE);
    t.used = 0;
    debug_log("restore bkmrk - building the table\n");

    TextReader in(fd);
    char piece[BOOKMARK_PIECE + 1];
    int n;
    while ((n = in.piece(piece)) >= 0) {
        std::size_t len = (std::size_t)n;
        if (len > 0 && piece[len - 1] == '\n')
            piece[--len] = 0;
        // Empty lines, comments and lines with a NUL (not text) are no bookmarks.
        if (len == 0 || std::memchr(piece, 0, len) || !std::strstr(piece, " :"))
            continue;
        if (t.count == BOOKMARK_MAX || t.used + len + 1 > BOOKMARK_TEXT_SIZE) {
            t.cut = 1;
            break;
        }
        char* slot = t.text + t.used;
        std::memcpy(slot, piece, len + 1);
        t.used += len + 1;
        t.lines[t.count++] = slot;
    }
    close(fd);
    if (in.failed) {
        tell_cannot_read(path);
        release_bookmarks();
        return 1;
    }
    if (t.count == 0) {
        MessageBox(MB_WARN | MB_OK, "%s", "  Bokmärkeslistan är tom "_cp);
        return 1;
    }
    // Saving the list would drop what was not loaded: say so now.
    if (t.cut)
        MessageBox(MB_WARN | MB_OK, "%s",
                   "  Bokmärkesfilen har fler bokmärken än listan rymmer  \n"
                   "  (högst 512 bokmärken och 64 kB text). De sista  \n"
                   "  visas inte och försvinner om listan sparas.  "_cp);
    return 0;
}

// Writes the table to a new file beside target and renames it over target.
// The new file takes the old one's mode and owner (0600 from mkstemp when
// there is none).  false after any failure, with nothing left behind.
static bool rewrite_file(const char* target, const struct stat* old)
{
    char tmp[BOOKMARK_PATH_SIZE + 8];
    int n = std::snprintf(tmp, sizeof tmp, "%s.XXXXXX", target);
    if (n < 0 || (std::size_t)n >= sizeof tmp)
        return false;
    int fd = mkostemp(tmp, O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    if (old) {
        // A file of another owner keeps its owner where that may be set;
        // elsewhere it becomes the user's own.
        if (fchown(fd, old->st_uid, old->st_gid) != 0) {
        }
        ok = fchmod(fd, old->st_mode & 07777) == 0;
    }
    const BookmarkTable& t = bookmark_table;
    for (int i = 0; ok && i < t.count; i++)
        ok = file_write_all(fd, t.lines[i], std::strlen(t.lines[i])) && file_write_all(fd, "\n", 1);
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp, target) == 0;
    if (!ok) {
        unlink(tmp);
        return false;
    }
    // The rename itself lasts once the folder is on disk.
    char folder[BOOKMARK_PATH_SIZE];
    std::snprintf(folder, sizeof folder, "%s", target);
    const char* where = ".";
    if (char* slash = std::strrchr(folder, '/')) {
        slash[slash == folder ? 1 : 0] = 0; // "/name" lies in "/"
        where = folder;
    }
    int dfd = open(where, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

int save_bookmarks()
{
    char path[BOOKMARK_PATH_SIZE];
    bool ok = bookmark_file_path(path, sizeof path) == 0;
    if (ok) {
        struct stat st;
        if (stat(path, &st) == 0) {
            // A link is followed: the file it names is rewritten, the link stays.
            char real[PATH_MAX];
            ok = S_ISREG(st.st_mode) && realpath(path, real) && std::strlen(real) < sizeof path &&
                 rewrite_file(real, &st);
        } else {
            ok = errno == ENOENT && rewrite_file(path, nullptr);
        }
    }
    if (!ok) {
        MessageBox(MB_WARN | MB_OK, "kan inte skriva över bokmärkesfilen [%s]"_cp, ShownPath(path).text);
        return -1;
    }
    return 0;
}

// Equal ignoring the case of ASCII letters (as the names of the settings).
static bool same_text(const char* a, std::size_t alen, const char* b, std::size_t blen)
{
    if (alen != blen)
        return false;
    for (std::size_t i = 0; i < alen; i++)
        if (settings_fold((unsigned char)a[i]) != settings_fold((unsigned char)b[i]))
            return false;
    return true;
}

void append_bookmark()
{
    Vfs& s = panel_remote();
    debug_log("bookmark appender entered\n");
    char anonymous[sizeof settings.anonymous_name + 1];
    std::snprintf(anonymous, sizeof anonymous, "%.*s", (int)sizeof settings.anonymous_name, settings.anonymous_name);
    const char* user = std::strcmp(s.user(), anonymous) == 0 ? "*" : s.user();
    const DirList* list = s.shown();
    const char* dir = list ? list->path : "";
    // Another port than the default goes with the host ("host:port"); the
    // host alone is written as it always was.
    char host[VFS_HOST_SIZE + 8];
    if (s.host_spec(host, sizeof host) != 0) {
        bookmark_refusal(PLACE_TOO_LONG, s.host());
        return;
    }

    // The line must read back as the same place, so that what is chosen
    // later is what was saved.
    char line[BOOKMARK_PIECE + 1];
    int len = std::snprintf(line, sizeof line, "%s %s : %s", user, host, dir);
    int reason = len < 0 || len >= BOOKMARK_PIECE ? PLACE_TOO_LONG : check_new_bookmark(line, user, host, dir);
    if (reason != PLACE_OK) {
        bookmark_refusal(reason, line);
        return;
    }

    char path[BOOKMARK_PATH_SIZE];
    int fd = -1;
    // Never through a link: it would add the line to a file elsewhere, or
    // create the file a dangling link names.
    if (bookmark_file_path(path, sizeof path) == 0)
        fd = open_regular(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) {
        MessageBox(MB_WARN | MB_OK, "kan inte skriva till bokmärkesfilen [%s]"_cp, ShownPath(path).text);
        return;
    }
    debug_log("bookmark file [%s] opened\n", path);

    // Already there (in any letter case, with either line end)?
    TextReader in(fd);
    char piece[BOOKMARK_PIECE + 1];
    bool found = false, line_start = true;
    int n;
    while (!found && (n = in.piece(piece)) >= 0) {
        std::size_t plen = (std::size_t)n;
        bool whole = plen > 0 && piece[plen - 1] == '\n';
        if (whole)
            plen--;
        found = line_start && same_text(piece, plen, line, (std::size_t)len);
        line_start = whole;
    }
    bool ok = !in.failed;
    if (ok && !found) {
        line[len++] = '\n';
        line[len] = 0;
        debug_log("appending bookmark: [%s]\n", line);
        // A last line without its line feed gets one first, or the two
        // lines would run together.
        ok = (in.last == '\n' || file_write_all(fd, "\n", 1)) && file_write_all(fd, line, (std::size_t)len);
    }
    debug_log("exiting save bookmark\n");
    close(fd);
    if (!ok)
        MessageBox(MB_WARN | MB_OK, "kan inte skriva till bokmärkesfilen [%s]"_cp, ShownPath(path).text);
}
