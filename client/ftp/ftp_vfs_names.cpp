// The encoding of an FTP server's names, as the FTP back end learns it:
// what a name the user types is sent as (see typed_name.h).
#include <cstring>

#include "client/ftp/ftp_vfs.h"
#include "client/records/dirlist.h"
#include "platform/cp850.h"

bool FtpVfs::names_utf8() const
{
    // A server that lists UTF8 in its FEAT reply names in UTF-8 whatever
    // its listings hold; until the session keeps that reply, the listings
    // decide alone.
    return listed_utf8_;
}

void FtpVfs::learn_names()
{
    const DirList* l = current_remote_list();
    if (!l)
        return;
    // The folder's path counts as a name of the server's.
    cp850::TextKind kind = cp850::text_kind(l->path, strnlen(l->path, sizeof l->path));
    for (int32_t i = 0; i < l->count && kind != cp850::TextKind::other; i++) {
        const char* name = l->entries[i].name;
        cp850::TextKind k = cp850::text_kind(name, std::strlen(name));
        if (k != cp850::TextKind::ascii)
            kind = k;
    }
    if (kind != cp850::TextKind::ascii)
        listed_utf8_ = kind == cp850::TextKind::utf8;
}
