// The transfer commands of the panels: the cursor entry or every marked
// entry, in either direction, with the transfer statistics the status
// screen shows (a batch that a lost connection cut is kept, to go on with
// after a new login); and the two views of a remote file (in memory for the
// internal viewer, through a private temporary file for the external one).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/fileops/batch.h"
#include "client/fileops/batch_figures.h"
#include "client/fileops/copy.h"
#include "client/fileops/file_ops.h"
#include "client/fileops/file_steps.h"
#include "client/fileops/transfer_stats.h"
#include "client/fileops/view_memory.h"
#include "client/base/ui_hooks.h"
#include "client/ui/ui.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/memory.h"
#include "client/vfs/vfs_panels.h"
#include "client/vfs/vfs_result.h"
#include "platform/terminal.h"

// Statistics for a batch of one.
static void begin_single(Vfs& s, const FileEntry* e)
{
    begin_file_figures(s, e);
    begin_batch_figures(s, 1, e->size);
    transfer_stats().LastRedraw = transfer_stats().BatchStart.load(); // the first figures half a second later
}

// One file of either kind; the caller's entry is copied first, since the
// transfer may end the session and release the list it lives in.
static int single(Vfs& from, Vfs& to, const FileEntry* cursor)
{
    if (!cursor)
        return -1;
    OwnedEntry own;
    own_entry(&own, cursor);
    Vfs& s = moving_side(from, to);
    show_control_window();
    begin_single(s, &own.entry);
    int rc = copy_file(from, to, &own.entry);
    count_file(rc);
    end_transfers(s, true);
    return rc;
}

int download_current()
{
    return single(panel_remote(), panel_local(), cursor_entry(panel_remote().shown()));
}

int upload_current()
{
    return single(panel_local(), panel_remote(), cursor_entry(panel_local().shown()));
}

struct BatchKind {
    Vfs* from;
    Vfs* to;
    bool download;
};

// What the last step added to the batch sums, so that a file that a lost
// connection cut can be counted afresh when the batch goes on with it.
struct StepCount {
    int rc;
    uint64_t done_bytes;
    uint64_t resumed_bytes;
};
static StepCount last_step{0, 0, 0};

static int batch_step(const FileEntry* e, void* context)
{
    const BatchKind* kind = (const BatchKind*)context;
    Vfs& s = moving_side(*kind->from, *kind->to);
    begin_file_figures(s, e);
    int rc = copy_file(*kind->from, *kind->to, e);
    count_file(rc);
    transfer_stats().LastRedraw = 0;
    redraw_screen(REFRESH_ALL);
    // Bytes there already (a continued file, either way) were not moved.
    uint64_t resumed = transfer_stats().ResumedBytes.load();
    uint64_t wanted = e->size > resumed ? e->size - resumed : 0;
    // A whole file counts as listed; a file that did not come whole counts
    // only what really moved.
    uint64_t moved = s.counters().BytesMoved;
    uint64_t done = rc == 0 || moved > wanted ? wanted : moved;
    transfer_stats().BatchDoneBytes += done;
    transfer_stats().BatchResumedBytes += resumed;
    last_step = StepCount{rc, done, resumed};
    return rc;
}

// The marked entries of the batch command last run, copied before it
// began: a lost connection releases the remote listing in the middle of
// the batch, and the batch goes on from these copies after a new login.
// next is the first entry not yet done whole; cut says that a lost
// connection ended the batch there.
struct BatchRest {
    OwnedEntry* entries = nullptr;
    int32_t count = 0;
    int32_t next = 0;
    BatchKind kind{nullptr, nullptr, false};
    bool cut = false;
    uint32_t cut_at = 0;
};
static BatchRest rest;

void forget_batch()
{
    if (rest.entries)
        DeAllocate(rest.entries);
    rest = BatchRest{};
}

bool batch_interrupted()
{
    return rest.cut;
}

static void keep_marked(const DirList* list, const BatchKind* kind)
{
    forget_batch();
    rest.kind = *kind;
    int32_t n = 0;
    for (int32_t i = 0; list && i < list->count; i++)
        n += (list->entries[i].flags & ENTRY_MARKED) != 0;
    if (n == 0)
        return;
    rest.entries = (OwnedEntry*)Allocate((std::size_t)n * sizeof(OwnedEntry));
    for (int32_t i = 0; i < list->count; i++)
        if (list->entries[i].flags & ENTRY_MARKED)
            own_entry(&rest.entries[rest.count++], &list->entries[i]);
}

// The batch ended by a lost connection after `tried` of its kept entries
// from `first` on: the entry under way is done again unless it came whole,
// and its figures are taken back until then.
static void note_cut(int32_t first, int tried)
{
    int32_t last = first + tried - 1;
    rest.next = last_step.rc == 0 ? last + 1 : last;
    if (last_step.rc != 0) {
        transfer_stats().FilesFailed--;
        transfer_stats().BatchDoneBytes -= last_step.done_bytes;
        transfer_stats().BatchResumedBytes -= last_step.resumed_bytes;
    }
    rest.cut = rest.next < rest.count;
    rest.cut_at = ms_count();
}

// The batch over the marked entries of list: skip with S, stop with Q (the
// entries after the stop stay marked), and at a lost connection.
static BatchResult batch(DirList* list, const BatchKind* kind)
{
    Vfs& s = moving_side(*kind->from, *kind->to);
    show_control_window();
    keep_marked(list, kind);
    uint32_t files = 0;
    uint64_t bytes = 0;
    for (int32_t i = 0; list && i < list->count; i++)
        if (list->entries[i].flags & ENTRY_MARKED) {
            files++;
            bytes += list->entries[i].size;
        }
    begin_batch_figures(s, files, bytes);
    copy_batch_begin();
    BatchResult r = batch_walk(s, list, BATCH_CLEAR_MARK | BATCH_OBEY_STOP, batch_step, (void*)kind);
    copy_batch_end();
    if (r.lost)
        note_cut(0, r.tried);
    else
        forget_batch();
    end_transfers(s, false);
    return r;
}

int download_marked()
{
    const BatchKind kind{&panel_remote(), &panel_local(), true};
    batch(panel_remote().shown(), &kind);
    return 0;
}

int upload_marked()
{
    const BatchKind kind{&panel_local(), &panel_remote(), false};
    BatchResult r = batch(panel_local().shown(), &kind);
    return r.done > 0 ? 0 : -1;
}

// Marks or unmarks the entry of that name in the listing the batch's files
// come from (after a new login the listing is another one): a file's mark
// goes once its step is over, and the files after a stop keep theirs.
static void set_mark(Vfs& from, const char* name, bool on)
{
    DirList* l = from.shown();
    for (int32_t i = 0; l && i < l->count; i++)
        if (std::strcmp(l->entries[i].name, name) == 0) {
            if (on)
                l->entries[i].flags |= ENTRY_MARKED;
            else
                l->entries[i].flags &= ~(uint32_t)ENTRY_MARKED;
        }
}

int continue_batch()
{
    if (!rest.cut)
        return -1;
    rest.cut = false;
    BatchKind kind = rest.kind;
    Vfs& s = moving_side(*kind.from, *kind.to);
    show_control_window();
    // The time between the cut and the new login is no transfer time.
    transfer_stats().BatchStart += ms_count() - rest.cut_at;
    transfer_stats().BatchStopped = false;
    s.counters().StopBatch = 0;
    int32_t first = rest.next;
    int done = 0, tried = 0;
    bool lost = false;
    // The rest of the batch asks afresh: an answer for all of it ended
    // with the cut.
    copy_batch_begin();
    for (int32_t i = first; i < rest.count; i++) {
        // The copy is stepped on by its own copy: the kept list outlives
        // anything a command releases.
        const FileEntry* e = &rest.entries[i].entry;
        int rc = batch_step(e, &kind);
        tried++;
        done += rc == 0;
        if (!s.connected()) {
            lost = true;
            break;
        }
        set_mark(*kind.from, e->name, false);
        if (s.counters().StopBatch) {
            for (int32_t j = i + 1; j < rest.count; j++)
                set_mark(*kind.from, rest.entries[j].entry.name, true);
            break;
        }
    }
    copy_batch_end();
    if (lost)
        note_cut(first, tried);
    else
        forget_batch();
    end_transfers(s, false);
    return kind.download || done > 0 ? 0 : -1;
}

static const char end_banner[] = "\r\n ============  FILSLUT  ============ \r\n";
// The end of a text whose transfer failed: what came is shown, marked.
static const char* const incomplete_banner = "\r\n ============  FILSLUT (ofullständig)  ============ \r\n"_cp;

// Set by view_sink when its buffer could not grow; read after the data
// thread has ended.
static bool view_memory_short = false;

// The data handler of the in-memory view: the memory sink, its buffer
// grown as the data arrive up to block->limit (what comes beyond is
// dropped, and the transfer goes on).  A buffer that cannot grow refuses
// the rest, which ends the transfer.
static int view_sink(TransferBlock* block, char* bytes, int length)
{
    if (length <= 0 || !block->buffer)
        return 0;
    if (int64_t grown = growing_sink_capacity(block, length)) {
        char* bigger = (char*)view_reallocate(block->buffer, (std::size_t)grown);
        if (!bigger) {
            view_memory_short = true;
            return 0;
        }
        block->buffer = bigger;
        block->capacity = grown;
    }
    if (memory_sink(block, bytes, length) < length)
        block->cut = 1;
    return length;
}

static void view_short_of_memory(const char* name)
{
    control_message("[-]Minnet räcker inte för att visa %s"_cp, name);
}

int view_remote_file()
{
    Vfs& s = panel_remote();
    const FileEntry* cursor = cursor_entry(s.shown());
    if (!cursor)
        return -1;
    OwnedEntry own;
    own_entry(&own, cursor);
    const FileEntry& entry = own.entry;
    char title[ENTRY_NAME_SIZE];
    std::snprintf(title, sizeof title, "%s", entry.name);
    // The listed size only asks; the memory follows what really arrives.
    if (entry.size > VIEW_LARGE_FILE &&
        !ui_message(MB_WARN | MB_YESNO,
                    " Filen '%s' är stor -- %llu bytes. \n Vill du fortfarande titta på den med den interna "
                    "filvisaren? "_cp,
                    title, (unsigned long long)entry.size))
        return -1;
    show_control_window();
    // The text is shown as it is stored: no line ends converted.
    bool saved_text = s.text_wanted();
    s.want_text(false);

    // Text beyond the listed size (plus some slack) is cut, as is text
    // beyond the fixed bound, whatever size the server claims.
    int64_t limit = entry.size > (uint64_t)(VIEW_MEMORY_LIMIT - 1024) ? VIEW_MEMORY_LIMIT
                                                                      : (int64_t)entry.size + 1024;
    debug_log("allocated %lld bytes for file\n", (long long)limit);
    int64_t first = limit < 65536 ? limit : 65536;
    TransferBlock block{};
    block.handler = view_sink;
    block.handle = -1;
    block.buffer = (char*)view_allocate((std::size_t)first);
    if (!block.buffer) {
        s.want_text(saved_text);
        view_short_of_memory(title);
        return -1;
    }
    view_memory_short = false;
    block.capacity = first;
    block.limit = limit;
    block.progress = 1;
    block.expected = entry.size;
    GetOutcome out;
    VfsResult got = s.get(&entry, 0, &block, &out);
    s.want_text(saved_text);
    if (!out.data_ran || view_memory_short) {
        view_release(block.buffer);
        if (view_memory_short)
            view_short_of_memory(title);
        return got == VfsResult::lost ? RESULT_NO_CONNECTION : -1;
    }
    // A failed or skipped transfer leaves part of the text: it is shown,
    // but said to be incomplete, so that it is never taken for the file.
    bool incomplete = got != VfsResult::ok;
    if (incomplete)
        control_message("[-]Överföringen av %s misslyckades; texten är ofullständig"_cp, title);
    const char* banner = incomplete ? incomplete_banner : end_banner;
    std::size_t banner_len = std::strlen(banner);
    // The end banner goes after the text in the same buffer, grown when
    // the text has left too little room: the text is never held twice.
    std::size_t text_len = (std::size_t)block.filled;
    char* text = block.buffer;
    if ((std::size_t)block.capacity < text_len + banner_len + 1) {
        text = (char*)view_reallocate(block.buffer, text_len + banner_len + 1);
        if (!text) {
            view_release(block.buffer);
            view_short_of_memory(title);
            return -1;
        }
    }
    std::memcpy(text + text_len, banner, banner_len + 1);
    ui_browse_text(text, (int64_t)(text_len + banner_len), title);
    view_release(text);
    ScreenMode = SCREEN_REMOTE;
    redraw_screen(REFRESH_ALL);
    return 0;
}

int view_remote_external()
{
    Vfs& s = panel_remote();
    const FileEntry* cursor = cursor_entry(s.shown());
    if (!cursor)
        return 0;
    OwnedEntry own;
    own_entry(&own, cursor);
    const FileEntry& entry = own.entry;
    char remote_path[DIR_PATH_SIZE];
    remote_folder(s, remote_path, sizeof remote_path);
    bool saved_text = s.text_wanted();
    // A private temporary file: nothing in the user's own folder is written,
    // replaced or removed by a view.
    const char* dir = std::getenv("TMPDIR");
    char path[4096];
    std::snprintf(path, sizeof path, "%s/qarv-view-XXXXXX", dir && dir[0] ? dir : "/tmp");
    int fd = mkstemp(path);
    if (fd < 0) {
        control_message("[-]Kan inte skapa en tillfällig fil: %s"_cp, std::strerror(errno));
        return 0;
    }
    // A SIGTERM or SIGHUP while the file arrives or the viewer runs ends
    // qarv at once; the remote text must not stay behind in the temporary
    // folder.
    term_remove_at_end(path);
    ui_transfer_screen();
    s.want_text(true);
    begin_single(s, &entry);
    TransferBlock block{};
    block.handler = file_sink;
    block.handle = fd;
    block.expected = entry.size;
    GetOutcome out;
    int rc = s.get(&entry, 0, &block, &out) == VfsResult::ok ? 0 : -1;
    if (rc == 0)
        log_file_transfer(s, '-', &entry, remote_path);
    close(fd);
    if (rc == 0)
        RunExternalViewer(path);
    redraw_screen(REFRESH_ALL);
    unlink(path);
    term_remove_at_end(nullptr);
    s.want_text(saved_text);
    return 0;
}
