// The local file system as a back end of the protocol boundary: the local
// panel's folder and its entries, and the plain-file side of a copy.  It is
// always open and logs in nowhere; it sends no raw commands and moves no
// data itself (get and put are refused: the other side of a copy does
// that through the blocks opened here).
//
// Walks (local_walk.cpp): enter_folder opens the folder without following
// a link and changes into it, keeping a descriptor of the folder it left
// for leave_folder; a folder whose device and inode the walk has entered
// already (its start among them) is refused, so that no loop of bind
// mounts or the like is walked twice.  list_folder reads with lstat: a
// link is a link, a FIFO, device or socket none of folder, file or link.
#pragma once
#include <cstddef>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "client/vfs/vfs.h"

class LocalVfs : public Vfs {
public:
    ~LocalVfs() override;
    const char* scheme() const override { return "local"; }
    uint32_t capabilities() const override { return VFS_PERMISSIONS | VFS_FILE_SIDE; }

    VfsResult open(const VfsLogin&) override { return VfsResult::ok; }
    void close() override {}
    bool connected() const override { return true; }
    const char* host() const override { return ""; }
    int port() const override { return 0; }
    const char* user() const override { return ""; }
    int host_spec(char* out, std::size_t size) const override;

    // The listing is the global local_list, unsorted: sorting and the
    // cursor are the panel's.
    VfsResult list(int readtype) override;
    DirList* shown() override;
    VfsResult change_dir(const char* dir) override;
    VfsResult enter_folder(const char* name) override;
    VfsResult leave_folder() override;
    VfsResult list_folder(DirList* out) override;
    const char* working_folder() override;

    VfsResult make_dir(const char* name) override;
    VfsResult remove_dir(const char* name) override;
    VfsResult remove_file(const char* name) override;
    // Never replaces an existing name: that is refused (EEXIST).
    VfsResult rename(const char* from, const char* to) override;
    // Replaces a file or a link (the link itself: nothing is followed),
    // never a folder or a link to one (EISDIR); a folder replaces nothing.
    VfsResult rename_replace(const char* from, const char* to) override;
    VfsResult set_mode(const char* name, unsigned mode) override;
    VfsResult raw_command(const char* text) override;
    VfsResult keep_alive() override { return VfsResult::ok; }
    // From lstat: a symbolic link is a link (never followed), as is a
    // regular file with more than one name.  The mode is that of what the
    // name names (a link's target), as chmod would change it.
    VfsResult stat(const char* name, VfsStat* st) override;
    // A regular file only (as open_source opens it), read with pread.
    VfsResult read_range(const char* name, uint64_t offset, char* out, std::size_t n, std::size_t* got) override;

    VfsResult get(const FileEntry* entry, uint64_t offset, TransferBlock* sink, GetOutcome* out) override;
    VfsResult put(const char* name, uint64_t offset, TransferBlock* source) override;
    // Regular files only, opened without blocking on a FIFO or a device.
    // A sink is written only as a file of its own (SinkMode create takes a
    // file made meanwhile only as one, and empties it); a refusal says why
    // in a "[-]" comment.  finish_block does nothing for a block it did not
    // open; a failed close of a sink is a local_error whose reason the
    // caller reports when the copy otherwise succeeded.  A sink's block
    // mtime, when known, is its time (to the second) instead of the
    // entry's listed date.
    VfsResult open_source(const char* name, uint64_t offset, TransferBlock* block) override;
    VfsResult open_sink(const char* name, SinkMode mode, const FileEntry* entry, uint64_t* offset,
                        TransferBlock* block) override;
    VfsResult finish_block(TransferBlock* block, const FileEntry* entry) override;
    TransferCounters& counters() override { return counters_; }

    bool text_wanted() const override { return false; }
    void want_text(bool) override {}
    bool text_in_use() const override { return false; }

    const char* last_error() const override { return error_; }

    // The locale's character set decides (local_locale.h).
    bool names_utf8() const override;

private:
    // result with last_error set to the system's words for err; ok when
    // err is 0 (and last_error cleared).
    VfsResult outcome(int err, VfsResult result = VfsResult::refused);
    // The result of a failed open: refused, or local_error when a write
    // failed; a name that is no regular file of its own is said so.
    VfsResult open_failed(const char* name, int err, bool write);

    TransferCounters counters_;
    char error_[256] = "";
    // A walk: a descriptor of each folder it entered from (the start
    // first), the device and inode of each folder it has been in, and the
    // working folder's path.
    std::vector<int> trail_;
    std::vector<std::pair<dev_t, ino_t>> entered_;
    char working_[4096] = "";
};
