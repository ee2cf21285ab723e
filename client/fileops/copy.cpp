// Copying one entry between two back ends (see copy.h).
//
// A download into the plain-file side: the local name (never outside the
// current folder), the questions when a file of that name exists (continue
// from its end, overwrite, rename it away; a link is only replaced, never
// written through), the data through the other side's get (which holds a
// binary download to the listed size), the remote date and time on the
// local copy, and the transfer log.  An
// upload from the plain-file side: the file read as a source and stored
// through the other side's put.
//
// A copy is a success only when it really is one: the data arrived to
// their end, every byte was written, the server confirmed it, and a binary
// download came out as long as the listing said.  Anything else keeps the
// partial file, says why in a "[-]" comment and writes no log line.
#include "client/fileops/copy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "client/base/control_store.h"
#include "client/fileops/file_steps.h"
#include "client/fileops/transfer_stats.h"
#include "client/base/ui_hooks.h"
#include "client/ui/dialogs.h"
#include "client/vfs/typed_name.h"
#include "platform/clock.h"
#include "platform/cp850.h"

const char* local_name_of(const char* remote)
{
    const char* base = remote;
    for (const char* p = remote; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':')
            base = p + 1;
    return base;
}

Vfs& moving_side(Vfs& from, Vfs& to)
{
    return from.can(VFS_FILE_SIDE) ? to : from;
}

// The local name for a remote entry, or nullptr (with its comment) when the
// name leaves nothing that may be written.
static const char* checked_local_name(const char* remote)
{
    const char* name = local_name_of(remote);
    if (name[0] == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        control_message("[-]Filnamnet '%s' kan inte sparas lokalt"_cp, remote);
        return nullptr;
    }
    return name;
}

enum { CHOICE_CONTINUE = 1, CHOICE_OVERWRITE = 2, CHOICE_RENAME = 3 };

// Asks what to do with an existing local file of local_size bytes against
// the remote size.  The choice, or 0 for Esc.
static int ask_existing(const char* name, uint64_t local_size, uint64_t remote_size)
{
    unsigned long long l = local_size, r = remote_size;
    if (remote_size > local_size) {
        return ui_choose(1, " Fortsätt \n Ersätt befintlig fil \n Byt namn på befintlig fil "_cp,
                         "\n Filen '%s' finns redan! \n Den är MINDRE än värddatorns fil. \n (Befintlig fil: %llu "
                         "bytes, värddatorns fil: %llu bytes) \n Välj \"Fortsätt\" för att återuppta överföringen \n "
                         "Esc - avbryter överföringen \n"_cp,
                         name, l, r);
    }
    const char* question =
        remote_size == local_size
            ? "\n Filen '%s' finns redan!\n Den har samma storlek som värddatorns fil. \n (Befintliga fil: %llu bytes, "
              "värddatorns fil: %llu bytes) \n Esc - avbryt överföring \n"_cp
            : "\n Filen '%s' finns redan!\n Den är STÖRRE än värddatorns fil. \n (Befintliga fil: %llu bytes, "
              "värddatorns fil: %llu bytes) \n Esc - avbryt överföring \n"_cp;
    int answer = ui_choose(1, " Skriv över befintlig fil \n Byt namn på befintlig fil "_cp, question, name, l, r);
    return answer == 0 ? 0 : answer + 1; // 1 overwrite, 2 rename
}

// Moves the existing file out of the way under a name the user gives (the
// field shows the name as the panels do); an existing file of the new name
// is never replaced.  True when it moved.
static bool rename_existing(Vfs& side, const char* name)
{
    char answer[512];
    cp850::display_copy(name, std::strlen(name), answer, sizeof answer);
    if (ui_ask(answer, sizeof answer, 0, "%s", " Var god byt namn på befintlig fil : "_cp) == FIELD_ESC)
        return false;
    char to[typed_name_room(sizeof answer)];
    if (answer[0] == 0 || !answered_name(side, answer, name, to, sizeof to) ||
        side.rename(name, to) != VfsResult::ok) {
        control_message("[-]Kan inte byta namn på %s till %s"_cp, name, answer);
        return false;
    }
    return true;
}

// How the sink for name is to be opened: asks when the name exists.  False
// when the download is declined.
static bool choose_sink(Vfs& to, const char* name, uint64_t remote_size, SinkMode* mode)
{
    VfsStat st;
    *mode = SinkMode::create;
    if (to.stat(name, &st) != VfsResult::ok || !st.exists)
        return true;
    Bell(BELL_ALERT);
    if (st.link) {
        // The name leads to another file: replace the link itself by a new
        // file, or skip the download.
        int answer = ui_choose(1, " Ersätt länken med en ny fil \n Hoppa över filen "_cp,
                               "\n '%s' är en länk till en annan fil! \n qarv skriver inte genom länken. \n Välj "
                               "\"Ersätt\" för att ta bort länken och skapa en ny fil \n Esc - avbryt överföring \n"_cp,
                               name);
        *mode = SinkMode::replace_link;
        return answer == 1;
    }
    // Anything but a regular file is refused when it is opened.
    *mode = SinkMode::overwrite;
    if (!st.regular)
        return true;
    switch (ask_existing(name, st.size, remote_size)) {
    case CHOICE_CONTINUE:
        *mode = SinkMode::resume;
        return true;
    case CHOICE_OVERWRITE:
        return true;
    case CHOICE_RENAME:
        *mode = SinkMode::create;
        return rename_existing(to, name);
    default:
        return false;
    }
}

int open_copy_target(Vfs& to, const char* name, uint64_t remote_size, const FileEntry* entry, uint64_t* offset,
                     TransferBlock* block)
{
    *offset = 0;
    // The time a question about an existing file stays open is not
    // transfer time: the batch's clock start moves on by it, which keeps
    // it out of "Tid använd" and the speed.
    uint32_t asked = ms_count();
    SinkMode mode;
    bool go = choose_sink(to, name, remote_size, &mode);
    transfer_stats().BatchStart += ms_count() - asked;
    if (!go || to.open_sink(name, mode, entry, offset, block) != VfsResult::ok) {
        *offset = 0;
        return -1;
    }
    return 0;
}

// Set by copy_down when the local write failed for want of room.
static bool disk_full = false;

bool copy_disk_full()
{
    return disk_full;
}

static int copy_down(Vfs& from, Vfs& to, const FileEntry& entry)
{
    const char* name = checked_local_name(entry.name);
    if (!name)
        return -1;
    TransferBlock block{};
    uint64_t offset = 0;
    if (open_copy_target(to, name, entry.size, &entry, &offset, &block) != 0)
        return -1;
    // The other side counts the bytes kept as resumed once it knows that
    // the data go on after them.
    GetOutcome out;
    int rc = from.get(&entry, offset, &block, &out) == VfsResult::ok ? 0 : -1;
    disk_full = block.write_error && (block.io_errno == ENOSPC || block.io_errno == EDQUOT);
    if (to.finish_block(&block, &entry) != VfsResult::ok && rc == 0) {
        control_message("[-]Kunde inte skriva %s: %s"_cp, name, to.last_error());
        rc = -1;
    }
    return rc;
}

static int copy_up(Vfs& from, Vfs& to, const FileEntry& entry)
{
    TransferBlock block{};
    if (from.open_source(entry.name, 0, &block) != VfsResult::ok)
        return -1;
    int rc = to.put(entry.name, 0, &block) == VfsResult::ok ? 0 : -1;
    from.finish_block(&block, nullptr);
    return rc;
}

int copy_file(Vfs& from, Vfs& to, const FileEntry* e)
{
    // The entry and the remote folder are copied first: a lost connection
    // releases the listing they come from while the copy still needs them.
    OwnedEntry own;
    own_entry(&own, e);
    disk_full = false;
    Vfs& remote = moving_side(from, to);
    char remote_path[DIR_PATH_SIZE];
    remote_folder(remote, remote_path, sizeof remote_path);
    transfer_stats().Mover = &remote;
    bool download = to.can(VFS_FILE_SIDE);
    int rc = download ? copy_down(from, to, own.entry) : copy_up(from, to, own.entry);
    if (rc == 0)
        log_file_transfer(remote, download ? '-' : '+', &own.entry, remote_path);
    return rc;
}
