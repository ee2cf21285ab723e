// Reading known_hosts files as OpenSSH reads them, as pure functions over
// a file's bytes: the name a host is filed under ("host", or "[host]:port"
// for a port other than 22), host patterns (wildcards, negation, hashed
// "|1|salt|hash" entries), the markers @revoked and @cert-authority, the
// verdict on a server's key, the line that files a new key, and the key's
// SHA256 fingerprint as OpenSSH prints it.
//
// Keys are the SSH wire form (the blob that known_hosts holds in base64):
// a string with the key type, then the key's own fields.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    KNOWN_HOST_NAME_SIZE = 600,  // "[" host "]:" port, lowercased
    KEY_TYPE_SIZE = 64,
    FINGERPRINT_SIZE = 64,       // "SHA256:" and 43 base64 digits
};

// The name the host is filed under: the host in lower case, in brackets
// with ":port" after them when the port is not 22 (0 counts as 22).
// -1 (out empty) when it does not fit.
int known_host_name(const char* host, int port, char* out, std::size_t size);

// The key type a key blob names ("ssh-ed25519"); false when the blob does
// not begin with a readable type.
bool key_blob_type(const unsigned char* blob, std::size_t len, char* out, std::size_t size);

// "SHA256:" and the base64 of the blob's SHA-256 digest, without padding.
void key_fingerprint(const unsigned char* blob, std::size_t len, char* out, std::size_t size);

// Whether a comma-separated pattern list (a known_hosts line's first field)
// names the host: a pattern with '*' and '?' matches in any letter case,
// a matching "!pattern" excludes the host whatever else matches, and a
// "|1|salt|hash" entry matches when the hash is the HMAC-SHA1 of the name
// under the salt.
bool host_patterns_match(const char* patterns, std::size_t len, const char* name);

enum class HostKeyMatch {
    unknown,  // no line files this host with a key of this type
    known,    // a line files this host with this key
    changed,  // a line files this host with another key of the same type
    revoked,  // an @revoked line names this key (for this host)
};

// What the file says about the key: the strongest finding (revoked, then
// known, then changed) and the line (from 1) that says it; line 0 for
// unknown.  @cert-authority lines vouch only for certificates, so a plain
// key is never taken as known by them, and their keys never count as a
// changed key.
struct HostKeyVerdict {
    HostKeyMatch match = HostKeyMatch::unknown;
    unsigned line = 0;
};
HostKeyVerdict check_known_hosts(const char* text, std::size_t len, const char* name, const unsigned char* blob,
                                 std::size_t blob_len);

// The key types the file holds for the host (plain lines, not revoked), in
// file order, each once, appended to out as a comma-separated list (out
// holds a terminated text already, "" at first).
void known_key_types(const char* text, std::size_t len, const char* name, char* out, std::size_t size);

// The line that files the key for the host: "name type base64\n".  -1
// (out empty) when it does not fit or the blob names no type.
int known_hosts_line(const char* name, const unsigned char* blob, std::size_t blob_len, char* out,
                     std::size_t size);

// Base64 as known_hosts writes it.  encode: -1 when out is too small;
// decode: the bytes, -1 on a character outside the alphabet or too small
// an out.
int base64_encode(const unsigned char* in, std::size_t len, char* out, std::size_t size, bool pad);
int base64_decode(const char* in, std::size_t len, unsigned char* out, std::size_t size);
