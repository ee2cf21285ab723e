// Remote directory retrieval: the current remote directory's listing, from
// the directory table or fetched anew over a data connection and parsed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "client/records/dirlist.h"

struct FtpSession;

// readtype READ_CACHED uses a stored listing of the directory when there is
// one; READ_REFRESH always fetches it again.  0 when the panel has a list.
// A directory whose path is longer than DIR_PATH_SIZE - 1 bytes is not
// listed: after a "[-]" comment the server is sent back (CWD) to the
// directory the panel shows, and the result is -1.
int build_remote_filelist(FtpSession& s, int readtype);

// The directory cache's key of the session's listings (DIR_KEY_SIZE bytes
// hold it): the scheme, the user, the host and the port.
void listing_key(const FtpSession& s, char* key, std::size_t size);

// Largest listing build_remote_filelist keeps (default 64 MiB); a longer
// one is cut there with a comment in the control window.  Tests lower it.
void set_listing_limit(int64_t bytes);

// Forgets what was learnt about listing on the last server (that flagged
// NLST gives bare names there, that its unknown system was named, that it
// refuses MLSD); called at every login.
void forget_listing_session(FtpSession& s);

// The server's current folder, as PWD names it, into path (size bytes).
// 0; -1 when it is refused, unreadable or longer than size - 1 bytes;
// RESULT_NO_CONNECTION when the connection failed.
int read_working_dir(FtpSession& s, char* path, std::size_t size);

// A walk's listing of the server's current folder (whose path is path)
// into out, a list the caller owns, in the listing's order: never with
// MLSD or the flag L, so a symbolic link is listed as one; the directory
// table, the panel and the sort are left alone.  0; -1 when the server
// refused the listing, or gave one that no format reads or that is too
// long to hold whole (the session goes on); RESULT_NO_CONNECTION when the
// connection failed.
int list_walk_folder(FtpSession& s, const char* path, DirList* out);
