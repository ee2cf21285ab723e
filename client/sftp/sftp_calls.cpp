// Requests and their replies over the link (see sftp_vfs.h): sending,
// waiting for the reply to one request, STATUS replies as results, and the
// small requests the operations share (realpath, stat, open, close).
#include <cstdio>
#include <cstring>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/sftp/sftp_vfs.h"
#include "platform/clock.h"
#include "platform/cp850.h"

// Carries SFTP requests and their replies over the link, one request at a time from the caller's
// view. An operation builds a packet under a fresh id, queues it here, and calls wait_reply, which
// pumps the link until the reply with that id has come and leaves its body in reply_. The
// operation then reads reply_, through status_result when it is a STATUS. reply_, status_code_ and
// the error text are shared by all requests, so they must be used before the next one is made.
void SftpVfs::send(WireBytes& packet)
{
    link_.out.insert(link_.out.end(), packet.begin(), packet.end());
}

VfsResult SftpVfs::wait_reply(uint32_t id, uint8_t* type)
{
    uint32_t start = ms_count();
    for (;;) {
        SftpPacket p;
        std::size_t used = 0;
        // Whole packets already received are used up before the clock is looked at or the link
        // pumped. A result of 0 means that the packet is not complete yet.
        int r = wire_packet(link_.in.data() + link_.in_start, link_in_pending(link_), &p, &used);
        if (r < 0) {
            control_message("[-]Värddatorn skickar oläsliga SFTP-paket"_cp);
            return lost();
        }
        if (r > 0) {
            // The VERSION reply carries no request id, so the opening exchange waits for it with
            // id 0.
            bool mine = p.id == id || (id == 0 && p.type == FXP_VERSION);
            if (mine) {
                // The body is copied before link_take gives up its bytes in the input buffer.
                reply_.assign(p.body, p.body + p.body_len);
                *type = p.type;
            }
            link_take(link_, used);
            if (mine)
                return VfsResult::ok;
            // A reply to some other request is dropped, and the waiting goes on.
            continue;
        }
        // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32
        // ms. start is not renewed, so the limit holds for the whole wait, however many other
        // packets arrive.
        uint32_t spent = ms_count() - start;
        if (spent >= (uint32_t)sftp_reply_timeout()) {
            control_message("[-]Värddatorn svarar inte"_cp);
            return lost();
        }
        if (!link_pump(link_, sftp_reply_timeout() - (int)spent))
            return lost();
    }
}

VfsResult SftpVfs::status_result()
{
    WireReader r(reply_.data(), reply_.size());
    status_code_ = r.u32();
    const unsigned char* msg;
    uint32_t n;
    r.string(&msg, &n);
    // Both fields are read before the one check, as the reader notes a failure in bad. The code is
    // then replaced, so that no half-read value is taken for the server's answer.
    if (r.bad) {
        status_code_ = FX_BAD_MESSAGE;
        set_error("Oläsligt svar från värddatorn"_cp);
        return VfsResult::refused;
    }
    if (status_code_ == FX_OK)
        return VfsResult::ok;
    if (n > 0) {
        // The message is not terminated, so its length goes along as the precision, cut at 400
        // bytes.
        set_error("%.*s", (int)(n < 400 ? n : 400), (const char*)msg);
        // A message is shown as one line.
        for (char* c = error_; *c; c++)
            if (*c == '\r' || *c == '\n')
                *c = ' ';
    } else {
        switch (status_code_) {
        case FX_EOF: set_error("Slut på filen"_cp); break;
        case FX_NO_SUCH_FILE: set_error("Filen finns inte"_cp); break;
        case FX_PERMISSION_DENIED: set_error("Åtkomst nekas"_cp); break;
        case FX_OP_UNSUPPORTED: set_error("Värddatorn kan inte det"_cp); break;
        default: set_error("Misslyckades (fel %u)"_cp, (unsigned)status_code_); break;
        }
    }
    return VfsResult::refused;
}

// For requests whose only proper reply is a STATUS; any other type is refused, though the link
// stays in use.
VfsResult SftpVfs::status_call(WireBytes& packet, uint32_t id)
{
    send(packet);
    uint8_t type = 0;
    VfsResult r = wait_reply(id, &type);
    if (r != VfsResult::ok)
        return r;
    if (type != FXP_STATUS) {
        set_error("Oväntat svar från värddatorn"_cp);
        return VfsResult::refused;
    }
    return status_result();
}

VfsResult SftpVfs::realpath(const char* path, char* out, std::size_t size)
{
    WireBytes p;
    uint32_t id = next_id();
    std::size_t at = wire_begin(p, FXP_REALPATH, id);
    wire_cstring(p, path);
    wire_end(p, at);
    send(p);
    uint8_t type = 0;
    VfsResult r = wait_reply(id, &type);
    if (r != VfsResult::ok)
        return r;
    // A STATUS holds no path, so even one that says OK is a refusal here.
    if (type == FXP_STATUS) {
        status_result();
        return VfsResult::refused;
    }
    WireReader w(reply_.data(), reply_.size());
    uint32_t count = w.u32();
    const unsigned char* name;
    uint32_t n;
    // Only the first name is read. One with a NUL inside is refused, since as a C string it would
    // end early and name another path.
    if (type != FXP_NAME || count < 1 || !w.string(&name, &n) || std::memchr(name, 0, n)) {
        set_error("Oväntat svar från värddatorn"_cp);
        return VfsResult::refused;
    }
    // The terminator needs a byte too: with size 1024 the longest path is 1023 bytes.
    if (n + 1 > size) {
        set_error("Sökvägen är längre än %d byte"_cp, (int)size - 1);
        return VfsResult::refused;
    }
    std::memcpy(out, name, n);
    out[n] = 0;
    return VfsResult::ok;
}

VfsResult SftpVfs::stat_path(uint8_t what, const char* path, SftpAttrs* a, bool* missing)
{
    *missing = false;
    WireBytes p;
    uint32_t id = next_id();
    std::size_t at = wire_begin(p, what, id);
    wire_cstring(p, path);
    wire_end(p, at);
    send(p);
    uint8_t type = 0;
    VfsResult r = wait_reply(id, &type);
    if (r != VfsResult::ok)
        return r;
    if (type == FXP_STATUS) {
        // Read at once, while status_code_ still belongs to this request. It lets the caller tell
        // an absent file from one that could not be examined.
        r = status_result();
        *missing = status_code_ == FX_NO_SUCH_FILE;
        // OK without attributes would leave *a unfilled, so it must not reach the caller as
        // success.
        return r == VfsResult::ok ? VfsResult::refused : r;
    }
    WireReader w(reply_.data(), reply_.size());
    if (type != FXP_ATTRS || !w.attrs(a)) {
        set_error("Oväntat svar från värddatorn"_cp);
        return VfsResult::refused;
    }
    return VfsResult::ok;
}

VfsResult SftpVfs::open_handle(const char* path, uint32_t flags, WireBytes* handle)
{
    WireBytes p;
    uint32_t id = next_id();
    std::size_t at = wire_begin(p, FXP_OPEN, id);
    wire_cstring(p, path);
    wire_u32(p, flags);
    // Empty attributes: the request asks for no particular size, owner or mode.
    wire_attrs(p, SftpAttrs{});
    wire_end(p, at);
    send(p);
    uint8_t type = 0;
    VfsResult r = wait_reply(id, &type);
    if (r != VfsResult::ok)
        return r;
    if (type == FXP_STATUS) {
        r = status_result();
        return r == VfsResult::ok ? VfsResult::refused : r;
    }
    WireReader w(reply_.data(), reply_.size());
    const unsigned char* h;
    uint32_t n;
    // 256 bytes is the longest handle the SFTP protocol allows.
    if (type != FXP_HANDLE || !w.string(&h, &n) || n > 256) {
        set_error("Oväntat svar från värddatorn"_cp);
        return VfsResult::refused;
    }
    // A handle is opaque bytes, possibly with a NUL among them, so it is kept with its length and
    // sent back unchanged by close_handle.
    handle->assign(h, h + n);
    return VfsResult::ok;
}

VfsResult SftpVfs::close_handle(const WireBytes& handle)
{
    WireBytes p;
    uint32_t id = next_id();
    std::size_t at = wire_begin(p, FXP_CLOSE, id);
    wire_string(p, handle.data(), handle.size());
    wire_end(p, at);
    return status_call(p, id);
}
