// One bookmark line and its fields: the split, the host field's host and
// port, the checks that keep a field from being cut or from carrying a
// second command to the server, and the messages for a line that cannot
// be used.
#include <cstring>

#include "client/bookmarks/bookmark_table.h"
#include "client/vfs/host_spec.h"
#include "client/ui/dialogs.h"
#include "platform/cp850.h"
#include "settings/settings.h"

int split_bookmark(const char* line, BookmarkPlace* out)
{
    const char* blank = std::strchr(line, ' ');
    const char* colon = blank ? std::strstr(blank + 1, " :") : nullptr;
    if (!colon)
        return PLACE_NO_COLON;
    out->user = line;
    out->user_len = (std::size_t)(blank - line);
    out->host = blank + 1;
    out->host_len = (std::size_t)(colon - out->host);
    const char* dir = colon + 2;
    while (*dir == ' ')
        dir++;
    out->dir = dir;
    // A CR would end the command in the middle of a field and start another.
    if (std::strpbrk(line, "\r\n"))
        return PLACE_LINE_BREAK;
    if (out->user_len == 0 || out->host_len == 0)
        return PLACE_EMPTY_FIELD;
    // The session fields hold the place; a cut field would name another.
    if (out->user_len >= VFS_FIELD_SIZE || out->host_len >= VFS_HOST_SIZE ||
        std::strlen(dir) >= VFS_FIELD_SIZE)
        return PLACE_TOO_LONG;
    char host[VFS_HOST_SIZE];
    int port;
    if (bookmark_host(out, host, &port) != 0)
        return PLACE_BAD_HOST;
    return PLACE_OK;
}

int bookmark_host(const BookmarkPlace* place, char* host, int* port, char* scheme)
{
    char field[VFS_HOST_SIZE];
    if (place->host_len >= sizeof field)
        return -1;
    std::memcpy(field, place->host, place->host_len);
    field[place->host_len] = 0;
    if (scheme)
        scheme[0] = 0;
    // A protocol before the host ("sftp://host:2222"): the user and the
    // folder are fields of their own, so the host field holds neither.
    if (std::strstr(field, "://")) {
        HostTarget t;
        if (ParseTarget(field, &t) != 0 || t.user[0] || t.dir[0])
            return -1;
        std::memcpy(host, t.host, std::strlen(t.host) + 1);
        *port = t.port;
        if (scheme)
            std::memcpy(scheme, t.scheme, sizeof t.scheme);
        return 0;
    }
    // More than one colon and no bracket: an IPv6 address written bare, as
    // bookmarks were before they could hold a port.  It stays the host.
    const char* colon = std::strchr(field, ':');
    if (field[0] != '[' && colon && std::strchr(colon + 1, ':')) {
        std::memcpy(host, field, place->host_len + 1);
        *port = settings.default_port;
        return 0;
    }
    // The directory is a field of its own: a host field holding one is not
    // a host.
    char dir[VFS_FIELD_SIZE];
    if (ParseHostSpec(field, host, dir, port) != 0 || dir[0] != 0 || host[0] == 0)
        return -1;
    return 0;
}

int check_new_bookmark(const char* line, const char* user, const char* host, const char* dir)
{
    if (std::strpbrk(user, "\r\n") || std::strpbrk(host, "\r\n") || std::strpbrk(dir, "\r\n"))
        return PLACE_LINE_BREAK;
    // A blank would move the split: the user id would end early, or the
    // directory lose its first characters.
    if (std::strchr(user, ' ') || std::strchr(host, ' ') || dir[0] == ' ')
        return PLACE_BLANK;
    BookmarkPlace place;
    return split_bookmark(line, &place);
}

void bookmark_refusal(int reason, const char* line)
{
    char shown[BOOKMARK_PIECE + 1];
    cp850::display_copy(line, std::strlen(line), shown, sizeof shown);
    switch (reason) {
    case PLACE_NO_COLON:
        MessageBox(MB_WARN | MB_OK, "bad line in bookmarks file - [%s], no :", shown);
        break;
    case PLACE_EMPTY_FIELD:
        MessageBox(MB_WARN | MB_OK, "  Bokmärket saknar användarid eller värddator:  \n  %s  "_cp, shown);
        break;
    case PLACE_TOO_LONG:
        MessageBox(MB_WARN | MB_OK,
                   "  Bokmärket har ett för långt fält:  \n  %s  \n"
                   "  användarid och katalog högst %d tecken, värddator högst %d.  "_cp,
                   shown, VFS_FIELD_SIZE - 1, VFS_HOST_SIZE - 1);
        break;
    case PLACE_LINE_BREAK:
        MessageBox(MB_WARN | MB_OK, "%s",
                   "  Bokmärket innehåller en radbrytning (CR eller LF)  \n  och kan inte användas.  "_cp);
        break;
    case PLACE_BAD_HOST:
        MessageBox(MB_WARN | MB_OK,
                   "  Bokmärkets värddator kan inte läsas:  \n  %s  \n"
                   "  skriv värddator, värddator:port eller [IPv6-adress]:port.  "_cp,
                   shown);
        break;
    case PLACE_BLANK:
        MessageBox(MB_WARN | MB_OK, "%s",
                   "  Användarid och värddator får inte innehålla blanksteg  \n"
                   "  och katalogen får inte börja med blanksteg.  "_cp);
        break;
    default:
        break;
    }
}
