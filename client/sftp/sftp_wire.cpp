// Packing and reading SFTP packets (see sftp_wire.h).
#include "client/sftp/sftp_wire.h"

#include <cstring>

void wire_u8(WireBytes& v, uint8_t x)
{
    v.push_back(x);
}

void wire_u32(WireBytes& v, uint32_t x)
{
    unsigned char b[4] = {(unsigned char)(x >> 24), (unsigned char)(x >> 16), (unsigned char)(x >> 8),
                          (unsigned char)x};
    v.insert(v.end(), b, b + 4);
}

void wire_u64(WireBytes& v, uint64_t x)
{
    wire_u32(v, (uint32_t)(x >> 32));
    wire_u32(v, (uint32_t)x);
}

void wire_string(WireBytes& v, const void* bytes, std::size_t len)
{
    wire_u32(v, (uint32_t)len);
    const unsigned char* b = (const unsigned char*)bytes;
    // The bytes go in unchanged and without a terminator: "abc" becomes 00 00 00 03 61 62 63.
    v.insert(v.end(), b, b + len);
}

void wire_cstring(WireBytes& v, const char* text)
{
    wire_string(v, text, std::strlen(text));
}

void wire_attrs(WireBytes& v, const SftpAttrs& a)
{
    // ATTR_EXTENDED is masked out because no extended pairs are written, and a reader seeing the
    // flag would expect their count. The fields carry no tags, so their order must match
    // WireReader::attrs.
    uint32_t flags = a.flags & (ATTR_SIZE | ATTR_UIDGID | ATTR_PERMISSIONS | ATTR_ACMODTIME);
    wire_u32(v, flags);
    if (flags & ATTR_SIZE)
        wire_u64(v, a.size);
    if (flags & ATTR_UIDGID) {
        wire_u32(v, a.uid);
        wire_u32(v, a.gid);
    }
    if (flags & ATTR_PERMISSIONS)
        wire_u32(v, a.permissions);
    if (flags & ATTR_ACMODTIME) {
        wire_u32(v, a.atime);
        wire_u32(v, a.mtime);
    }
}

std::size_t wire_begin(WireBytes& v, uint8_t type, uint32_t id, bool with_id)
{
    // An offset, not a pointer, since growth may move the vector's bytes. It also lets a packet
    // start behind others in the same vector.
    std::size_t start = v.size();
    wire_u32(v, 0);
    wire_u8(v, type);
    if (with_id)
        wire_u32(v, id);
    return start;
}

void wire_end(WireBytes& v, std::size_t start)
{
    // The length leaves out its own 4 bytes: type, id and the string "abc" make 1 + 4 + 7 = 12.
    // Call this before the next packet is begun, or that one is counted too.
    uint32_t n = (uint32_t)(v.size() - start - 4);
    v[start] = (unsigned char)(n >> 24);
    v[start + 1] = (unsigned char)(n >> 16);
    v[start + 2] = (unsigned char)(n >> 8);
    v[start + 3] = (unsigned char)n;
}

uint8_t WireReader::u8()
{
    // pos never passes len, so the subtraction cannot wrap. bad stays set, so a caller can read
    // several fields and check once at the end.
    if (bad || len - pos < 1) {
        bad = true;
        return 0;
    }
    return p[pos++];
}

uint32_t WireReader::u32()
{
    if (bad || len - pos < 4) {
        bad = true;
        return 0;
    }
    uint32_t x = (uint32_t)p[pos] << 24 | (uint32_t)p[pos + 1] << 16 | (uint32_t)p[pos + 2] << 8 | p[pos + 3];
    pos += 4;
    return x;
}

uint64_t WireReader::u64()
{
    // The high half is read in its own statement because the operands of | have no fixed order of
    // evaluation.
    uint64_t hi = u32();
    return hi << 32 | u32();
}

bool WireReader::string(const unsigned char** bytes, uint32_t* n)
{
    uint32_t l = u32();
    // Comparing with what is left, rather than adding l to pos, keeps a huge length from
    // overflowing. A length of 0 succeeds.
    if (bad || len - pos < l) {
        bad = true;
        *bytes = nullptr;
        *n = 0;
        return false;
    }
    *bytes = p + pos;
    *n = l;
    pos += l;
    return true;
}

bool WireReader::attrs(SftpAttrs* a)
{
    *a = SftpAttrs{};
    a->flags = u32();
    if (a->flags & ATTR_SIZE)
        a->size = u64();
    if (a->flags & ATTR_UIDGID) {
        a->uid = u32();
        a->gid = u32();
    }
    if (a->flags & ATTR_PERMISSIONS)
        a->permissions = u32();
    if (a->flags & ATTR_ACMODTIME) {
        a->atime = u32();
        a->mtime = u32();
    }
    if (a->flags & ATTR_EXTENDED) {
        uint32_t count = u32();
        // The pairs are skipped so that the reader ends just behind the attributes; testing bad
        // stops a false count at the first failed read.
        for (uint32_t i = 0; i < count && !bad; i++) {
            const unsigned char* s;
            uint32_t n;
            string(&s, &n);
            string(&s, &n);
        }
    }
    return !bad;
}

int wire_packet(const unsigned char* bytes, std::size_t len, SftpPacket* out, std::size_t* used)
{
    if (len < 4)
        return 0;
    uint32_t n = (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
    // Checked before waiting for the body, so an impossible length fails at once.
    if (n < 1 || n > SFTP_MAX_PACKET + 1024)
        return -1;
    if (len - 4 < n)
        return 0;
    out->type = bytes[4];
    std::size_t head = 1;
    out->id = 0;
    if (out->type != FXP_VERSION) {
        if (n < 5)
            return -1;
        out->id = (uint32_t)bytes[5] << 24 | (uint32_t)bytes[6] << 16 | (uint32_t)bytes[7] << 8 | bytes[8];
        head = 5;
    }
    // The body points into the caller's bytes and lasts only as long as they stay in place. With n
    // = 12 and an id, body_len is 7 and *used 16.
    out->body = bytes + 4 + head;
    out->body_len = n - head;
    *used = 4 + (std::size_t)n;
    return 1;
}

void mode_letters(uint32_t mode, char out[11])
{
    // The whole type field is compared, as its values share bits: 0060000 contains 0040000.
    switch (mode & 0170000) {
    case 0040000: out[0] = 'd'; break;
    case 0120000: out[0] = 'l'; break;
    case 0020000: out[0] = 'c'; break;
    case 0060000: out[0] = 'b'; break;
    case 0010000: out[0] = 'p'; break;
    case 0140000: out[0] = 's'; break;
    default: out[0] = '-'; break;
    }
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; i++)
        out[1 + i] = (mode & (0400u >> i)) ? rwx[i] : '-';
    // These bits share the execute places, so they must follow the loop: 04755 gives "rws" for the
    // owner, 04644 gives "rwS".
    if (mode & 04000)
        out[3] = out[3] == 'x' ? 's' : 'S';
    if (mode & 02000)
        out[6] = out[6] == 'x' ? 's' : 'S';
    if (mode & 01000)
        out[9] = out[9] == 'x' ? 't' : 'T';
    out[10] = 0;
}
