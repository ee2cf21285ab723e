// SFTP downloads and uploads (see sftp_vfs.h): many READ or WRITE requests
// in flight at once, their replies taken as they come, the data handed to
// the sink in file order straight from the input (a reply that comes
// early waits in a buffer of its own), the keys and the screen served
// between the polls, and the verdict with its comment.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <sys/stat.h>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/ui_hooks.h"
#include "client/sftp/sftp_vfs.h"
#include "client/sftp/sftp_watch.h"
#include "platform/clock.h"
#include "platform/cp850.h"

namespace {

enum : uint32_t {
    READ_CHUNK = 128 * 1024,    // bytes one READ asks for
    READ_DEPTH = 32,           // READs in flight
    READ_BATCH = 8,            // READs sent together
    WRITE_CHUNK = 64 * 1024,   // bytes one WRITE carries
    WRITE_DEPTH = 64,          // WRITEs in flight
    POLL_MS = 100,
};

// The name a download is stored under, which its comments use: the part
// after the last '/'.
const char* shown_name(const char* remote)
{
    const char* base = remote;
    for (const char* p = remote; *p; p++)
        if (*p == '/')
            base = p + 1;
    return base[0] ? base : remote;
}

struct ReadRequest {
    uint32_t id;
    uint64_t offset;
    uint32_t length;
    bool done = false;                 // its reply came
    bool eof = false;                  // the reply said the file ends before offset
    WireBytes early;  // data of a reply that came before the ones in front of it
};

void put_u32_at(WireBytes& v, std::size_t at, uint32_t x)
{
    v[at] = (unsigned char)(x >> 24);
    v[at + 1] = (unsigned char)(x >> 16);
    v[at + 2] = (unsigned char)(x >> 8);
    v[at + 3] = (unsigned char)x;
}

} // namespace

VfsResult SftpVfs::download(const FileEntry* entry, uint64_t offset, TransferBlock* sink, GetOutcome* out)
{
    // The view in memory asks for progress boxes: it gets no status screen,
    // no keys and no verdict comment (the caller says what it came to).
    bool view = sink->progress != 0;
    const char* name = shown_name(entry->name);
    char path[DIR_PATH_SIZE * 2];
    if (std::strpbrk(entry->name, "\r\n") || !path_of(entry->name, path, sizeof path)) {
        set_error("Filnamnet '%s' kan inte skickas till värddatorn"_cp, name);
        return VfsResult::refused;
    }
    counters_.StopBatch = 0;
    counters_.SkipFile = 0;
    counters_.BytesMoved = 0;
    counters_.TransferStart = 0;
    sink->text_mode = 0;
    sink->expected = entry->size;
    if (offset)
        control_message("(-)get %s från byte %llu"_cp, path, (unsigned long long)offset);
    else
        control_message("(-)get %s", path);
    WireBytes handle;
    VfsResult r = open_handle(path, FXF_READ, &handle);
    if (r != VfsResult::ok) {
        if (r == VfsResult::refused) {
            char why[SFTP_ERROR_SIZE];
            std::snprintf(why, sizeof why, "%s", error_);
            set_error("Värddatorn vägrar skicka %s: %s"_cp, name, why);
            if (!view)
                control_message("[-]%s", error_);
        }
        return r;
    }
    if (sink->handle >= 0)
        lseek(sink->handle, (off_t)offset, SEEK_SET);
    out->offset = offset;
    if (!view) {
        ui_transfer_screen();
        if (offset)
            ui_transfer_resumed(offset);
    }
    SftpWatch watch;
    sftp_watch_start(watch, link_, counters_, !view, sink);
    link_.transfer = view ? nullptr : &counters_;
    uint32_t started = ms_count();
    counters_.TransferStart = started;

    std::deque<ReadRequest> queue;
    uint64_t next = offset;
    bool eof = false, failed = false, write_failed = false, complete = false;
    uint64_t eof_at = UINT64_MAX; // the lowest offset a reply said the file ends before
    uint64_t delivered = 0;
    // Sends a READ for [at, at + length) and files it at the queue's front
    // or back.
    auto request = [&](uint64_t at, uint32_t length, bool front) {
        uint32_t id = next_id();
        WireBytes& o = link_.out;
        std::size_t start = wire_begin(o, FXP_READ, id);
        wire_string(o, handle.data(), handle.size());
        wire_u64(o, at);
        wire_u32(o, length);
        wire_end(o, start);
        ReadRequest q{id, at, length, false, false, {}};
        if (front)
            queue.push_front(std::move(q));
        else
            queue.push_back(std::move(q));
    };
    // Hands bytes at the front to the sink; a short reply leaves a request
    // for the rest at the front.
    auto deliver = [&](const unsigned char* bytes, uint32_t n) {
        ReadRequest front = std::move(queue.front());
        queue.pop_front();
        if (n > 0 && !write_failed) {
            if (sink->handler(sink, (char*)bytes, (int)n) < 0)
                write_failed = true;
            delivered += n;
            counters_.BytesMoved += n;
        }
        if (n < front.length && front.offset + n < eof_at && !write_failed)
            request(front.offset + n, front.length - n, true);
    };

    while (!complete && !failed && !write_failed && !counters_.SkipFile) {
        // READs go out in batches, several to a channel packet and a send.
        if (queue.size() + READ_BATCH <= READ_DEPTH)
            while (!eof && queue.size() < READ_DEPTH) {
                request(next, READ_CHUNK, false);
                next += READ_CHUNK;
            }
        // Every whole reply in the input.
        for (;;) {
            SftpPacket p;
            std::size_t used = 0;
            int w = wire_packet(link_.in.data() + link_.in_start, link_in_pending(link_), &p, &used);
            if (w < 0) {
                control_message("[-]Värddatorn skickar oläsliga SFTP-paket"_cp);
                link_.transfer = nullptr;
                out->data_ran = true;
                return lost();
            }
            if (w == 0)
                break;
            std::size_t at = 0;
            while (at < queue.size() && queue[at].id != p.id)
                at++;
            if (at < queue.size()) {
                WireReader rd(p.body, p.body_len);
                if (p.type == FXP_DATA) {
                    const unsigned char* data;
                    uint32_t n;
                    if (!rd.string(&data, &n) || n > queue[at].length) {
                        set_error("Oväntat svar från värddatorn"_cp);
                        failed = true;
                    } else if (at == 0) {
                        deliver(data, n);
                    } else {
                        queue[at].early.assign(data, data + n);
                        queue[at].done = true;
                    }
                } else if (p.type == FXP_STATUS) {
                    reply_.assign(p.body, p.body + p.body_len);
                    if (status_result() == VfsResult::ok || status_code_ != FX_EOF) {
                        failed = true;
                    } else {
                        eof = true;
                        if (queue[at].offset < eof_at)
                            eof_at = queue[at].offset;
                        queue[at].done = true;
                        queue[at].eof = true;
                    }
                } else {
                    set_error("Oväntat svar från värddatorn"_cp);
                    failed = true;
                }
            }
            link_take(link_, used);
            // Replies that came early, once those before them are in.
            while (!queue.empty() && queue.front().done && !failed) {
                if (queue.front().eof) {
                    complete = true;
                    break;
                }
                WireBytes early = std::move(queue.front().early);
                deliver(early.data(), (uint32_t)early.size());
            }
            if (complete || failed || write_failed)
                break;
        }
        if (complete || failed || write_failed)
            break;
        sftp_watch_tick(watch);
        if (counters_.SkipFile)
            break;
        if (!link_pump(link_, POLL_MS)) {
            sftp_watch_stop(watch);
            link_.transfer = nullptr;
            out->data_ran = true;
            if (link_.break_taken)
                set_error("Överföringen av %s avbröts"_cp, name);
            return lost();
        }
    }
    sftp_watch_stop(watch);
    link_.transfer = nullptr;
    // The handle is closed whatever came of it; replies still on their way
    // are passed over by the wait for the close.
    char server[SFTP_ERROR_SIZE];
    std::snprintf(server, sizeof server, "%s", error_);
    VfsResult closed = close_handle(handle);
    out->data_ran = true;
    if (closed == VfsResult::lost)
        return closed;
    uint32_t ms = ms_count() - started;
    if (write_failed) {
        set_error("Kunde inte skriva %s: %s"_cp, name, std::strerror(sink->io_errno));
        if (!view)
            control_message("[-]%s", error_);
        return VfsResult::local_error;
    }
    if (counters_.SkipFile && !complete) {
        set_error("Överföringen av %s avbröts"_cp, name);
        if (!view)
            control_message("[-]%s", error_);
        return VfsResult::aborted;
    }
    if (failed) {
        set_error("Överföringen av %s misslyckades: %s"_cp, name, server);
        if (!view)
            control_message("[-]%s", error_);
        return VfsResult::refused;
    }
    sink->handler(sink, nullptr, 0);
    if (sink->write_error) {
        set_error("Kunde inte skriva %s: %s"_cp, name, std::strerror(sink->io_errno));
        if (!view)
            control_message("[-]%s", error_);
        return VfsResult::local_error;
    }
    // A local file that did not become the listed size is not believed
    // whole (a link's listed size is its own, not its target's).
    struct stat st;
    if (sink->handle >= 0 && entry->size != 0 && !(entry->flags & ENTRY_LINK) && fstat(sink->handle, &st) == 0 &&
        (uint64_t)st.st_size != entry->size) {
        set_error("Den lokala filen %s blev %llu bytes, värddatorns fil har %llu bytes"_cp, name,
                  (unsigned long long)st.st_size, (unsigned long long)entry->size);
        control_message("[-]%s", error_);
        out->data_ran = true;
        return VfsResult::refused;
    }
    out->complete = true;
    out->data_ran = true;
    if (!view)
        control_message("[-]%s hämtad: %llu bytes på %u,%01u s"_cp, name, (unsigned long long)delivered,
                        ms / 1000, ms % 1000 / 100);
    return VfsResult::ok;
}

VfsResult SftpVfs::upload(const char* name, uint64_t offset, TransferBlock* source)
{
    char path[DIR_PATH_SIZE * 2];
    if (!path_of(name, path, sizeof path))
        return VfsResult::refused;
    counters_.StopBatch = 0;
    counters_.SkipFile = 0;
    counters_.BytesMoved = 0;
    counters_.TransferStart = 0;
    source->text_mode = 0;
    if (offset)
        control_message("(-)put %s från byte %llu"_cp, path, (unsigned long long)offset);
    else
        control_message("(-)put %s", path);
    // From an offset the file is written on where it stands, not emptied.
    WireBytes handle;
    VfsResult r = open_handle(path, FXF_WRITE | FXF_CREAT | (offset ? 0u : (uint32_t)FXF_TRUNC), &handle);
    if (r != VfsResult::ok) {
        if (r == VfsResult::refused) {
            char why[SFTP_ERROR_SIZE];
            std::snprintf(why, sizeof why, "%s", error_);
            set_error("Värddatorn tar inte emot %s: %s"_cp, name, why);
            control_message("[-]%s", error_);
        }
        return r;
    }
    ui_transfer_screen();
    SftpWatch watch;
    sftp_watch_start(watch, link_, counters_, true, nullptr);
    link_.transfer = &counters_;
    uint32_t started = ms_count();
    counters_.TransferStart = started;

    struct Pending {
        uint32_t id;
        uint32_t length;
    };
    std::deque<Pending> pending;
    uint64_t at = offset;
    uint64_t confirmed = 0;
    bool source_done = false, read_failed = false, failed = false;
    while (!failed && !read_failed && !counters_.SkipFile && !(source_done && pending.empty())) {
        // New WRITEs while there is room, their data read straight into
        // the output queue.
        while (!source_done && pending.size() < WRITE_DEPTH && link_out_pending(link_) < 2 * WRITE_CHUNK) {
            WireBytes& o = link_.out;
            uint32_t id = next_id();
            std::size_t start = wire_begin(o, FXP_WRITE, id);
            wire_string(o, handle.data(), handle.size());
            wire_u64(o, at);
            std::size_t length_at = o.size();
            wire_u32(o, 0);
            std::size_t data_at = o.size();
            o.resize(data_at + WRITE_CHUNK);
            int n = source->handler(source, (char*)o.data() + data_at, (int)WRITE_CHUNK);
            if (n <= 0) {
                o.resize(start);
                source_done = true;
                read_failed = n < 0;
                break;
            }
            o.resize(data_at + (std::size_t)n);
            put_u32_at(o, length_at, (uint32_t)n);
            wire_end(o, start);
            pending.push_back({id, (uint32_t)n});
            at += (uint64_t)n;
        }
        for (;;) {
            SftpPacket p;
            std::size_t used = 0;
            int w = wire_packet(link_.in.data() + link_.in_start, link_in_pending(link_), &p, &used);
            if (w < 0) {
                control_message("[-]Värddatorn skickar oläsliga SFTP-paket"_cp);
                link_.transfer = nullptr;
                return lost();
            }
            if (w == 0)
                break;
            for (auto it = pending.begin(); it != pending.end(); ++it) {
                if (it->id != p.id)
                    continue;
                reply_.assign(p.body, p.body + p.body_len);
                if (p.type != FXP_STATUS) {
                    set_error("Oväntat svar från värddatorn"_cp);
                    failed = true;
                } else if (status_result() != VfsResult::ok) {
                    failed = true;
                } else {
                    confirmed += it->length;
                    counters_.BytesMoved += it->length;
                }
                pending.erase(it);
                break;
            }
            link_take(link_, used);
            if (failed)
                break;
        }
        if (failed || (source_done && pending.empty()))
            break;
        sftp_watch_tick(watch);
        if (counters_.SkipFile)
            break;
        if (!link_pump(link_, POLL_MS)) {
            sftp_watch_stop(watch);
            link_.transfer = nullptr;
            return lost();
        }
    }
    sftp_watch_stop(watch);
    link_.transfer = nullptr;
    char server[SFTP_ERROR_SIZE];
    std::snprintf(server, sizeof server, "%s", error_);
    // The WRITEs still on their way are passed over by the wait for the
    // close; the close itself may report what the writes could not.
    VfsResult closed = close_handle(handle);
    if (closed == VfsResult::lost)
        return closed;
    if (!failed && closed == VfsResult::refused && !counters_.SkipFile && !read_failed) {
        failed = true;
        std::snprintf(server, sizeof server, "%s", error_);
    }
    uint32_t ms = ms_count() - started;
    if (read_failed) {
        set_error("Kunde inte läsa %s: %s"_cp, name, std::strerror(source->io_errno));
        control_message("[-]%s", error_);
        return VfsResult::local_error;
    }
    if (counters_.SkipFile) {
        set_error("Överföringen av %s avbröts"_cp, name);
        control_message("[-]%s", error_);
        return VfsResult::aborted;
    }
    if (failed) {
        set_error("Värddatorn tar inte emot %s: %s"_cp, name, server);
        control_message("[-]%s", error_);
        return VfsResult::refused;
    }
    control_message("[-]%s skickad: %llu bytes på %u,%01u s"_cp, name, (unsigned long long)confirmed, ms / 1000,
                    ms % 1000 / 100);
    return VfsResult::ok;
}
