// The known_hosts reader on hostile file text: the verdict on a server's
// key, the key types filed for the host and the pattern matching of each
// line's first field, for a host on the default port and one on another.
//
// Input: one option byte (bit 0: the host "[127.0.0.1]:2222" instead of
// "files.example.org"; bit 1: the file's text as it stands, without the
// line that files the key), then the file's text.  Checked: the verdict
// names a line of the text (and line 0 only for an unknown key); the key
// types form a terminated list within its buffer; and with the filing
// line appended after the text the key is never unknown or changed: that
// line files it (a revocation elsewhere may still win).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "client/sftp/known_hosts.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr std::size_t MAX_TEXT = 256 * 1024;

// An ed25519 key as the SSH wire form gives it: the type, then 32 bytes.
std::string key_blob()
{
    std::string b;
    const char type[] = "ssh-ed25519";
    b += std::string("\0\0\0\x0b", 4) + type;
    b += std::string("\0\0\0\x20", 4);
    for (int i = 0; i < 32; i++)
        b += (char)(i * 7 + 1);
    return b;
}

unsigned lines_of(const uint8_t* text, std::size_t len)
{
    unsigned n = 0;
    for (std::size_t i = 0; i < len; i++)
        if (text[i] == '\n')
            n++;
    return len > 0 && text[len - 1] != '\n' ? n + 1 : n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > MAX_TEXT)
        return 0;
    static const std::string blob = key_blob();
    const unsigned char* key = (const unsigned char*)blob.data();
    char name[KNOWN_HOST_NAME_SIZE];
    FUZZ_CHECK(known_host_name(data[0] & 1 ? "127.0.0.1" : "Files.Example.ORG", data[0] & 1 ? 2222 : 22, name,
                               sizeof name) == 0);
    const uint8_t* text = data + 1;
    std::size_t len = size - 1;

    HostKeyVerdict v = check_known_hosts((const char*)text, len, name, key, blob.size());
    FUZZ_CHECK((v.match == HostKeyMatch::unknown) == (v.line == 0));
    FUZZ_CHECK(v.line <= lines_of(text, len));

    char types[512] = "";
    known_key_types((const char*)text, len, name, types, sizeof types);
    FUZZ_CHECK(std::memchr(types, 0, sizeof types) != nullptr);

    // Each line's first field as a pattern list.
    for (std::size_t at = 0; at < len;) {
        const uint8_t* nl = (const uint8_t*)std::memchr(text + at, '\n', len - at);
        std::size_t end = nl ? (std::size_t)(nl - text) : len;
        std::size_t f = at;
        while (f < end && text[f] != ' ' && text[f] != '\t')
            f++;
        host_patterns_match((const char*)text + at, f - at, name);
        at = end + 1;
    }

    if (data[0] & 2)
        return 0;
    char line[1024];
    FUZZ_CHECK(known_hosts_line(name, key, blob.size(), line, sizeof line) == 0);
    std::string whole((const char*)text, len);
    whole += "\n";
    whole += line;
    HostKeyVerdict after = check_known_hosts(whole.data(), whole.size(), name, key, blob.size());
    FUZZ_CHECK(after.match == HostKeyMatch::known || after.match == HostKeyMatch::revoked);
    return 0;
}
