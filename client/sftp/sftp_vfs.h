// The SFTP back end of the protocol boundary (client/vfs/vfs.h): one SSH
// connection through libssh with the sftp subsystem, spoken as SFTP
// version 3 over the channel by this back end itself, so that every wait
// is a short poll that the break key ends, and transfers keep many
// requests in flight both ways.
//
// open: the host and port (0: 22), the user (a named login's, else the
// local user's name); the connection within its time limit, the server's
// identification, the host key checked against ~/.ssh/known_hosts and
// then /etc/ssh/ssh_known_hosts (an unknown host is asked about once and
// filed when accepted; a changed or revoked key refuses the login), the
// authentication in OpenSSH's order (the SSH agent, the user's keys
// ~/.ssh/id_ed25519, id_ecdsa, id_rsa with their passphrases asked hidden,
// keyboard-interactive, the password asked hidden), the subsystem, and the
// folder: login.dir, or the one the server starts in.  Secrets are wiped
// as soon as they are used and never shown or logged.
//
// Results: a refusal of the server (its status message in last_error()),
// lost when the connection is gone (the session is closed then), aborted
// for S, Q, the break key during a transfer and Esc to a question of the
// login.  A name holding CR or LF is refused before anything is sent.
// The control window gets a comment for each step and each result.
//
// get and put move the data on the main thread between short polls, which
// serve the keys (S, Q, Space, the break key) and redraw the status
// screen; BytesMoved and TransferStart count in counters().  get from an
// offset reads from there (the sink's file, when it has one, is put at the
// offset); put from an offset writes into the file from there without
// emptying it.  A transfer cut short leaves what arrived in the sink.
//
// Walks (sftp_walk.cpp, list_folder in sftp_listing.cpp): the working
// folder is the path every name is taken in; enter_folder goes into a
// name that LSTAT shows to be a folder (never a link), leave_folder back
// to the path it came from; list_folder reads with READDIR, whose
// attributes are the entries' own, and tells each link's kind with STAT.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/sftp/sftp_link.h"
#include "client/sftp/sftp_wire.h"
#include "client/vfs/vfs.h"

struct SftpListItem;

enum { SFTP_HOST_SIZE = 512, SFTP_USER_SIZE = 128, SFTP_ERROR_SIZE = 512 };

class SftpVfs : public Vfs {
public:
    SftpVfs() = default;
    ~SftpVfs() override;
    SftpVfs(const SftpVfs&) = delete;
    SftpVfs& operator=(const SftpVfs&) = delete;

    const char* scheme() const override { return "sftp"; }
    uint32_t capabilities() const override;

    VfsResult open(const VfsLogin& login) override;
    void close() override;
    bool connected() const override { return connected_; }
    const char* host() const override { return host_; }
    int port() const override { return port_; }
    const char* user() const override { return user_; }
    // "sftp://host", with ":port" when it is not 22 (an IPv6 address in brackets).
    int host_spec(char* out, std::size_t size) const override;

    VfsResult list(int readtype) override;
    DirList* shown() override;
    VfsResult change_dir(const char* dir) override;
    VfsResult enter_folder(const char* name) override;
    VfsResult leave_folder() override;
    VfsResult list_folder(DirList* out) override;
    const char* working_folder() override { return cwd_; }

    VfsResult make_dir(const char* name) override;
    VfsResult remove_dir(const char* name) override;
    VfsResult remove_file(const char* name) override;
    VfsResult rename(const char* from, const char* to) override;
    VfsResult set_mode(const char* name, unsigned mode) override;
    VfsResult raw_command(const char*) override { return VfsResult::refused; }
    VfsResult keep_alive() override;
    VfsResult stat(const char* name, VfsStat* st) override;

    VfsResult get(const FileEntry* entry, uint64_t offset, TransferBlock* sink, GetOutcome* out) override;
    VfsResult put(const char* name, uint64_t offset, TransferBlock* source) override;
    VfsResult open_source(const char*, uint64_t, TransferBlock*) override { return VfsResult::refused; }
    VfsResult open_sink(const char*, SinkMode, const FileEntry*, uint64_t*, TransferBlock*) override
    {
        return VfsResult::refused;
    }
    VfsResult finish_block(TransferBlock*, const FileEntry*) override { return VfsResult::refused; }
    TransferCounters& counters() override { return counters_; }

    bool text_wanted() const override { return false; }
    void want_text(bool) override {}
    bool text_in_use() const override { return false; }

    const char* last_error() const override { return error_; }

    // UTF-8 (as SFTP names are from version 4 of the protocol on, and as
    // the names of today's systems are) until a listing of this login
    // holds a name that is not UTF-8; one with names beyond ASCII that are
    // all UTF-8 makes it UTF-8 again (typed_name.h).
    bool names_utf8() const override { return names_utf8_; }

    // The folder the session is in (the server's absolute path).
    const char* current_dir() const { return cwd_; }

private:
    // sftp_vfs.cpp
    void begin();
    void set_error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    VfsResult lost();
    bool path_of(const char* name, char* out, std::size_t size);
    VfsResult simple(const char* what, uint8_t type, const char* name, const SftpAttrs* attrs);
    // sftp_session.cpp
    VfsResult login(const char* host, int port, const char* user, const char* dir);
    VfsResult start_subsystem();
    // sftp_calls.cpp: requests and their replies.
    uint32_t next_id() { return ++last_id_; }
    void send(WireBytes& packet);
    // Waits for the reply to id (replies to other ids are dropped); its
    // body is in reply_.  ok, or lost (the connection gone or timed out).
    VfsResult wait_reply(uint32_t id, uint8_t* type);
    // A request whose answer is a STATUS: ok for FX_OK, refused with the
    // server's message otherwise.
    VfsResult status_call(WireBytes& packet, uint32_t id);
    // The STATUS in reply_ as a result (ok for FX_OK), its text kept.
    VfsResult status_result();
    VfsResult realpath(const char* path, char* out, std::size_t size);
    VfsResult stat_path(uint8_t type, const char* path, SftpAttrs* a, bool* missing);
    VfsResult open_handle(const char* path, uint32_t flags, WireBytes* handle);
    VfsResult close_handle(const WireBytes& handle);
    // sftp_listing.cpp
    VfsResult read_listing(int readtype);
    VfsResult read_folder(const char* path, std::vector<SftpListItem>* items);
    // sftp_transfer.cpp
    VfsResult download(const FileEntry* entry, uint64_t offset, TransferBlock* sink, GetOutcome* out);
    VfsResult upload(const char* name, uint64_t offset, TransferBlock* source);

    SftpLink link_;
    bool connected_ = false;
    char host_[SFTP_HOST_SIZE] = "";
    char user_[SFTP_USER_SIZE] = "";
    int port_ = 0;
    char login_dir_[DIR_PATH_SIZE] = "";
    char cwd_[DIR_PATH_SIZE] = "";
    // A walk: the path of each folder it entered from (the shown one first).
    std::vector<std::string> trail_;
    uint32_t last_id_ = 0;
    uint32_t server_version_ = 0;
    WireBytes reply_;   // the body of the last reply waited for
    uint32_t status_code_ = 0;           // of the last STATUS
    TransferCounters counters_;
    char error_[SFTP_ERROR_SIZE] = "";
    bool names_utf8_ = true;
};
