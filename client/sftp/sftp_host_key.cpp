// The host key check of a login (see sftp_host_key.h): the fingerprint in
// the control window, the two known_hosts files read, the question about
// an unknown host and the filing of its key, the warning about a changed
// or revoked one.
#include "client/sftp/sftp_host_key.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "client/base/control_store.h"
#include "client/base/ui_hooks.h"
#include "client/sftp/known_hosts.h"
#include "client/sftp/sftp_paths.h"
#include "platform/cp850.h"

namespace {

// FILE_LIMIT is 64 MiB and is passed to each read of a known_hosts file; BLOB_SIZE bounds the
// decoded key.
enum { PATH_SIZE = 1024, FILE_LIMIT = 64 << 20, BLOB_SIZE = 16384 };

// Serves twice: as the tail of each offer, and as the filter for filed key types. A filed ssh-dss
// key is not in it and so adds nothing to the offer.
const char DEFAULT_ALGORITHMS[] = "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,"
                                  "rsa-sha2-512,rsa-sha2-256";

// The algorithms that show a key of the type.
const char* algorithms_of(const char* type, std::size_t len)
{
    // An RSA key is filed under one type name but can sign with either SHA-2 algorithm. For other
    // types the null result tells the caller to try the type name itself as the algorithm.
    if (len == 7 && std::memcmp(type, "ssh-rsa", 7) == 0)
        return "rsa-sha2-512,rsa-sha2-256";
    return nullptr;
}

// Whether the comma-separated list holds the name (len bytes).
bool list_has(const char* list, const char* name, std::size_t len)
{
    for (const char* q = list; *q;) {
        const char* c = std::strchr(q, ',');
        std::size_t ql = c ? (std::size_t)(c - q) : std::strlen(q);
        // The lengths must agree as well, so "rsa-sha2-25" does not match "rsa-sha2-256".
        if (ql == len && std::memcmp(q, name, len) == 0)
            return true;
        q = c ? c + 1 : q + ql;
    }
    return false;
}

// Appends the comma-separated names of list to out unless there already.
void add_names(char* out, std::size_t size, const char* list)
{
    for (const char* p = list; *p;) {
        const char* comma = std::strchr(p, ',');
        std::size_t l = comma ? (std::size_t)(comma - p) : std::strlen(p);
        std::size_t n = std::strlen(out);
        // The 2 is for the comma and the closing zero: with 10 bytes in out and a name of 4, a
        // size of 16 is just enough. A name that does not fit is left out whole, and a shorter one
        // after it may still go in.
        if (l > 0 && !list_has(out, p, l) && n + l + 2 <= size) {
            if (n)
                out[n++] = ',';
            std::memcpy(out + n, p, l);
            out[n + l] = 0;
        }
        p = comma ? comma + 1 : p + l;
    }
}

// One verdict with the file it came from. While v.match is unknown, no file has given that
// verdict.
struct Finding {
    HostKeyVerdict v;
    char file[PATH_SIZE] = "";
};

// The key as OpenSSH names its kind in a fingerprint line ("ED25519").
const char* key_label(const char* type)
{
    // The three ECDSA curves share one label. A type not listed comes back as the caller's own
    // pointer, so the result lives no longer than type does.
    if (std::strcmp(type, "ssh-ed25519") == 0)
        return "ED25519";
    if (std::strncmp(type, "ecdsa-sha2-", 11) == 0)
        return "ECDSA";
    if (std::strcmp(type, "ssh-rsa") == 0)
        return "RSA";
    if (std::strcmp(type, "ssh-dss") == 0)
        return "DSA";
    return type;
}

// Files the key: ~/.ssh made (0700) when missing, the line appended to
// known_hosts (made 0600 when missing) on a line of its own.
bool file_key(const char* path, const char* line, char* why, std::size_t size)
{
    char dir[PATH_SIZE];
    std::snprintf(dir, sizeof dir, "%s", path);
    if (char* slash = std::strrchr(dir, '/')) {
        *slash = 0;
        // An existing directory is the normal case. Just the last level is made, so the home
        // directory itself must exist.
        if (mkdir(dir, 0700) != 0 && errno != EEXIST) {
            std::snprintf(why, size, "%s", std::strerror(errno));
            return false;
        }
    }
    // Reading is needed for the look at the last byte below. O_APPEND puts each write at the
    // file's current end, even if another program has added to it meanwhile. With O_NOFOLLOW the
    // open fails when known_hosts itself is a symbolic link.
    int fd = ::open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::snprintf(why, size, "%s", std::strerror(errno));
        return false;
    }
    bool ok = true;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        // Starts as a newline so that a failed read adds nothing. Without the check, a file
        // lacking its final newline would get the new entry glued to its last line.
        char last = '\n';
        if (pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
            ok = write(fd, "\n", 1) == 1;
    }
    std::size_t n = std::strlen(line);
    if (ok && write(fd, line, n) != (ssize_t)n)
        ok = false;
    if (!ok)
        std::snprintf(why, size, "%s", std::strerror(errno));
    // Some file systems report a failed write only at close. An earlier error keeps its own text
    // in why.
    if (::close(fd) != 0 && ok) {
        std::snprintf(why, size, "%s", std::strerror(errno));
        ok = false;
    }
    return ok;
}

} // namespace

// Only the order depends on the files. With just "ssh-rsa" filed, out starts
// "rsa-sha2-512,rsa-sha2-256,ssh-ed25519" and goes on with the ECDSA names. The result is meant
// for the hostkeys argument of sftp_handshake, so it has to be made before that call.
void sftp_host_key_algorithms(const char* host, int port, char* out, std::size_t size)
{
    out[0] = 0;
    char name[KNOWN_HOST_NAME_SIZE];
    // Without a name nothing can be looked up, so the usual list is offered; sftp_check_host_key
    // later refuses such a host.
    if (known_host_name(host, port, name, sizeof name) != 0) {
        std::snprintf(out, size, "%s", DEFAULT_ALGORITHMS);
        return;
    }
    char types[512] = "";
    char user_file[PATH_SIZE];
    std::vector<char> text;
    if (sftp_home_path(".ssh/known_hosts", user_file, sizeof user_file) &&
        sftp_read_file(user_file, &text, FILE_LIMIT))
        known_key_types(text.data(), text.size(), name, types, sizeof types);
    if (sftp_read_file(sftp_system_known_hosts(), &text, FILE_LIMIT))
        known_key_types(text.data(), text.size(), name, types, sizeof types);
    // A filed type first, when the usual list offers it.
    for (const char* p = types; *p;) {
        const char* comma = std::strchr(p, ',');
        std::size_t l = comma ? (std::size_t)(comma - p) : std::strlen(p);
        char one[KEY_TYPE_SIZE];
        // A type name too long for the buffer is passed over, not cut.
        if (l < sizeof one) {
            std::snprintf(one, sizeof one, "%.*s", (int)l, p);
            const char* algs = algorithms_of(one, l);
            // "ssh-ed25519" is both a key type and an algorithm, so it is taken as it stands.
            if (!algs && list_has(DEFAULT_ALGORITHMS, one, l))
                algs = one;
            if (algs)
                add_names(out, size, algs);
        }
        p = comma ? comma + 1 : p + l;
    }
    // add_names skips what is there already, so the filed types keep their place at the front.
    add_names(out, size, DEFAULT_ALGORITHMS);
}

// Call after sftp_handshake has succeeded. Both files are read before anything is decided, and the
// verdicts then rank: revoked, known, changed, and last the question to the user.
VfsResult sftp_check_host_key(SftpLink& l, const char* host, int port, char* why, std::size_t size)
{
    ssh_key key = nullptr;
    char* b64 = nullptr;
    unsigned char blob[BLOB_SIZE];
    int blob_len = -1;
    // The key is exported as base64 and decoded again to get the raw bytes that the files are
    // compared with. If a step fails, blob_len stays -1 and the pointers not yet set stay null,
    // which both free calls accept.
    if (ssh_get_server_publickey(l.ssh, &key) == SSH_OK && ssh_pki_export_pubkey_base64(key, &b64) == SSH_OK)
        blob_len = base64_decode(b64, std::strlen(b64), blob, sizeof blob);
    ssh_string_free_char(b64);
    ssh_key_free(key);
    char type[KEY_TYPE_SIZE];
    if (blob_len <= 0 || !key_blob_type(blob, (std::size_t)blob_len, type, sizeof type)) {
        std::snprintf(why, size, "Värddatorns nyckel kan inte läsas"_cp);
        return VfsResult::refused;
    }
    char fingerprint[FINGERPRINT_SIZE];
    key_fingerprint(blob, (std::size_t)blob_len, fingerprint, sizeof fingerprint);
    control_message("[-]Värddatorns nyckel: %s %s"_cp, key_label(type), fingerprint);

    char name[KNOWN_HOST_NAME_SIZE];
    if (known_host_name(host, port, name, sizeof name) != 0) {
        std::snprintf(why, size, "Värddatorns namn är för långt"_cp);
        return VfsResult::refused;
    }
    char user_file[PATH_SIZE] = "";
    bool have_home = sftp_home_path(".ssh/known_hosts", user_file, sizeof user_file);
    Finding known, changed, revoked;
    const char* files[2] = {have_home ? user_file : nullptr, sftp_system_known_hosts()};
    std::vector<char> text;
    for (const char* file : files) {
        // A file that cannot be read counts as one without an entry for the host.
        if (!file || !sftp_read_file(file, &text, FILE_LIMIT))
            continue;
        HostKeyVerdict v = check_known_hosts(text.data(), text.size(), name, blob, (std::size_t)blob_len);
        Finding* f = v.match == HostKeyMatch::revoked   ? &revoked
                     : v.match == HostKeyMatch::known   ? &known
                     : v.match == HostKeyMatch::changed ? &changed
                                                        : nullptr;
        // The first finding of each kind stays. The user's file is read first, so its line is the
        // one named when both files agree. An unknown verdict gives a null f and leaves no trace.
        if (f && f->v.match == HostKeyMatch::unknown) {
            f->v = v;
            std::snprintf(f->file, sizeof f->file, "%s", file);
        }
    }
    // Tested first, so a revocation in the system's file wins even when the user's file holds the
    // same key as known.
    if (revoked.v.match != HostKeyMatch::unknown) {
        std::snprintf(why, size, "Värddatorns %s-nyckel är spärrad (@revoked) i %s rad %u"_cp, key_label(type),
                      revoked.file, revoked.v.line);
        ui_message(MB_WARN | MB_OK, "\n VARNING: värddatorns nyckel är spärrad! \n\n %s \n %s \n\n Spärrad på rad %u i \n %s. \n Inloggningen avbryts. \n"_cp,
                   key_label(type), fingerprint, revoked.v.line, revoked.file);
        return VfsResult::refused;
    }
    // Comes before the changed test: if one file holds this key and the other an older one, the
    // login goes on without a warning.
    if (known.v.match != HostKeyMatch::unknown) {
        control_message("[-]Nyckeln är känd (%s rad %u)"_cp, known.file, known.v.line);
        return VfsResult::ok;
    }
    // The user is not offered a way to accept the key here; the message names the file and line of
    // the saved one.
    if (changed.v.match != HostKeyMatch::unknown) {
        std::snprintf(why, size, "Värddatorns %s-nyckel har ändrats; den sparade står i %s rad %u"_cp,
                      key_label(type), changed.file, changed.v.line);
        ui_message(MB_WARN | MB_OK,
                   "\n VARNING: värddatorns nyckel har ändrats! \n\n Någon kan avlyssna förbindelsen, eller så har \n värddatorn fått en ny nyckel. Den nya nyckeln är \n %s %s \n\n Den sparade nyckeln står på rad %u i \n %s. \n Inloggningen avbryts. \n"_cp,
                   key_label(type), fingerprint, changed.v.line, changed.file);
        return VfsResult::refused;
    }
    // Any answer but 1 declines, and then nothing is filed.
    if (ui_message(MB_YESNO,
                   "\n Värddatorn %s är okänd. \n\n %s-nyckelns fingeravtryck är \n %s \n\n Lita på värddatorn och spara nyckeln \n i %s? \n"_cp,
                   name, key_label(type), fingerprint, have_home ? user_file : "~/.ssh/known_hosts") != 1) {
        std::snprintf(why, size, "Värddatorns nyckel godtogs inte"_cp);
        return VfsResult::aborted;
    }
    // Base64 makes 4 characters of 3 bytes, so the largest blob, 16384 bytes, takes 21848 of these
    // 32768 and leaves 10920 for the rest of the line.
    char line[BLOB_SIZE * 2];
    char fail[256] = "";
    if (!have_home)
        std::snprintf(fail, sizeof fail, "ingen hemkatalog"_cp);
    else if (known_hosts_line(name, blob, (std::size_t)blob_len, line, sizeof line) != 0)
        std::snprintf(fail, sizeof fail, "raden blir för lång"_cp);
    // A failure to save is reported but does not stop the login, as the user has accepted the key.
    // With nothing filed, the next login asks again.
    if (!fail[0] && file_key(user_file, line, fail, sizeof fail))
        control_message("[-]Nyckeln sparad i %s"_cp, user_file);
    else
        control_message("[-]Nyckeln kunde inte sparas i %s: %s"_cp, user_file, fail);
    return VfsResult::ok;
}
