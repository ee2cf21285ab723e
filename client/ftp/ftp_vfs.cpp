// The FTP back end (see ftp_vfs.h): the Vfs operations mapped onto the
// session's login, listing, command and transfer functions.
#include "client/ftp/ftp_vfs.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/base/ui_hooks.h"
#include "client/ftp/control.h"
#include "client/ftp/control_internal.h"
#include "client/ftp/file_transfer.h"
#include "client/ftp/handover.h"
#include "client/ftp/remote_list.h"
#include "client/ftp/session.h"
#include "client/ftp/size_mdtm.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "settings/settings.h"

namespace {

// What runs between preparing the data connection and the transfer
// command: REST when the data begin at an offset, then the status screen.
struct RestStep {
    FtpSession* session;
    TransferPlan* plan;
    TransferBlock* block;
    uint64_t offset;
    uint64_t start;   // where the data really begin
    bool screen;      // the status screen (and its statistics)
    bool download;
};

int before_command(void* context)
{
    RestStep* r = (RestStep*)context;
    FtpSession& s = *r->session;
    if (r->offset != 0) {
        char arg[32];
        std::snprintf(arg, sizeof arg, "%llu", (unsigned long long)r->offset);
        if (set_command(s, "REST ", arg) != 0 || WriteControlConnection(s) != 0)
            return -1;
        bool taken = ReadControlConnection(s) == RESULT_INTERMEDIATE;
        if (taken)
            r->start = r->offset;
        if (r->download) {
            // Refused, the whole file comes and is written from the start.
            if (r->block->handle >= 0)
                lseek(r->block->handle, taken ? (off_t)r->offset : 0, SEEK_SET);
            if (taken && r->screen)
                ui_transfer_resumed(r->offset);
        } else {
            // The rest is added to the part the server has instead.
            if (!taken)
                r->plan->verb = "APPE ";
            // Either way the bytes the server holds stay and count as
            // resumed.
            if (r->screen)
                ui_transfer_resumed(r->offset);
        }
    }
    if (r->screen)
        ui_transfer_screen();
    return 0;
}

// The sink of read_range: the bytes wanted into its buffer.  Once it is
// full it refuses the rest, which closes the data connection: the server
// ends the RETR with its 426 (a server may act on ABOR only once its data
// are out, as vsftpd does, so the close is what stops it), and the flag it
// sets keeps the wait for that reply short.
struct RangeBlock : TransferBlock {
    std::atomic<int>* skip = nullptr;
    std::atomic<bool> full{false};
};

int range_sink(TransferBlock* block, char* bytes, int length)
{
    RangeBlock* r = static_cast<RangeBlock*>(block);
    if (length <= 0 || r->full)
        return 0;
    int64_t room = r->capacity - r->filled;
    int take = (int64_t)length < room ? length : (int)room;
    std::memcpy(r->buffer + r->filled, bytes, (std::size_t)take);
    r->filled += take;
    if (r->filled < r->capacity)
        return length;
    r->full = true;
    r->skip->store(1);
    return take < length ? 0 : length;
}

// REST before the RETR of read_range.  Refused, nothing is sent: the
// data would begin at the file's start, not where they are wanted.
struct RangeStart {
    FtpSession* session;
    uint64_t offset;
};

int range_rest(void* context)
{
    RangeStart* r = (RangeStart*)context;
    if (r->offset == 0)
        return 0;
    char arg[32];
    std::snprintf(arg, sizeof arg, "%llu", (unsigned long long)r->offset);
    if (set_command(*r->session, "REST ", arg) != 0 || WriteControlConnection(*r->session) != 0)
        return -1;
    return ReadControlConnection(*r->session) == RESULT_INTERMEDIATE ? 0 : -1;
}

// The name a download is stored under, which its comments use: the part
// after the last '/', '\' or drive colon (the whole name when that is empty).
const char* shown_name(const char* remote)
{
    const char* base = remote;
    for (const char* p = remote; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':')
            base = p + 1;
    return base[0] ? base : remote;
}

// Puts "<verb><name>" into out; false when the line would hold a CR or LF
// or would not fit in a command line.
bool command_line(char* out, std::size_t size, const char* verb, const char* name)
{
    int n = std::snprintf(out, size, "%s%s", verb, name);
    return !std::strpbrk(out, "\r\n") && n >= 0 && (std::size_t)n + 2 < size;
}

} // namespace

uint32_t FtpVfs::capabilities() const
{
    return VFS_RESUME | VFS_TEXT_MODE | VFS_RAW_COMMAND | VFS_DIALOGUE | VFS_LISTING_MODES | VFS_PERMISSIONS |
           VFS_REMOTE;
}

void FtpVfs::begin()
{
    error_[0] = 0;
    s_.last_refusal[0] = 0;
}

void FtpVfs::set_error(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    vsnprintf(error_, sizeof error_, format, ap);
    va_end(ap);
}

VfsResult FtpVfs::refused_text(const char* verb)
{
    set_error("%.*s skickas inte: texten har en radbrytning eller är för lång"_cp, (int)std::strcspn(verb, " "),
              verb);
    return VfsResult::refused;
}

VfsResult FtpVfs::lost()
{
    walk_reset();
    // A reply that could not be read ends the session with the box a
    // command gets when it finds the connection broken; nothing more is
    // sent to it.  A failed send has ended the session already.
    if (s_.Connected || s_.ControlSocket >= 0) {
        drop_control_socket(s_);
        ui_message(MB_WARN | MB_OK, " Kontakten bruten.");
        s_.Connected = 0;
        reset_session(s_);
    }
    return VfsResult::lost;
}

// The reply class rc of a command that should have given wanted.  A reply
// that could not be read leaves no line; a 6yz or 7yz line is a reply.
VfsResult FtpVfs::reply_result(int rc, int wanted)
{
    if (rc == wanted)
        return VfsResult::ok;
    if (rc == RESULT_FAILED && s_.ReplyBuffer[0] == 0)
        return lost();
    if (rc == RESULT_NO_CONNECTION && !s_.Connected)
        return VfsResult::lost;
    set_error("%.*s", (int)sizeof error_ - 1, s_.ReplyBuffer);
    return VfsResult::refused;
}

VfsResult FtpVfs::command(const char* verb, const char* name, int wanted)
{
    begin();
    char text[COMMAND_BUFFER_SIZE];
    if (!command_line(text, sizeof text, verb, name))
        return refused_text(verb);
    return reply_result(SendCommand(s_, text), wanted);
}

VfsResult FtpVfs::open(const VfsLogin& login)
{
    begin();
    walk_reset();
    // What the last server's listings said is no guide to this one's.
    listed_utf8_ = false;
    int port = login.port ? login.port : settings.default_port;
    switch (login.kind) {
    case VfsLogin::AGAIN:
        Login(s_, port);
        break;
    case VfsLogin::ANONYMOUS:
        LoginAnonymous(s_, login.host, login.dir, port);
        break;
    case VfsLogin::NAMED:
        LoginNamed(s_, login.host, login.user, login.dir, port, login.password);
        break;
    }
    if (s_.Connected)
        return VfsResult::ok;
    if (s_.login_declined)
        return VfsResult::aborted;
    if (s_.last_refusal[0]) {
        set_error("%s", s_.last_refusal);
        return VfsResult::refused;
    }
    return VfsResult::lost;
}

void FtpVfs::close()
{
    walk_reset();
    Logoff(s_);
}

bool FtpVfs::connected() const
{
    return s_.Connected != 0;
}

const char* FtpVfs::host() const
{
    return s_.SessionHost;
}

int FtpVfs::port() const
{
    return s_.SessionPort;
}

const char* FtpVfs::user() const
{
    return s_.SessionUser;
}

int FtpVfs::host_spec(char* out, std::size_t size) const
{
    return SessionHostSpec(s_, out, size);
}

VfsResult FtpVfs::list(int readtype)
{
    begin();
    int rc = build_remote_filelist(s_, readtype);
    if (rc == 0) {
        learn_names();
        return VfsResult::ok;
    }
    if (!s_.Connected)
        return VfsResult::lost;
    if (rc == -1)
        set_error("Katalogens sökväg är längre än %d byte och kan inte visas"_cp, DIR_PATH_SIZE - 1);
    else
        set_error("%s", s_.last_refusal);
    return VfsResult::refused;
}

DirList* FtpVfs::shown()
{
    return current_remote_list();
}

VfsResult FtpVfs::change_dir(const char* dir)
{
    begin();
    int cwd = 0;
    int rc = change_remote_dir(s_, dir, &cwd);
    learn_names();
    if (rc == -1) {
        set_error("Sökvägen till %s blir längre än %d byte; katalogen byts inte"_cp, dir, DIR_PATH_SIZE - 1);
        return VfsResult::refused;
    }
    if (!s_.Connected)
        return VfsResult::lost;
    if (rc != 0)
        return refused_text("CWD ");
    if (cwd == RESULT_TRANSIENT || cwd == RESULT_PERMANENT) {
        // The folder stays, and its listing is shown as it was.
        set_error("%s", s_.last_refusal);
        return VfsResult::refused;
    }
    return VfsResult::ok;
}

VfsResult FtpVfs::make_dir(const char* name)
{
    return command("MKD ", name);
}

VfsResult FtpVfs::remove_dir(const char* name)
{
    return command("RMD ", name);
}

VfsResult FtpVfs::remove_file(const char* name)
{
    return command("DELE ", name);
}

VfsResult FtpVfs::rename(const char* from, const char* to)
{
    begin();
    // Both names are checked before the first command goes out.
    char first[COMMAND_BUFFER_SIZE], second[COMMAND_BUFFER_SIZE];
    if (!command_line(first, sizeof first, "RNFR ", from))
        return refused_text("RNFR ");
    if (!command_line(second, sizeof second, "RNTO ", to))
        return refused_text("RNTO ");
    VfsResult r = reply_result(SendCommand(s_, first), RESULT_INTERMEDIATE);
    if (r != VfsResult::ok)
        return r;
    return reply_result(SendCommand(s_, second), RESULT_COMPLETE);
}

VfsResult FtpVfs::set_mode(const char* name, unsigned mode)
{
    char verb[32];
    std::snprintf(verb, sizeof verb, "SITE CHMOD %o ", mode);
    return command(verb, name);
}

VfsResult FtpVfs::raw_command(const char* text)
{
    begin();
    char line[COMMAND_BUFFER_SIZE];
    if (!command_line(line, sizeof line, text, ""))
        return refused_text(text);
    // Whatever the server says that is not a refusal is its answer.
    int rc = SendCommand(s_, line);
    return reply_result(rc, rc == RESULT_PRELIMINARY || rc == RESULT_INTERMEDIATE ? rc : RESULT_COMPLETE);
}

VfsResult FtpVfs::keep_alive()
{
    begin();
    if (!s_.Connected)
        return VfsResult::ok;
    return reply_result(SendNoop(s_), RESULT_COMPLETE);
}

bool FtpVfs::still_connected()
{
    if (!s_.Connected)
        return false;
    // A session without a control connection cannot be looked at; it
    // counts as there until a command finds otherwise.
    if (s_.ControlSocket < 0)
        return true;
    bool closing = false;
    for (int taken = 0; taken < 32 && !closing && control_input_waiting(s_); taken++) {
        if (ReadControlConnection(s_) == RESULT_FAILED)
            break;
        closing = std::strncmp(s_.ReplyBuffer, "421", 3) == 0;
    }
    if (!closing && !control_connection_gone(s_))
        return true;
    control_message("[-]Förbindelsen med värddatorn är bruten"_cp);
    drop_control_socket(s_);
    reset_session(s_);
    return false;
}

uint32_t FtpVfs::quiet_ms() const
{
    return s_.Connected ? ms_count() - s_.last_command_ms : 0;
}

VfsResult FtpVfs::stat(const char* name, VfsStat* st)
{
    *st = VfsStat{};
    // The panel's folder's names are in its listing; a walk's folder is
    // listed once when a name there is first looked at.
    const DirList* l = current_remote_list();
    if (!trail_.empty()) {
        if (walk_listed_ != working_) {
            walk_listed_.clear();
            VfsResult r = list_folder(&walk_list_);
            if (r == VfsResult::lost)
                return r;
            if (r == VfsResult::ok)
                walk_listed_ = working_;
        }
        l = walk_listed_ == working_ ? &walk_list_ : nullptr;
    }
    for (int32_t i = 0; l && i < l->count; i++) {
        const FileEntry& e = l->entries[i];
        if (std::strcmp(e.name, name) != 0)
            continue;
        st->exists = true;
        st->regular = (e.flags & ENTRY_FILE) && !(e.flags & ENTRY_LINK);
        st->link = (e.flags & ENTRY_LINK) != 0;
        st->dir = (e.flags & ENTRY_DIR) != 0;
        st->size = e.size;
        break;
    }
    return VfsResult::ok;
}

// One question about a file (SIZE or MDTM): the reply's class, after
// which ReplyBuffer holds its line.  A server that does not know the
// command has it taken off the connection's features (*offered).
int FtpVfs::ask_file(const char* verb, const char* name, bool* offered)
{
    char line[COMMAND_BUFFER_SIZE];
    if (!command_line(line, sizeof line, verb, name))
        return RESULT_PERMANENT;
    int rc = SendCommand(s_, line);
    if (rc != RESULT_COMPLETE && rc != RESULT_FAILED && rc != RESULT_NO_CONNECTION &&
        reply_unknown_command(s_.ReplyBuffer))
        *offered = false;
    return rc;
}

VfsResult FtpVfs::stat_exact(const char* name, unsigned what, VfsStat* st)
{
    stat(name, st);
    begin();
    if (!s_.Connected || st->dir)
        return VfsResult::ok;
    // A name the shown listing does not hold (a walk's folder has no
    // listing) is asked about all the same; a size learns that it is there.
    bool listed = st->exists;
    if ((what & VFS_EXACT_SIZE) && (st->regular || !listed) && s_.features.size) {
        // SIZE counts the bytes of the type in use: the one the transfer
        // is to have.
        if (s_.ServerType != s_.WantedType) {
            s_.ServerType = s_.WantedType;
            if (SetTransferMode(s_) != 0)
                return s_.Connected ? VfsResult::refused : VfsResult::lost;
        }
        int rc = ask_file("SIZE ", name, &s_.features.size);
        uint64_t size;
        if (rc == RESULT_COMPLETE && parse_size_reply(s_.ReplyBuffer, &size)) {
            st->size = size;
            if (!listed)
                st->exists = st->regular = true;
        }
        else if (rc == RESULT_FAILED || rc == RESULT_NO_CONNECTION)
            return reply_result(rc, RESULT_COMPLETE);
    }
    // A link's time is its target's, the file a download fetches.
    if ((what & VFS_EXACT_TIME) && s_.features.mdtm) {
        int rc = ask_file("MDTM ", name, &s_.features.mdtm);
        time_t when;
        if (rc == RESULT_COMPLETE && parse_mdtm_reply(s_.ReplyBuffer, &when))
            st->mtime = when;
        else if (rc == RESULT_FAILED || rc == RESULT_NO_CONNECTION)
            return reply_result(rc, RESULT_COMPLETE);
    }
    return VfsResult::ok;
}

VfsResult FtpVfs::read_range(const char* name, uint64_t offset, char* out, std::size_t n, std::size_t* got)
{
    begin();
    *got = 0;
    char line[COMMAND_BUFFER_SIZE];
    if (!command_line(line, sizeof line, "RETR ", name))
        return unsendable(name, false);
    if (!s_.Connected)
        return VfsResult::lost;
    if (n == 0)
        return VfsResult::ok;
    // The bytes as the server stores them.
    if (s_.ServerType != TYPE_BINARY) {
        s_.ServerType = TYPE_BINARY;
        if (SetTransferMode(s_) != 0)
            return VfsResult::lost;
    }
    // The counters are the status screen's figures of the file being
    // copied: the look ahead leaves them as they were.
    uint64_t moved = s_.BytesMoved;
    uint32_t started = s_.TransferStart;
    s_.SkipFile = 0;
    s_.StopBatch = 0;
    RangeBlock block{};
    block.handler = range_sink;
    block.handle = -1;
    block.buffer = out;
    block.capacity = (int64_t)n;
    block.skip = &s_.SkipFile;
    RangeStart start{&s_, offset};
    TransferPlan plan{};
    plan.receiver = true;
    plan.verb = "RETR ";
    plan.arg = name;
    plan.block = &block;
    // No status screen and no keys: the look comes with a question, whose
    // answer may be typed already.
    plan.monitor = false;
    plan.before_command = range_rest;
    plan.context = &start;
    TransferOutcome done = transfer_run(s_, &plan);
    bool full = block.full;
    *got = (std::size_t)block.filled;
    s_.BytesMoved = moved;
    s_.TransferStart = started;
    if (full)
        s_.SkipFile = 0;
    if (!s_.Connected)
        return VfsResult::lost;
    // Data that failed their protection are not the file's (the data
    // thread has said why).
    if (done.data_failed)
        return VfsResult::refused;
    if (full) {
        // The refusal that the close brought is no failure: it is said so,
        // which also keeps it off the panel's bottom line.
        if (done.status == TRANSFER_DONE && (done.reply == RESULT_TRANSIENT || done.reply == RESULT_PERMANENT))
            control_message("[-]%llu bytes av %s lästa för jämförelsen; resten behövs inte"_cp,
                            (unsigned long long)n, shown_name(name));
        return VfsResult::ok;
    }
    // Fewer bytes: the file ends before n, which the server confirms.
    if (done.status == TRANSFER_DONE && done.reply == RESULT_COMPLETE && done.data_ended)
        return VfsResult::ok;
    set_error("%.*s", (int)sizeof error_ - 1, s_.ReplyBuffer);
    return VfsResult::refused;
}

VfsResult FtpVfs::unsendable(const char* name, bool say)
{
    if (say)
        control_message("[-]Filnamnet '%s' kan inte skickas till värddatorn"_cp, name);
    set_error("Filnamnet '%s' kan inte skickas till värddatorn"_cp, name);
    return VfsResult::refused;
}

VfsResult FtpVfs::transfer_result(VfsResult verdict, int reply, const char* why)
{
    // A refusal keeps the server's words when its reply decided it.
    if (verdict == VfsResult::refused && (reply == RESULT_TRANSIENT || reply == RESULT_PERMANENT))
        set_error("%.*s", (int)sizeof error_ - 1, s_.ReplyBuffer);
    else if (verdict == VfsResult::refused || verdict == VfsResult::local_error)
        set_error("%s", why);
    return verdict;
}

VfsResult FtpVfs::get(const FileEntry* entry, uint64_t offset, TransferBlock* sink, GetOutcome* out)
{
    begin();
    GetOutcome ignored;
    if (!out)
        out = &ignored;
    *out = GetOutcome{};
    // The view in memory reads the file as it is, in binary, and says
    // nothing of its own about the outcome.
    bool view = sink->progress != 0;
    const char* name = shown_name(entry->name);
    char line[COMMAND_BUFFER_SIZE];
    if (!command_line(line, sizeof line, "RETR ", entry->name))
        return unsendable(name, !view);
    if (view) {
        s_.ServerType = TYPE_BINARY;
        if (SetTransferMode(s_) != 0)
            return VfsResult::lost;
        s_.StopBatch = 0;
        s_.SkipFile = 0;
    } else if (!ftp_transfer_begin(s_)) {
        return VfsResult::lost;
    }
    sink->text_mode = s_.ServerType == TYPE_ASCII;
    sink->expected = entry->size;
    TransferPlan plan{};
    RestStep rest{&s_, &plan, sink, offset, 0, !view, true};
    plan.receiver = true;
    plan.verb = "RETR ";
    plan.arg = entry->name;
    plan.block = sink;
    plan.monitor = !view;
    plan.before_command = before_command;
    plan.context = &rest;
    TransferOutcome done = transfer_run(s_, &plan);
    out->offset = rest.start;
    bool ran = done.status == TRANSFER_DONE && !done.data_failed;

    if (view) {
        out->complete = ran && done.reply == RESULT_COMPLETE && done.data_ended && !s_.SkipFile;
        out->data_ran = ran;
        if (out->complete)
            return VfsResult::ok;
        if (!s_.Connected)
            return VfsResult::lost;
        if (ran && s_.SkipFile)
            return VfsResult::aborted;
        return transfer_result(VfsResult::refused, done.reply, "");
    }

    char why[REFUSAL_SIZE] = "";
    uint64_t want = !(entry->flags & ENTRY_LINK) && entry->size > rest.start ? entry->size - rest.start : 0;
    VfsResult r = ftp_transfer_verdict(s_, &done, sink, name, true, want, why, sizeof why);
    if (r == VfsResult::ok && sink->handle >= 0 &&
        !ftp_size_verdict(entry, sink->handle, sink, name, why, sizeof why)) {
        set_error("%s", why);
        r = VfsResult::refused;
    } else {
        transfer_result(r, done.reply, why);
    }
    out->complete = r == VfsResult::ok;
    out->data_ran = ran;
    return r;
}

VfsResult FtpVfs::put(const char* name, uint64_t offset, TransferBlock* source)
{
    begin();
    char line[COMMAND_BUFFER_SIZE];
    if (!command_line(line, sizeof line, "STOR ", name))
        return unsendable(name, true);
    if (!ftp_transfer_begin(s_))
        return VfsResult::lost;
    source->text_mode = s_.ServerType == TYPE_ASCII;
    TransferPlan plan{};
    RestStep rest{&s_, &plan, source, offset, 0, true, false};
    plan.receiver = false;
    plan.verb = "STOR ";
    plan.arg = name;
    plan.block = source;
    plan.monitor = true;
    plan.before_command = before_command;
    plan.context = &rest;
    TransferOutcome done = transfer_run(s_, &plan);
    char why[REFUSAL_SIZE] = "";
    VfsResult r = ftp_transfer_verdict(s_, &done, source, name, false, 0, why, sizeof why);
    return transfer_result(r, done.reply, why);
}

VfsResult FtpVfs::open_source(const char*, uint64_t, TransferBlock*)
{
    return VfsResult::refused;
}

VfsResult FtpVfs::open_sink(const char*, SinkMode, const FileEntry*, uint64_t*, TransferBlock*)
{
    return VfsResult::refused;
}

VfsResult FtpVfs::finish_block(TransferBlock*, const FileEntry*)
{
    return VfsResult::refused;
}

bool FtpVfs::text_wanted() const
{
    return s_.WantedType == TYPE_ASCII;
}

void FtpVfs::want_text(bool on)
{
    s_.WantedType = on ? TYPE_ASCII : TYPE_BINARY;
}

bool FtpVfs::text_in_use() const
{
    return s_.ServerType == TYPE_ASCII;
}

FtpVfs& panel_ftp()
{
    static FtpVfs vfs(panel_session());
    return vfs;
}
