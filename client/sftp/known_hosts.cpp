// The known_hosts reader (see known_hosts.h): lines, patterns, hashed
// names, the verdict on a key, the line that files a new one, fingerprints.
#include "client/sftp/known_hosts.h"

#include <cstdio>
#include <cstring>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {

// Judges a server's key against the text of a known_hosts file and writes the line that would file
// a new key, working on bytes in memory and keeping no state between calls. each_entry cuts the
// text into lines, parse_entry splits a line into pointers back into that text, and a callback
// then tests the host patterns before it looks at the key. A name has to be in the form
// known_host_name builds, since a hashed entry compares its exact bytes. The base64 pair serves
// the stored keys, the hashed names and the fingerprint.
const char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of B64, by ranges. '=' gives -1 like any foreign character, which is why
// base64_decode strips the padding before it comes here.
int b64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Folds ASCII letters alone, whatever the locale, so that the bytes hashed for a name do not
// depend on the user's settings.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// OpenSSH's wildcard match: '*' any run, '?' one byte, letters in any case.
bool wildcard(const char* p, std::size_t plen, const char* s, std::size_t slen)
{
    // Only the last '*' is remembered: star is its place in the pattern, mark the place in the
    // name from which the rest of the pattern was last tried. On a mismatch the '*' takes one more
    // byte and the rest starts again. "a*c" on "abcc": 'b' fails against 'c', the first 'c' fits
    // but leaves a byte over, so mark moves to the second 'c' and the match succeeds.
    std::size_t pi = 0, si = 0, star = (std::size_t)-1, mark = 0;
    while (si < slen) {
        if (pi < plen && (p[pi] == '?' || lower(p[pi]) == lower(s[si]))) {
            pi++;
            si++;
        } else if (pi < plen && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != (std::size_t)-1) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    // The name is used up; what is left of the pattern may only be stars, each matching an empty
    // run.
    while (pi < plen && p[pi] == '*')
        pi++;
    return pi == plen;
}

// "|1|salt|hash": HMAC-SHA1 of the name with the salt as the key.
bool hashed_match(const char* p, std::size_t plen, const char* name)
{
    // The length test also keeps plen - 3 below from wrapping round.
    if (plen < 3 || std::memcmp(p, "|1|", 3) != 0)
        return false;
    const char* salt = p + 3;
    const char* bar = (const char*)std::memchr(salt, '|', plen - 3);
    if (!bar)
        return false;
    unsigned char key[64], want[64];
    int klen = base64_decode(salt, (std::size_t)(bar - salt), key, sizeof key);
    // Everything after the second bar is taken as the hash; a further '|' in it is outside the
    // alphabet and fails the decoding.
    int wlen = base64_decode(bar + 1, (std::size_t)(p + plen - bar - 1), want, sizeof want);
    // An empty salt is no entry, and the hash must be the 20 bytes of a SHA-1, which the memcmp at
    // the end reads from both buffers.
    if (klen <= 0 || wlen != 20)
        return false;
    unsigned char got[EVP_MAX_MD_SIZE];
    unsigned got_len = 0;
    if (!HMAC(EVP_sha1(), key, klen, (const unsigned char*)name, std::strlen(name), got, &got_len) ||
        got_len != 20)
        return false;
    return std::memcmp(got, want, 20) == 0;
}

// One line's fields.
struct Entry {
    // The pointers below lead into the text being read and are not terminated, so each goes with
    // its length and lives no longer than that text.
    enum Marker { NONE, REVOKED, CA } marker = NONE;
    const char* hosts = nullptr;
    std::size_t hosts_len = 0;
    const char* type = nullptr;
    std::size_t type_len = 0;
    const char* key = nullptr;
    std::size_t key_len = 0;
};

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// The next blank-separated field of [*p, end).
bool field(const char** p, const char* end, const char** start, std::size_t* len)
{
    // Without a field, *p stays where it was. With one, *p is left on the blank after it, ready
    // for the next call, and the field has at least one byte, so parse_entry may look at f[0].
    const char* q = *p;
    while (q < end && blank(*q))
        q++;
    if (q >= end)
        return false;
    *start = q;
    while (q < end && !blank(*q))
        q++;
    *len = (std::size_t)(q - *start);
    *p = q;
    return true;
}

// Reads a line (without its line end); false for comments, blank lines and
// lines that are no entry (unknown markers among them).
bool parse_entry(const char* line, std::size_t len, Entry* e)
{
    const char* p = line;
    const char* end = line + len;
    const char* f;
    std::size_t flen;
    if (!field(&p, end, &f, &flen) || f[0] == '#')
        return false;
    if (f[0] == '@') {
        if (flen == 8 && std::memcmp(f, "@revoked", 8) == 0)
            e->marker = Entry::REVOKED;
        else if (flen == 15 && std::memcmp(f, "@cert-authority", 15) == 0)
            e->marker = Entry::CA;
        else
            return false;
        // After a marker the host list is the second field, so f is read anew.
        if (!field(&p, end, &f, &flen))
            return false;
    }
    e->hosts = f;
    e->hosts_len = flen;
    // Type and key are both required. Whatever follows the key, usually a comment, is left unread.
    if (!field(&p, end, &e->type, &e->type_len) || !field(&p, end, &e->key, &e->key_len))
        return false;
    return true;
}

// Calls fn(entry, line number) for every entry of the text; stops when fn
// says so.
template <typename F>
void each_entry(const char* text, std::size_t len, F fn)
{
    const char* p = text;
    const char* end = text + len;
    unsigned number = 0;
    while (p < end) {
        const char* nl = (const char*)std::memchr(p, '\n', (std::size_t)(end - p));
        const char* line_end = nl ? nl : end;
        // Comments and blank lines count too, so the number is the one an editor shows.
        number++;
        std::size_t l = (std::size_t)(line_end - p);
        if (l > 0 && p[l - 1] == '\r')
            l--;
        // A new Entry for each line: parse_entry sets marker only when it finds one, so a reused
        // Entry would carry @revoked on to the lines after it.
        Entry e;
        if (parse_entry(p, l, &e) && !fn(e, number))
            return;
        // A last line without a line feed has been handled by now, and p = end finishes the loop.
        p = nl ? nl + 1 : end;
    }
}

enum { KEY_BLOB_MAX = 16384 };

// The entry's key decoded into out (KEY_BLOB_MAX bytes); -1 when its
// base64 is broken (a line that is no entry, as OpenSSH skips it).
int entry_key(const Entry& e, unsigned char* out)
{
    // Turns away an overlong field before any decoding; the size given to base64_decode still
    // guards the buffer.
    if (e.key_len / 4 * 3 > KEY_BLOB_MAX)
        return -1;
    int n = base64_decode(e.key, e.key_len, out, KEY_BLOB_MAX);
    // A field of padding alone decodes to 0 bytes and counts as broken too.
    return n > 0 ? n : -1;
}

// The entry's key is the blob: its type field and its bytes both agree.
bool same_key(const Entry& e, const unsigned char* key, int key_len, const unsigned char* blob,
              std::size_t blob_len, const char* type)
{
    // The lengths are compared first, so memcmp stays within both texts.
    if (e.type_len != std::strlen(type) || std::memcmp(e.type, type, e.type_len) != 0)
        return false;
    return (std::size_t)key_len == blob_len && std::memcmp(key, blob, blob_len) == 0;
}

// Leaves the key's bytes out: after same_key has failed, this tells another key of the same type
// from a key of another type, which says nothing about the one offered.
bool same_type(const Entry& e, const char* type)
{
    return e.type_len == std::strlen(type) && std::memcmp(e.type, type, e.type_len) == 0;
}

} // namespace

// Three bytes make 24 bits and so four digits; a short last group of n bytes needs n + 1 digits.
// The single byte 0x4D gives the values 19 and 16, thus "TQ==" with padding and "TQ" without.
int base64_encode(const unsigned char* in, std::size_t len, char* out, std::size_t size, bool pad)
{
    std::size_t o = 0;
    for (std::size_t i = 0; i < len; i += 3) {
        uint32_t v = (uint32_t)in[i] << 16;
        std::size_t n = len - i < 3 ? len - i : 3;
        if (n > 1)
            v |= (uint32_t)in[i + 1] << 8;
        if (n > 2)
            v |= in[i + 2];
        char quad[4] = {B64[(v >> 18) & 63], B64[(v >> 12) & 63], n > 1 ? B64[(v >> 6) & 63] : '=',
                        n > 2 ? B64[v & 63] : '='};
        std::size_t take = pad ? 4 : n + 1;
        // The 1 keeps room for the terminator. A failure empties out, so that no half-written text
        // is left to be used.
        if (o + take + 1 > size) {
            if (size > 0)
                out[0] = 0;
            return -1;
        }
        std::memcpy(out + o, quad, take);
        o += take;
    }
    // Reached with size 0 only when the input is empty, as the loop has then checked nothing.
    if (size == 0)
        return -1;
    out[o] = 0;
    return (int)o;
}

// The result is not terminated, and its length is the return value. Digits are gathered six bits
// at a time and a byte is taken out as soon as eight are there: "TQ" gives 19 * 64 + 16 = 1232
// with 12 bits held, and 1232 >> 4 is 0x4D. The four bits left over are dropped without a check.
int base64_decode(const char* in, std::size_t len, unsigned char* out, std::size_t size)
{
    while (len > 0 && in[len - 1] == '=')
        len--;
    std::size_t o = 0;
    uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < len; i++) {
        int v = b64_value(in[i]);
        if (v < 0)
            return -1;
        // Bits already written out stay in acc and in time fall off its top; the cast at the write
        // keeps the low eight.
        acc = (acc << 6) | (uint32_t)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (o >= size)
                return -1;
            out[o++] = (unsigned char)(acc >> bits);
        }
    }
    return (int)o;
}

int known_host_name(const char* host, int port, char* out, std::size_t size)
{
    char low[KNOWN_HOST_NAME_SIZE];
    std::size_t n = 0;
    // Stops one short of the buffer to leave room for the terminator. A host that is longer leaves
    // host[n] non-zero, which is how the test below sees the cut.
    for (; host[n] && n + 1 < sizeof low; n++)
        low[n] = lower(host[n]);
    low[n] = 0;
    // "Example.ORG" with port 2222 becomes "[example.org]:2222", with port 0 or 22 plain
    // "example.org".
    int w = port == 0 || port == 22 ? std::snprintf(out, size, "%s", low)
                                    : std::snprintf(out, size, "[%s]:%d", low, port);
    if (host[n] || w < 0 || (std::size_t)w >= size) {
        if (size > 0)
            out[0] = 0;
        return -1;
    }
    return 0;
}

bool key_blob_type(const unsigned char* blob, std::size_t len, char* out, std::size_t size)
{
    if (len < 4 || size == 0)
        return false;
    // The length is big-endian: 00 00 00 0b stands before the 11 bytes of "ssh-ed25519". As len is
    // at least 4 here, len - 4 below cannot wrap.
    uint32_t n = (uint32_t)blob[0] << 24 | (uint32_t)blob[1] << 16 | (uint32_t)blob[2] << 8 | blob[3];
    if (n == 0 || n > len - 4 || n >= size)
        return false;
    // Blanks, control characters and bytes from 127 up are refused, so the type can stand as one
    // field of a known_hosts line and be printed as it is.
    for (uint32_t i = 0; i < n; i++)
        if (blob[4 + i] <= ' ' || blob[4 + i] >= 127)
            return false;
    std::memcpy(out, blob + 4, n);
    out[n] = 0;
    return true;
}

void key_fingerprint(const unsigned char* blob, std::size_t len, char* out, std::size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned dlen = 0;
    if (!EVP_Digest(blob, len, digest, &dlen, EVP_sha256(), nullptr)) {
        if (size > 0)
            out[0] = 0;
        return;
    }
    int n = std::snprintf(out, size, "SHA256:");
    if (n < 0 || (std::size_t)n >= size)
        return;
    // The 32 bytes of the digest are ten groups of three and two bytes over: 40 + 3 = 43 digits.
    base64_encode(digest, dlen, out + n, size - (std::size_t)n, false);
}

bool host_patterns_match(const char* patterns, std::size_t len, const char* name)
{
    bool matched = false;
    const char* p = patterns;
    const char* end = patterns + len;
    std::size_t name_len = std::strlen(name);
    while (p < end) {
        const char* comma = (const char*)std::memchr(p, ',', (std::size_t)(end - p));
        const char* stop = comma ? comma : end;
        bool negated = p < stop && *p == '!';
        const char* pat = negated ? p + 1 : p;
        std::size_t plen = (std::size_t)(stop - pat);
        // An empty pattern, as between two commas, hits nothing. A hashed one is told by its
        // leading bar, also after a '!'.
        bool hit = plen > 0 && (pat[0] == '|' ? hashed_match(pat, plen, name) : wildcard(pat, plen, name, name_len));
        // A negated hit ends the search at once, so order does not matter:
        // "*.example.org,!b.example.org" refuses b.example.org though the first pattern matched. A
        // list of negated patterns alone matches no host.
        if (hit && negated)
            return false;
        matched = matched || hit;
        p = comma ? comma + 1 : end;
    }
    return matched;
}

HostKeyVerdict check_known_hosts(const char* text, std::size_t len, const char* name, const unsigned char* blob,
                                 std::size_t blob_len)
{
    HostKeyVerdict v;
    char type[KEY_TYPE_SIZE];
    if (!key_blob_type(blob, blob_len, type, sizeof type))
        return v;
    unsigned known = 0, changed = 0;
    each_entry(text, len, [&](const Entry& e, unsigned line) {
        if (!host_patterns_match(e.hosts, e.hosts_len, name))
            return true;
        unsigned char key[KEY_BLOB_MAX];
        int key_len = entry_key(e, key);
        // A line whose key cannot be decoded is passed over, so it cannot make the host's key look
        // changed.
        if (key_len < 0)
            return true;
        if (e.marker == Entry::REVOKED) {
            if (same_key(e, key, key_len, blob, blob_len, type)) {
                // Nothing outranks revoked, so the scan stops here.
                v.match = HostKeyMatch::revoked;
                v.line = line;
                return false;
            }
            return true;
        }
        if (e.marker == Entry::CA)
            return true;
        if (same_key(e, key, key_len, blob, blob_len, type)) {
            // The first such line is kept, but the scan goes on: an @revoked line further down
            // must still win.
            if (!known)
                known = line;
        } else if (same_type(e, type) && !changed) {
            changed = line;
        }
        return true;
    });
    if (v.match == HostKeyMatch::revoked)
        return v;
    // Known goes before changed, so a host with several keys of one type on file is accepted with
    // any of them.
    if (known) {
        v.match = HostKeyMatch::known;
        v.line = known;
    } else if (changed) {
        v.match = HostKeyMatch::changed;
        v.line = changed;
    }
    return v;
}

void known_key_types(const char* text, std::size_t len, const char* name, char* out, std::size_t size)
{
    each_entry(text, len, [&](const Entry& e, unsigned) {
        if (e.marker != Entry::NONE || !host_patterns_match(e.hosts, e.hosts_len, name) || e.type_len == 0)
            return true;
        // Already listed?
        std::size_t have = std::strlen(out);
        // Whole names are compared, length first, so that a type which merely begins like a listed
        // one is still added.
        const char* p = out;
        while (*p) {
            const char* comma = std::strchr(p, ',');
            std::size_t l = comma ? (std::size_t)(comma - p) : std::strlen(p);
            if (l == e.type_len && std::memcmp(p, e.type, l) == 0)
                return true;
            p = comma ? comma + 1 : p + l;
        }
        // What is there, a comma unless the list is empty, the type and the terminator. When that
        // exceeds size the scan ends, and the list keeps what it had.
        std::size_t need = have + (have ? 1 : 0) + e.type_len + 1;
        if (need > size)
            return false;
        if (have)
            out[have++] = ',';
        std::memcpy(out + have, e.type, e.type_len);
        out[have + e.type_len] = 0;
        return true;
    });
}

int known_hosts_line(const char* name, const unsigned char* blob, std::size_t blob_len, char* out,
                     std::size_t size)
{
    char type[KEY_TYPE_SIZE];
    if (size > 0)
        out[0] = 0;
    if (!key_blob_type(blob, blob_len, type, sizeof type))
        return -1;
    // The blank after the type is part of this text, so the base64 can follow directly at out + n.
    int n = std::snprintf(out, size, "%s %s ", name, type);
    if (n < 0 || (std::size_t)n >= size) {
        if (size > 0)
            out[0] = 0;
        return -1;
    }
    int b = base64_encode(blob, blob_len, out + n, size - (std::size_t)n, true);
    // base64_encode made room for its own terminator only; the 2 stands for the line feed and the
    // terminator after it.
    if (b < 0 || (std::size_t)(n + b + 2) > size) {
        out[0] = 0;
        return -1;
    }
    out[n + b] = '\n';
    out[n + b + 1] = 0;
    return 0;
}
