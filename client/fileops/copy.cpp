// Copying one entry between two back ends (see copy.h).
//
// A download into the plain-file side: the local name (never outside the
// current folder), the questions when a file of that name exists (continue
// from its end, overwrite, rename it away; a link is only replaced, never
// written through), the data through the other side's get (which holds a
// binary download to the listed size, or the server's exact size where it
// was asked), the remote date and time on the local copy (to the second
// where the server says it), and the transfer log.  An upload from the
// plain-file side: the same questions when the server lists a file of
// that name (continue with the server's exact size as the offset,
// overwrite, rename the server's file away), the file read as a source and
// stored through the other side's put.
//
// Before a file is continued, the last bytes of the part there are
// compared with the source's bytes at the same place; a part that is not
// the source's beginning is never continued.  In a batch the question
// offers answers for all its remaining existing files, which the batch
// keeps until it ends.
//
// A copy is a success only when it really is one: the data arrived to
// their end, every byte was written, the server confirmed it, and a binary
// download came out as long as the listing said.  Anything else keeps the
// partial file, says why in a "[-]" comment and writes no log line.
#include "client/fileops/copy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "client/base/control_store.h"
#include "client/fileops/file_steps.h"
#include "client/fileops/transfer_stats.h"
#include "client/base/ui_hooks.h"
#include "client/ui/dialogs.h"
#include "client/vfs/typed_name.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "settings/settings.h"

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

// What becomes of a copy whose name exists on the target side.
enum Answer {
    ANSWER_SKIP,       // Esc, or the copy cannot go on: nothing is copied
    ANSWER_NEW,        // nothing of that name there: a new file
    ANSWER_CONTINUE,   // the copy goes on from the end of the file there
    ANSWER_OVERWRITE,  // the file there is written anew (a link replaced)
    ANSWER_RENAME,     // the file there is renamed away first
    ANSWER_WHOLE,      // the file there is as large as the source: nothing to move
};

// The answer a batch keeps for its remaining existing files.
enum Remembered { REMEMBER_NONE, REMEMBER_CONTINUE, REMEMBER_OVERWRITE, REMEMBER_SKIP };

// Batches nest (a tree inside a batch of marked entries): the answer is
// kept until the outermost one ends.  Main thread.
static int batch_depth = 0;
static Remembered remembered = REMEMBER_NONE;

void copy_batch_begin()
{
    if (batch_depth++ == 0)
        remembered = REMEMBER_NONE;
}

void copy_batch_end()
{
    if (batch_depth > 0 && --batch_depth == 0)
        remembered = REMEMBER_NONE;
}

// An existing file on the target side and the file that is to replace it.
struct Existing {
    bool download;    // the file there is the local one (a download), else the server's
    const char* name;
    uint64_t there;   // its size
    uint64_t coming;  // the size of the file being copied
    bool differ;      // its last bytes are not the source's bytes at the same place
};

enum { SIZE_SMALLER, SIZE_SAME, SIZE_LARGER, TAILS_DIFFER };

// The questions, with the name, the size there and the size coming.
static const char* const questions[2][4] = {
    {
        "\n Filen '%s' finns redan! \n Den är MINDRE än värddatorns fil. \n (Befintlig fil: %llu bytes, "
        "värddatorns fil: %llu bytes) \n Välj \"Fortsätt\" för att återuppta överföringen \n Esc - avbryter "
        "överföringen \n"_cp,
        "\n Filen '%s' finns redan!\n Den har samma storlek som värddatorns fil. \n (Befintliga fil: %llu bytes, "
        "värddatorns fil: %llu bytes) \n Esc - avbryt överföring \n"_cp,
        "\n Filen '%s' finns redan!\n Den är STÖRRE än värddatorns fil. \n (Befintliga fil: %llu bytes, "
        "värddatorns fil: %llu bytes) \n Esc - avbryt överföring \n"_cp,
        "\n Filen '%s' finns redan, men filerna skiljer sig åt! \n Slutet av den befintliga filen är inte "
        "lika med \n värddatorns fil på samma plats, så överföringen kan inte \n fortsätta där den slutade. "
        "\n (Befintlig fil: %llu bytes, värddatorns fil: %llu bytes) \n Esc - avbryt överföring \n"_cp,
    },
    {
        "\n Filen '%s' finns redan på värddatorn! \n Den är MINDRE än den lokala filen. \n (Värddatorns fil: "
        "%llu bytes, lokal fil: %llu bytes) \n Välj \"Fortsätt\" för att återuppta överföringen \n Esc - "
        "avbryter överföringen \n"_cp,
        "\n Filen '%s' finns redan på värddatorn!\n Den har samma storlek som den lokala filen. \n "
        "(Värddatorns fil: %llu bytes, lokal fil: %llu bytes) \n Esc - avbryt överföring \n"_cp,
        "\n Filen '%s' finns redan på värddatorn!\n Den är STÖRRE än den lokala filen. \n (Värddatorns fil: "
        "%llu bytes, lokal fil: %llu bytes) \n Esc - avbryt överföring \n"_cp,
        "\n Filen '%s' finns redan på värddatorn, men filerna skiljer sig åt! \n Slutet av värddatorns fil "
        "är inte lika med den lokala filen \n på samma plats, så överföringen kan inte fortsätta där den \n "
        "slutade. \n (Värddatorns fil: %llu bytes, lokal fil: %llu bytes) \n Esc - avbryt överföring \n"_cp,
    },
};

// The answers of a single file, which name the file there.
struct AnswerWords {
    const char* replace;    // beside "Fortsätt"
    const char* overwrite;  // alone
    const char* rename;
    const char* new_name;   // the prompt for the name it is renamed to
};
static const AnswerWords answer_words[2] = {
    {" Ersätt befintlig fil "_cp, " Skriv över befintlig fil "_cp, " Byt namn på befintlig fil "_cp,
     " Var god byt namn på befintlig fil : "_cp},
    {" Ersätt filen på värddatorn "_cp, " Skriv över filen på värddatorn "_cp,
     " Byt namn på filen på värddatorn "_cp, " Var god byt namn på filen på värddatorn : "_cp},
};

// The answers a question offers, in the order shown: each with what it
// does to this file and what the batch keeps of it.
struct Offers {
    char text[256];
    Answer answer[8];
    Remembered keep[8];
    int count;
};

static void offer(Offers* o, const char* text, Answer answer, Remembered keep = REMEMBER_NONE)
{
    std::size_t used = std::strlen(o->text);
    std::snprintf(o->text + used, sizeof o->text - used, "%s%s", o->count ? "\n" : "", text);
    o->answer[o->count] = answer;
    o->keep[o->count] = keep;
    o->count++;
}

// Asks what to do with the existing file e.  In a batch of more than one
// file the answers for its remaining existing files join the file's own,
// in words short enough for one row of the box; files that differ get
// only the file's own.  What the answer does to this file.
static Answer ask_existing(const Existing& e)
{
    int kind = e.differ                ? TAILS_DIFFER
               : e.there < e.coming    ? SIZE_SMALLER
               : e.there == e.coming   ? SIZE_SAME
                                       : SIZE_LARGER;
    bool smaller = kind == SIZE_SMALLER;
    bool many = kind != TAILS_DIFFER && batch_depth > 0 && transfer_stats().FilesTotal != 1;
    const AnswerWords& w = answer_words[e.download ? 0 : 1];
    Offers o{};
    if (smaller)
        offer(&o, many ? "Fortsätt"_cp : " Fortsätt "_cp, ANSWER_CONTINUE);
    if (many)
        offer(&o, smaller ? "Ersätt"_cp : "Skriv över"_cp, ANSWER_OVERWRITE);
    else
        offer(&o, smaller ? w.replace : w.overwrite, ANSWER_OVERWRITE);
    offer(&o, many ? "Byt namn" : w.rename, ANSWER_RENAME);
    if (many) {
        // A file as large as the source is whole already: nothing to continue.
        if (kind != SIZE_LARGER)
            offer(&o, "Fortsätt för alla"_cp, smaller ? ANSWER_CONTINUE : ANSWER_WHOLE, REMEMBER_CONTINUE);
        offer(&o, "Ersätt alla"_cp, ANSWER_OVERWRITE, REMEMBER_OVERWRITE);
        offer(&o, "Hoppa över alla"_cp, ANSWER_SKIP, REMEMBER_SKIP);
    }
    Bell(BELL_ALERT);
    int choice = ui_choose(1, o.text, questions[e.download ? 0 : 1][kind], e.name, (unsigned long long)e.there,
                           (unsigned long long)e.coming);
    if (choice < 1 || choice > o.count)
        return ANSWER_SKIP;
    if (o.keep[choice - 1] != REMEMBER_NONE)
        remembered = o.keep[choice - 1];
    return o.answer[choice - 1];
}

// The most of the two ends compared before a copy is continued.
enum { TAIL_BYTES = 64 * 1024 };

// Compares the last bytes of the file there (there bytes long, on to)
// with the source's bytes at the same place (on from): 1 when they
// differ, 0 when they are alike or cannot be compared (said in a
// comment), -1 when the copy cannot go on (the connection lost, or stopped).
static int tails_differ(Vfs& from, const char* from_name, Vfs& to, const char* to_name, uint64_t there)
{
    std::size_t n = there < TAIL_BYTES ? (std::size_t)there : (std::size_t)TAIL_BYTES;
    if (n == 0)
        return 0;
    std::unique_ptr<char[]> source(new char[n]), target(new char[n]);
    std::size_t from_got = 0, to_got = 0;
    VfsResult r = from.read_range(from_name, there - n, source.get(), n, &from_got);
    if (r == VfsResult::ok)
        r = to.read_range(to_name, there - n, target.get(), n, &to_got);
    if (r == VfsResult::lost || r == VfsResult::aborted)
        return -1;
    if (r != VfsResult::ok) {
        control_message("[-]Slutet av %s kunde inte jämföras före fortsättningen"_cp, to_name);
        return 0;
    }
    return from_got != to_got || std::memcmp(source.get(), target.get(), n) != 0 ? 1 : 0;
}

// The answer for the existing file e: the batch's, or the user's.  Where
// the copy could go on from the end of the file there, the ends of the two
// are compared first (verify-resume, binary transfers), and a file that
// differs is never continued.  from may be nullptr: nothing to compare with.
static Answer decide(Vfs* from, const char* from_name, Vfs& to, const char* to_name, Existing* e)
{
    if (remembered == REMEMBER_SKIP) {
        control_message("[-]%s finns redan; hoppas över"_cp, e->name);
        return ANSWER_SKIP;
    }
    if (remembered == REMEMBER_OVERWRITE)
        return ANSWER_OVERWRITE;
    if (remembered == REMEMBER_CONTINUE && e->there == e->coming)
        return ANSWER_WHOLE;
    if (from && e->there < e->coming && settings.verify_resume && !moving_side(*from, to).text_wanted()) {
        int d = tails_differ(*from, from_name, to, to_name, e->there);
        if (d < 0)
            return ANSWER_SKIP;
        e->differ = d == 1;
    }
    if (remembered == REMEMBER_CONTINUE && e->there < e->coming && !e->differ)
        return ANSWER_CONTINUE;
    return ask_existing(*e);
}

// Moves the existing file out of the way under a name the user gives (the
// field shows the name as the panels do); an existing file of the new name
// is never replaced.  True when it moved.
static bool rename_existing(Vfs& side, const char* name, const char* prompt)
{
    char answer[512];
    cp850::display_copy(name, std::strlen(name), answer, sizeof answer);
    if (ui_ask(answer, sizeof answer, 0, "%s", prompt) == FIELD_ESC)
        return false;
    char to[typed_name_room(sizeof answer)];
    VfsStat taken;
    if (answer[0] == 0 || !answered_name(side, answer, name, to, sizeof to) ||
        (side.stat(to, &taken) == VfsResult::ok && taken.exists) || side.rename(name, to) != VfsResult::ok) {
        control_message("[-]Kan inte byta namn på %s till %s"_cp, name, answer);
        return false;
    }
    return true;
}

// A file as large as the source under "continue for all": nothing moves,
// and its bytes count as there already.
static void whole_already(const char* name, uint64_t size)
{
    control_message("[-]%s finns redan hel; hoppas över"_cp, name);
    ui_transfer_resumed(size);
}

// How the sink for name is to be opened: asks when the name exists.  from
// and entry (the remote file, whose size may be made exact) may be
// nullptr; then remote_size is all that is known of it.
static Answer choose_sink(Vfs* from, FileEntry* entry, Vfs& to, const char* name, uint64_t remote_size,
                          SinkMode* mode)
{
    VfsStat st;
    *mode = SinkMode::create;
    if (to.stat(name, &st) != VfsResult::ok || !st.exists)
        return ANSWER_NEW;
    if (st.link) {
        // The name leads to another file: replace the link itself by a new
        // file, or skip the download.
        if (remembered == REMEMBER_SKIP) {
            control_message("[-]%s finns redan; hoppas över"_cp, name);
            return ANSWER_SKIP;
        }
        Bell(BELL_ALERT);
        int answer = ui_choose(1, " Ersätt länken med en ny fil \n Hoppa över filen "_cp,
                               "\n '%s' är en länk till en annan fil! \n qarv skriver inte genom länken. \n Välj "
                               "\"Ersätt\" för att ta bort länken och skapa en ny fil \n Esc - avbryt överföring \n"_cp,
                               name);
        *mode = SinkMode::replace_link;
        return answer == 1 ? ANSWER_OVERWRITE : ANSWER_SKIP;
    }
    // Anything but a regular file is refused when it is opened.
    *mode = SinkMode::overwrite;
    if (!st.regular)
        return ANSWER_OVERWRITE;
    Existing e{true, name, st.size, remote_size, false};
    if (from && entry) {
        // The server's own size decides, and the download is held to it.
        VfsStat exact;
        if (from->stat_exact(entry->name, VFS_EXACT_SIZE, &exact) == VfsResult::lost)
            return ANSWER_SKIP;
        if (exact.exists && exact.regular)
            e.coming = entry->size = exact.size;
    }
    Answer a = decide(from, entry ? entry->name : name, to, name, &e);
    switch (a) {
    case ANSWER_WHOLE:
        whole_already(name, e.there);
        break;
    case ANSWER_CONTINUE:
        *mode = SinkMode::resume;
        break;
    case ANSWER_RENAME:
        *mode = SinkMode::create;
        if (!rename_existing(to, name, answer_words[0].new_name))
            return ANSWER_SKIP;
        break;
    default:
        break;
    }
    return a;
}

// open_copy_target with the remote side known: 0 with block open, 1 when
// the local file is whole already, -1 when declined or not opened.
static int open_target(Vfs* from, FileEntry* entry, Vfs& to, const char* name, uint64_t remote_size,
                       uint64_t* offset, TransferBlock* block)
{
    *offset = 0;
    // The time a question about an existing file stays open (and the look
    // at the two ends before it) is not transfer time: the batch's clock
    // start moves on by it, which keeps it out of "Tid använd" and the
    // speed.
    uint32_t asked = ms_count();
    SinkMode mode;
    Answer a = choose_sink(from, entry, to, name, remote_size, &mode);
    transfer_stats().BatchStart += ms_count() - asked;
    if (a == ANSWER_WHOLE)
        return 1;
    if (a == ANSWER_SKIP || to.open_sink(name, mode, entry, offset, block) != VfsResult::ok) {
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


int open_copy_target(Vfs& to, const char* name, uint64_t remote_size, const FileEntry* entry, uint64_t* offset,
                     TransferBlock* block)
{
    OwnedEntry own;
    if (entry)
        own_entry(&own, entry);
    return open_target(nullptr, entry ? &own.entry : nullptr, to, name, remote_size, offset, block) == 0 ? 0 : -1;
}

// 0 when the file arrived whole, 1 when it was whole already, -1 otherwise.
static int copy_down(Vfs& from, Vfs& to, FileEntry& entry)
{
    const char* name = checked_local_name(entry.name);
    if (!name)
        return -1;
    TransferBlock block{};
    uint64_t offset = 0;
    if (int opened = open_target(&from, &entry, to, name, entry.size, &offset, &block); opened != 0)
        return opened;
    // The other side counts the bytes kept as resumed once it knows that
    // the data go on after them.
    GetOutcome out;
    int rc = from.get(&entry, offset, &block, &out) == VfsResult::ok ? 0 : -1;
    // The file's time to the second where the other side can say it: a
    // listing gives minutes, in a time zone of its own, and guesses the
    // year of a recent file.
    VfsStat exact;
    if (rc == 0 && from.stat_exact(entry.name, VFS_EXACT_TIME, &exact) == VfsResult::ok && exact.mtime)
        block.mtime = exact.mtime;
    disk_full = block.write_error && (block.io_errno == ENOSPC || block.io_errno == EDQUOT);
    if (to.finish_block(&block, &entry) != VfsResult::ok && rc == 0) {
        control_message("[-]Kunde inte skriva %s: %s"_cp, name, to.last_error());
        rc = -1;
    }
    return rc;
}

// Where an upload begins on the server (*offset), asking when the server
// lists a file of that name.
static Answer choose_upload(Vfs& from, Vfs& to, const FileEntry& entry, uint64_t* offset)
{
    *offset = 0;
    VfsStat st;
    if (to.stat(entry.name, &st) != VfsResult::ok || !st.exists || !st.regular)
        return ANSWER_NEW;
    // A continued upload begins at the server's own size, which the
    // listing may not give exactly.
    if (to.stat_exact(entry.name, VFS_EXACT_SIZE, &st) == VfsResult::lost)
        return ANSWER_SKIP;
    VfsStat mine;
    uint64_t size = from.stat(entry.name, &mine) == VfsResult::ok && mine.exists ? mine.size : entry.size;
    Existing e{false, entry.name, st.size, size, false};
    Answer a = decide(&from, entry.name, to, entry.name, &e);
    if (a == ANSWER_CONTINUE)
        *offset = e.there;
    if (a == ANSWER_WHOLE)
        whole_already(entry.name, size);
    if (a == ANSWER_RENAME && !rename_existing(to, entry.name, answer_words[1].new_name))
        return ANSWER_SKIP;
    return a;
}

// 0 when the file arrived whole, 1 when it was whole already, -1 otherwise.
static int copy_up(Vfs& from, Vfs& to, const FileEntry& entry)
{
    uint64_t offset = 0;
    uint32_t asked = ms_count();
    Answer a = choose_upload(from, to, entry, &offset);
    transfer_stats().BatchStart += ms_count() - asked;
    if (a == ANSWER_SKIP)
        return -1;
    if (a == ANSWER_WHOLE)
        return 1;
    TransferBlock block{};
    if (from.open_source(entry.name, offset, &block) != VfsResult::ok)
        return -1;
    int rc = to.put(entry.name, offset, &block) == VfsResult::ok ? 0 : -1;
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
    return rc > 0 ? 0 : rc;
}
