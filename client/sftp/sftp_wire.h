// The SFTP protocol's wire form (version 3, as OpenSSH speaks it): the
// packet and request types, status codes, open flags and attribute flags,
// and the packing and reading of packets.  Pure functions over bytes.
//
// A packet is a uint32 length, a type byte, then (for every request and
// reply but INIT and VERSION) a uint32 request id and the type's fields;
// numbers are big-endian, strings a uint32 length and their bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Byte vectors whose growth leaves the new bytes as they are: the queues
// grow by a read's room before each read and by a block before its data
// are read into it, and zeroing that room would cost as much as the copy.
template <typename T>
struct UninitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <typename U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new ((void*)p) U;
    }
    template <typename U, typename... A>
    void construct(U* p, A&&... a)
    {
        ::new ((void*)p) U(std::forward<A>(a)...);
    }
};
using WireBytes = std::vector<unsigned char, UninitAllocator<unsigned char>>;

enum : uint8_t {
    FXP_INIT = 1, FXP_VERSION = 2, FXP_OPEN = 3, FXP_CLOSE = 4, FXP_READ = 5, FXP_WRITE = 6, FXP_LSTAT = 7,
    FXP_FSTAT = 8, FXP_SETSTAT = 9, FXP_OPENDIR = 11, FXP_READDIR = 12, FXP_REMOVE = 13, FXP_MKDIR = 14,
    FXP_RMDIR = 15, FXP_REALPATH = 16, FXP_STAT = 17, FXP_RENAME = 18,
    FXP_STATUS = 101, FXP_HANDLE = 102, FXP_DATA = 103, FXP_NAME = 104, FXP_ATTRS = 105,
};
enum : uint32_t {
    FX_OK = 0, FX_EOF = 1, FX_NO_SUCH_FILE = 2, FX_PERMISSION_DENIED = 3, FX_FAILURE = 4, FX_BAD_MESSAGE = 5,
    FX_NO_CONNECTION = 6, FX_CONNECTION_LOST = 7, FX_OP_UNSUPPORTED = 8,
};
enum : uint32_t { FXF_READ = 1, FXF_WRITE = 2, FXF_APPEND = 4, FXF_CREAT = 8, FXF_TRUNC = 16, FXF_EXCL = 32 };
enum : uint32_t {
    ATTR_SIZE = 1, ATTR_UIDGID = 2, ATTR_PERMISSIONS = 4, ATTR_ACMODTIME = 8, ATTR_EXTENDED = 0x80000000u,
};
// The largest packet either side sends (OpenSSH's sftp-server takes no larger).
enum { SFTP_MAX_PACKET = 256 * 1024 };

struct SftpAttrs {
    uint32_t flags = 0;
    uint64_t size = 0;
    uint32_t uid = 0, gid = 0;
    uint32_t permissions = 0;
    uint32_t atime = 0, mtime = 0;
};

// Packing: appends to a byte vector.
void wire_u8(WireBytes& v, uint8_t x);
void wire_u32(WireBytes& v, uint32_t x);
void wire_u64(WireBytes& v, uint64_t x);
void wire_string(WireBytes& v, const void* bytes, std::size_t len);
void wire_cstring(WireBytes& v, const char* text);
void wire_attrs(WireBytes& v, const SftpAttrs& a);
// Starts a packet of type with id (no id for INIT); returns where it
// begins, for wire_end.
std::size_t wire_begin(WireBytes& v, uint8_t type, uint32_t id, bool with_id = true);
// Fills in the length of the packet begun at start.
void wire_end(WireBytes& v, std::size_t start);

// Reading the fields of a packet's body; any read past the end makes the
// reader bad and gives zeros.
struct WireReader {
    const unsigned char* p;
    std::size_t len;
    std::size_t pos = 0;
    bool bad = false;
    WireReader(const unsigned char* bytes, std::size_t n) : p(bytes), len(n) {}
    uint8_t u8();
    uint32_t u32();
    uint64_t u64();
    // The string's bytes stay in the packet; false (and bad) when it runs past.
    bool string(const unsigned char** bytes, uint32_t* n);
    bool attrs(SftpAttrs* a);
};

// A whole packet at the front of len bytes: its type, id (0 for VERSION),
// and the body after them; the packet's length in *used.  0 when more
// bytes are needed, -1 when the length is impossible.
struct SftpPacket {
    uint8_t type = 0;
    uint32_t id = 0;
    const unsigned char* body = nullptr;
    std::size_t body_len = 0;
};
int wire_packet(const unsigned char* bytes, std::size_t len, SftpPacket* out, std::size_t* used);

// The rights letters of a mode as ls prints them ("drwxr-xr-x").
void mode_letters(uint32_t mode, char out[11]);
