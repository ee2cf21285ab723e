// The encoding of an FTP server's names, as the FTP back end learns it:
// what a name the user types is sent as (see typed_name.h).
#include "client/ftp/ftp_vfs.h"
#include "client/records/dirlist.h"
#include "client/vfs/typed_name.h"

bool FtpVfs::names_utf8() const
{
    // A server that lists UTF8 in its FEAT reply names in UTF-8 whatever
    // its listings hold (and has been told OPTS UTF8 ON).
    return s_.features.utf8 || listed_utf8_;
}

void FtpVfs::learn_names()
{
    learn_listing_names(current_remote_list(), &listed_utf8_);
}
