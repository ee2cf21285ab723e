// The protocol boundary: the one interface every back end (FTP, the local
// file system, later SFTP) implements, so that the panels, the file
// operations and the copy routine between two back ends name no protocol.
//
// A back end keeps its own session state; the panels hold one back end
// each (panel_remote() and panel_local() of vfs_panels.h).  Questions and
// notices of a back end go through the UI hook table (client/base/ui_hooks.h),
// never to the screen directly, so every back end runs headless.
//
// Transfers: get feeds a sink, put drains a source; both are TransferBlocks
// (transfer_block.h).  The side of a copy that is a plain file (the local
// back end) opens the block with open_source / open_sink; the other side
// moves the data with get / put.  Progress is counted in the back end's
// TransferCounters, which the status screen reads, and the keys S, Q and the
// break key act through its flags, as they always have.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "client/records/dirlist.h"
#include "client/vfs/transfer_block.h"

// Sizes of what a session holds and of a command line.
enum {
    VFS_HOST_SIZE = 512,     // a host as given
    VFS_FIELD_SIZE = 128,    // a user id, a password, a start folder
    VFS_COMMAND_SIZE = 1024, // a raw command line
};

// quiet_ms of a back end that does not know how long its session has been
// quiet.
enum : uint32_t { VFS_QUIET_UNKNOWN = 0xFFFFFFFFu };

// What an operation came to.
enum class VfsResult {
    ok,           // done
    refused,      // the server or the system said no; last_error() holds its words
    lost,         // the connection is gone (the back end is disconnected now)
    aborted,      // stopped by the user (S, Q, the break key) or declined in a question
    local_error,  // a local read or write failed; last_error() says why
};

// The engine's result values (RESULT_COMPLETE, RESULT_NO_CONNECTION, ... of
// vfs_result.h) for callers that hand them on.
int vfs_result_code(VfsResult r);

// What a back end can do beyond the operations every one has.
enum : uint32_t {
    VFS_RESUME = 1u << 0,         // get from an offset; put from an offset (continue a copy)
    VFS_TEXT_MODE = 1u << 1,      // text transfers with line ends converted (Ctrl-T)
    VFS_RAW_COMMAND = 1u << 2,    // raw protocol commands and NOOP (Alt-Q)
    VFS_DIALOGUE = 1u << 3,       // its dialogue with the server shows in the control window
    VFS_LISTING_MODES = 1u << 4,  // raw, parsed and blank listings; the listing flags (Ctrl-W, Alt-F)
    VFS_PERMISSIONS = 1u << 5,    // set_mode
    VFS_REMOTE = 1u << 6,         // a session that logs in somewhere (the remote panel)
    VFS_FILE_SIDE = 1u << 7,      // open_source / open_sink: the plain-file side of a copy
};

// Who logs in where.  AGAIN logs in once more with the session's last
// host, user and folder (the back end asks for what it does not keep, the
// password); ANONYMOUS and NAMED log in afresh.  port 0: the protocol's
// default.  dir "" : none.
struct VfsLogin {
    enum Kind { AGAIN, ANONYMOUS, NAMED };
    Kind kind = AGAIN;
    const char* host = "";
    const char* user = "";
    const char* dir = "";
    int port = 0;
    // The protocol ("ftp", "sftp", ...; "" is FTP), as the host argument
    // names it; open_panel_remote picks the back end by it.
    const char* scheme = "";
    // NAMED: the password when the caller has asked for it already
    // (nullptr: the back end asks).  Wiped by the caller.
    const char* password = nullptr;
};

// The counters and flags of a running transfer.  The side that moves the
// data counts (possibly on its own thread), the status screen reads, the
// keys set the flags.
struct TransferCounters {
    std::atomic<uint64_t> BytesMoved{0};    // bytes of the running transfer
    std::atomic<uint32_t> TransferStart{0}; // clock value when the data began to flow
    std::atomic<int> SkipFile{0};           // S or Q: skip the file
    std::atomic<int> StopBatch{0};          // Q: stop the batch
};

// A name as a target side sees it before a copy.
struct VfsStat {
    bool exists = false;
    bool regular = false;    // a regular file of its own (no link, one name)
    bool link = false;       // a symbolic link, or one of several names of a file
    bool dir = false;
    uint64_t size = 0;       // regular files
    time_t mtime = 0;        // the modification time, UTC (0: unknown)
    int mode = -1;           // the permission bits (07777) of what it names, -1 when unknown
};

// What stat_exact is to make exact beyond what stat says.
enum : unsigned {
    VFS_EXACT_SIZE = 1u << 0,  // the size of the bytes a transfer moves (the server's SIZE)
    VFS_EXACT_TIME = 1u << 1,  // the modification time to the second (the server's MDTM)
};

// How open_sink opens the file a copy writes.
enum class SinkMode {
    create,        // a new file (one made meanwhile by another program is taken only as a file of its own, emptied)
    overwrite,     // an existing file of its own, emptied
    resume,        // an existing file of its own, written on from its end (*offset gets its size)
    replace_link,  // the link (or extra name) removed, a new file made in its place
};

// What get says about the data beyond its result.
struct GetOutcome {
    bool complete = false;    // every byte arrived and the other side confirmed it
    // The data phase ran (the data connection opened, protected as agreed):
    // what the sink holds is what came, whole or not.
    bool data_ran = false;
    uint64_t offset = 0;      // where the data really began (0 when a resume was refused)
};

class Vfs {
public:
    virtual ~Vfs() = default;

    // What it is: "ftp", "local" (later "sftp"); and what it can do.
    virtual const char* scheme() const = 0;
    virtual uint32_t capabilities() const = 0;
    bool can(uint32_t caps) const { return (capabilities() & caps) == caps; }

    // The session.  open logs in (asking through the UI hooks for what it
    // needs); close logs off.  The local back end is always open.
    virtual VfsResult open(const VfsLogin& login) = 0;
    virtual void close() = 0;
    virtual bool connected() const = 0;
    // Where it is: the host as given ("" for none or local), the port,
    // the user; host_spec is the host as a bookmark holds it (with the
    // port when it is not the default).  host_spec: 0, or -1 when it does
    // not fit.
    virtual const char* host() const = 0;
    virtual int port() const = 0;
    virtual const char* user() const = 0;
    virtual int host_spec(char* out, std::size_t size) const = 0;

    // Folders.  list makes the current folder's listing the one the panel
    // shows (READ_CACHED may use a stored one, READ_REFRESH reads it
    // anew); shown() is that listing (nullptr when none).  change_dir
    // changes folder and lists the folder reached.
    virtual VfsResult list(int readtype) = 0;
    virtual DirList* shown() = 0;
    virtual VfsResult change_dir(const char* dir) = 0;

    // Walks over a tree (tree copies and deletes), which leave the panel's
    // place alone.  The working folder is where the entry operations and
    // transfers below act: the shown listing's folder, until enter_folder
    // goes down into name (a folder of the working folder; a symbolic link
    // is never followed) and leave_folder goes back up to the folder it
    // came from; once every folder entered is left, the working folder is
    // the shown one again.  Neither lists nor changes shown().  A back end
    // may refuse a folder it has entered already in the same walk (the
    // local one does, by device and inode).  list_folder lists the working
    // folder into out, a list the caller owns (dir_list_release frees it),
    // in the order the back end gives and never following a link: every
    // entry but "." and "..", a symbolic link as ENTRY_LINK with ENTRY_DIR
    // or ENTRY_FILE for what it leads to (neither when it leads nowhere),
    // anything but a folder, a file or a link with none of the three, and
    // out->path the working folder's path.  working_folder is that path.
    virtual VfsResult enter_folder(const char* name) = 0;
    virtual VfsResult leave_folder() = 0;
    virtual VfsResult list_folder(DirList* out) = 0;
    virtual const char* working_folder() = 0;

    // Entries of the working folder (the current one outside a walk), by name.
    virtual VfsResult make_dir(const char* name) = 0;
    virtual VfsResult remove_dir(const char* name) = 0;
    virtual VfsResult remove_file(const char* name) = 0;
    virtual VfsResult rename(const char* from, const char* to) = 0;
    // rename onto a name that exists, once the user has agreed to replace
    // it.  A back end whose rename replaces anyway keeps this default; one
    // that refuses (the local one) replaces here, but never a folder.
    virtual VfsResult rename_replace(const char* from, const char* to) { return rename(from, to); }
    virtual VfsResult set_mode(const char* name, unsigned mode) = 0;
    // A raw protocol command (VFS_RAW_COMMAND), its reply in the dialogue.
    virtual VfsResult raw_command(const char* text) = 0;
    // Keeps an idle session alive (NOOP); ok when there is nothing to do.
    virtual VfsResult keep_alive() = 0;
    // Whether the session is still there, without a word to the server:
    // false once it is known to be gone (the server closed the connection,
    // or said 421 before it does); the back end has then ended the session
    // as a lost one.  Never waits.
    virtual bool still_connected() { return connected(); }
    // Milliseconds since the session last sent its server a command;
    // VFS_QUIET_UNKNOWN when the back end does not tell (the keep-alive
    // then counts from the end of the last command given).
    virtual uint32_t quiet_ms() const { return VFS_QUIET_UNKNOWN; }
    // What the name is as a copy's target: exists, a file of its own, its
    // size.  A remote back end may answer from its listing (and, in a
    // folder a walk entered, whose listing it does not hold, say that the
    // name is not there).
    virtual VfsResult stat(const char* name, VfsStat* st) = 0;
    // stat, with what (VFS_EXACT_*) asked of the back end where a listing
    // may be inexact: a remote back end asks its server, once for each
    // part and only where the server has the command.  What it cannot
    // learn stays as stat says.
    virtual VfsResult stat_exact(const char* name, unsigned what, VfsStat* st)
    {
        (void)what;
        return stat(name, st);
    }
    // Reads up to n bytes of the file name from offset into out, as they
    // are stored (never text-converted); *got: the bytes read, fewer only
    // at the file's end.  Used to compare the ends of two copies before
    // one is continued.  A back end that cannot: refused.
    virtual VfsResult read_range(const char* name, uint64_t offset, char* out, std::size_t n, std::size_t* got)
    {
        (void)name, (void)offset, (void)out, (void)n;
        *got = 0;
        return VfsResult::refused;
    }

    // Transfers.  get sends the entry's data from offset into sink (with
    // the status screen and the keys while it runs); put stores source's
    // data under name, from offset when offset is not 0.  The text mode of
    // VFS_TEXT_MODE back ends converts line ends on the way.
    virtual VfsResult get(const FileEntry* entry, uint64_t offset, TransferBlock* sink, GetOutcome* out) = 0;
    virtual VfsResult put(const char* name, uint64_t offset, TransferBlock* source) = 0;
    // The file side of a copy (VFS_FILE_SIDE): opens name for reading from
    // offset as a source, or for writing as a sink; finish_block closes it
    // (setting on a sink the block's mtime when it is known, else the
    // entry's date and time when entry is given).
    // A sink opened with an entry gets the entry's date and time even when
    // a signal ends the program in the middle of the copy.
    virtual VfsResult open_source(const char* name, uint64_t offset, TransferBlock* block) = 0;
    virtual VfsResult open_sink(const char* name, SinkMode mode, const FileEntry* entry, uint64_t* offset,
                                TransferBlock* block) = 0;
    virtual VfsResult finish_block(TransferBlock* block, const FileEntry* entry) = 0;
    virtual TransferCounters& counters() = 0;

    // Text transfers: the type the user chose, and the type in use.
    virtual bool text_wanted() const = 0;
    virtual void want_text(bool on) = 0;
    virtual bool text_in_use() const = 0;

    // The words of the last refusal or local error ("" when none).
    virtual const char* last_error() const = 0;

    // Whether its names are UTF-8, as far as it knows its server or
    // system: a name the user types is sent as UTF-8 then, as the bytes
    // typed otherwise (typed_name.h).
    virtual bool names_utf8() const = 0;
};
