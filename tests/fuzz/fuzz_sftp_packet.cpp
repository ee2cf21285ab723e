// The SFTP packet reader on a hostile byte stream from a server: packets
// split off the stream one after the other as the back end does, and each
// body read as every reply is read (the id, a status, strings, attributes,
// a count of names with their long names and attributes).
//
// Checked: a packet never reaches past the bytes given and its body lies
// inside it; a reader never moves past its end and, once bad, stays bad
// and gives zeros; attributes read back are written again as the same
// bytes the reader took for them (less the extended pairs, which are not
// kept, as are flags it does not know).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "client/sftp/sftp_wire.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr std::size_t MAX_STREAM = 1024 * 1024;

void read_body(const unsigned char* body, std::size_t len)
{
    WireReader r(body, len);
    uint32_t count = r.u32();
    for (uint32_t i = 0; i < count && !r.bad; i++) {
        const unsigned char* s;
        uint32_t n;
        if (r.string(&s, &n))
            FUZZ_CHECK(s >= body && s + n <= body + len);
        std::size_t before = r.pos;
        SftpAttrs a;
        bool ok = r.attrs(&a);
        FUZZ_CHECK(r.pos <= r.len);
        if (ok && !(a.flags & ATTR_EXTENDED)) {
            // Flags the reader does not know are dropped when written.
            WireBytes again;
            wire_attrs(again, a);
            std::size_t took = r.pos - before;
            FUZZ_CHECK(again.size() == took && std::memcmp(again.data() + 4, body + before + 4, took - 4) == 0);
            char letters[11];
            mode_letters(a.permissions, letters);
            FUZZ_CHECK(std::strlen(letters) == 10);
        }
    }
    if (r.bad) {
        FUZZ_CHECK(r.u32() == 0 && r.u64() == 0 && r.u8() == 0);
        const unsigned char* s;
        uint32_t n;
        FUZZ_CHECK(!r.string(&s, &n) && s == nullptr && n == 0);
    }
    FUZZ_CHECK(r.pos <= r.len);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MAX_STREAM)
        return 0;
    std::size_t at = 0;
    while (at < size) {
        SftpPacket p;
        std::size_t used = 0;
        int w = wire_packet(data + at, size - at, &p, &used);
        if (w <= 0)
            break;
        FUZZ_CHECK(used >= 5 && used <= size - at);
        FUZZ_CHECK(p.body >= data + at && p.body + p.body_len == data + at + used);
        read_body(p.body, p.body_len);
        at += used;
    }
    return 0;
}
