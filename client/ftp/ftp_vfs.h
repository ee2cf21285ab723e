// The FTP back end of the protocol boundary: one FtpSession behind the Vfs
// interface (client/vfs/vfs.h).  Each operation is the session's dialogue
// as the panels have always had it: the login functions, the listing with
// the directory cache, the commands of the current folder, and RETR / STOR
// through the one hand-over sequence with the status screen and the keys.
//
// Results: a reply of class 4 or 5 is refused, its line kept for
// last_error(); a connection that is gone is lost (the session has ended);
// S or Q during a transfer, or Esc to a question of the login, is aborted.
// A name that holds a CR or LF (or makes too long a command line) is
// refused before anything is sent, a transfer's name with the comment that
// the file name cannot be sent.
//
// get: with offset, REST first; the sink's file (sink->handle, when it has
// one) is put where the data begin by the server's answer, and
// out->offset says where that is (0 when REST was refused).  A resumed
// download's bytes count in the status screen through the UI hook
// table's transfer_resumed entry.  Comments that name the file name it by
// the last part of its name (after '/', '\' or a drive colon), the name a
// download stores it under.  A sink that asks for progress boxes (the view
// in memory) is fed in binary mode (TYPE I is always sent) without the
// status screen and the keys, and gets no verdict comment: the caller says
// what the text came to.  out->partial: the data phase ran but the file
// did not come whole (what arrived, maybe nothing, is in the sink).
//
// still_connected: what the server sent unasked is read (and shown) as the
// next command would read it; a 421 among it, or the end of the
// connection, ends the session with the comment that it is broken.
//
// put: with offset, REST offset and STOR, or APPE when REST is refused;
// the source is read from where it stands (open_source put it at offset).
// The bytes the server keeps count as resumed in the status screen.
//
// stat_exact: SIZE for a regular file's size (in the wanted transfer
// type, sent first when another is in use) and MDTM for a file's time,
// each only where the connection's FEAT lists it; a 500 or 502 reply takes
// it off the connection's features, a refusal for the file (550) keeps
// what the listing says.  read_range: REST offset (refused: nothing is
// read), RETR in binary into memory, and once n bytes are there the data
// connection closed, which ends the RETR; no status screen, no keys read,
// and the status screen's counters stay as they were.
//
// Walks: enter_folder is CWD to the name and PWD, and leave_folder CWD to
// the path PWD gave for the folder it came from, so a walk comes back to
// the same folder whatever the names were.  list_folder lists with LIST
// (or NLST with the listing flags but L), never MLSD, so that a link shows
// as a link; each link is tried with CWD (and CWD back) to tell a link to
// a folder from one to a file (or to nothing, which counts as a file: its
// transfer fails).  In a folder a walk entered, stat knows no name.
#pragma once
#include <string>
#include <vector>

#include "client/ftp/ftp_session.h"
#include "client/vfs/vfs.h"

class FtpVfs : public Vfs {
public:
    explicit FtpVfs(FtpSession& session) : s_(session) {}
    ~FtpVfs() override { dir_list_release(&walk_list_); }
    FtpSession& session() { return s_; }

    const char* scheme() const override { return "ftp"; }
    uint32_t capabilities() const override;

    VfsResult open(const VfsLogin& login) override;
    void close() override;
    bool connected() const override;
    const char* host() const override;
    int port() const override;
    const char* user() const override;
    int host_spec(char* out, std::size_t size) const override;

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
    VfsResult rename(const char* from, const char* to) override;
    VfsResult set_mode(const char* name, unsigned mode) override;
    VfsResult raw_command(const char* text) override;
    VfsResult keep_alive() override;
    bool still_connected() override;
    uint32_t quiet_ms() const override;
    VfsResult stat(const char* name, VfsStat* st) override;
    VfsResult stat_exact(const char* name, unsigned what, VfsStat* st) override;
    VfsResult read_range(const char* name, uint64_t offset, char* out, std::size_t n, std::size_t* got) override;

    VfsResult get(const FileEntry* entry, uint64_t offset, TransferBlock* sink, GetOutcome* out) override;
    VfsResult put(const char* name, uint64_t offset, TransferBlock* source) override;
    VfsResult open_source(const char* name, uint64_t offset, TransferBlock* block) override;
    VfsResult open_sink(const char* name, SinkMode mode, const FileEntry* entry, uint64_t* offset,
                        TransferBlock* block) override;
    VfsResult finish_block(TransferBlock* block, const FileEntry* entry) override;
    TransferCounters& counters() override { return s_; }

    bool text_wanted() const override;
    void want_text(bool on) override;
    bool text_in_use() const override;

    const char* last_error() const override { return error_; }

    // UTF-8 when the server lists UTF8 in its FEAT reply, or once a
    // listing of this login held names beyond ASCII that are all valid
    // UTF-8 (a later listing with a name that is not UTF-8 makes it the
    // bytes as typed again; one of ASCII names alone changes nothing).
    bool names_utf8() const override;

private:
    void begin();
    void set_error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    VfsResult refused_text(const char* verb);
    VfsResult reply_result(int rc, int wanted);
    VfsResult command(const char* verb, const char* name, int wanted = 2);
    VfsResult lost();
    VfsResult transfer_result(VfsResult verdict, int reply, const char* why);
    VfsResult unsendable(const char* name, bool say);
    int ask_file(const char* verb, const char* name, bool* offered);
    VfsResult walk_start(char* path, std::size_t size);
    VfsResult tell_links(DirList* out, const char* here);
    void walk_reset();
    // What the shown listing says of the server's names.
    void learn_names();

    FtpSession& s_;
    char error_[REFUSAL_SIZE] = "";
    bool listed_utf8_ = false;
    // A walk's folders: the path of each folder it entered from (the
    // start first), and the working folder's path.
    std::vector<std::string> trail_;
    char working_[DIR_PATH_SIZE] = "";
    // The listing of the folder a walk stands in, read when a name there is
    // first looked at (stat), so that a copy into that folder knows what
    // is there already; walk_listed_ is the folder it belongs to.
    DirList walk_list_{};
    std::string walk_listed_;
};

// The back end of the interactive session, panel_session().
FtpVfs& panel_ftp();
