// The login's authentication (see sftp_auth.h).
#include "client/sftp/sftp_auth.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libssh/libssh.h>
#include <sys/stat.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/ui_hooks.h"
#include "client/sftp/sftp_paths.h"
#include "platform/cp850.h"

namespace {

// Logs a user in over an SSH link by trying one method after another until the server accepts.
// Each method is a function that ends in a Step: DONE stops with success, NEXT lets the following
// method try, DECLINED and GONE end the whole login. The libssh authentication calls go through
// auth_call, and outcome turns their codes into Steps. sftp_authenticate holds the order and gives
// the final VfsResult. Answers typed by the user live in local buffers that are wiped on each way
// out.
enum { TRIES = 3, PATH_SIZE = 1024, SECRET_SIZE = FIELD_WIDTH_MAX + 1 };

const char* const KEY_FILES[] = {"id_ed25519", "id_ecdsa", "id_rsa"};

// What became of one step.
enum Step { DONE, NEXT, DECLINED, GONE };

// What each step needs, passed by reference. user and host serve the questions on the screen only:
// the libssh calls get a null user name and so use the one set in the session.
struct Auth {
    SftpLink& l;
    const char* user;
    const char* host;
};

// A libssh authentication call until it gives more than "again".
template <typename F>
int auth_call(Auth& a, F call)
{
    // The call may run several times, so all it refers to must stay alive and unchanged until this
    // returns; a typed password is therefore wiped only afterwards.
    return link_retry(a.l, SSH_AUTH_AGAIN, sftp_connect_timeout(), call);
}

Step outcome(Auth& a, int rc)
{
    if (rc == SSH_AUTH_SUCCESS)
        return DONE;
    // The user's break is tested before the state of the link, so that breaking off is reported as
    // such and not as a lost connection.
    if (rc == LINK_BROKEN_OFF)
        return DECLINED;
    if (rc == SSH_AUTH_ERROR || rc == LINK_TIMED_OUT || a.l.broken)
        return GONE;
    // What remains, such as a denial, leaves the connection usable for another method.
    return NEXT;
}

// The passphrase question of a key, for libssh's key import.
struct PassphraseAsk {
    // Lives across the attempts of key_file: asked counts the questions over all of them, and
    // declined tells Esc from a passphrase that did not fit.
    const char* key;
    int asked = 0;
    bool declined = false;
};

int ask_passphrase(const char*, char* buf, std::size_t len, int, int, void* userdata)
{
    PassphraseAsk* q = (PassphraseAsk*)userdata;
    char field[SECRET_SIZE] = "";
    // libssh calls this once per import, so the second question comes from the next attempt in
    // key_file, and the count shows that the first answer failed.
    int r = q->asked ? ui_ask(field, sizeof field, FIELD_SECRET,
                              " Fel lösenfras? Ange lösenfrasen för %s igen (Esc hoppar över nyckeln) : "_cp, q->key)
                     : ui_ask(field, sizeof field, FIELD_SECRET, " Lösenfras för nyckeln %s : "_cp, q->key);
    q->asked++;
    if (r == FIELD_ESC) {
        // The return value alone would look like a failed import; the flag lets key_file leave the
        // key without another try or a message.
        q->declined = true;
        explicit_bzero(field, sizeof field);
        return -1;
    }
    std::snprintf(buf, len, "%s", field);
    explicit_bzero(field, sizeof field);
    return 0;
}

bool file_exists(const char* path)
{
    struct stat st;
    // Symbolic links are followed, so a link to a key file counts; a directory of that name does
    // not.
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

Step agent(Auth& a)
{
    const char* sock = std::getenv("SSH_AUTH_SOCK");
    // Without a socket there is no agent to ask, and the login goes on with the key files.
    if (!sock || !sock[0])
        return NEXT;
    return outcome(a, auth_call(a, [&] { return ssh_userauth_agent(a.l.ssh, nullptr); }));
}

// One key file of ~/.ssh: its public half offered first when there is
// one (so that a passphrase is asked only for a key the server takes),
// then the private key.
Step key_file(Auth& a, const char* file, char* method, std::size_t msize)
{
    char rel[64], path[PATH_SIZE], pub[PATH_SIZE + 8];
    std::snprintf(rel, sizeof rel, ".ssh/%s", file);
    if (!sftp_home_path(rel, path, sizeof path) || !file_exists(path))
        return NEXT;
    std::snprintf(pub, sizeof pub, "%s.pub", path);
    ssh_key pubkey = nullptr;
    // A missing or unreadable public half is no obstacle: the private key is then tried directly.
    if (file_exists(pub) && ssh_pki_import_pubkey_file(pub, &pubkey) == SSH_OK) {
        int rc = auth_call(a, [&] { return ssh_userauth_try_publickey(a.l.ssh, nullptr, pubkey); });
        ssh_key_free(pubkey);
        Step s = outcome(a, rc);
        // DONE means here that the server would take the key, not that the user is logged in. With
        // NEXT the key is left before any passphrase is asked.
        if (s != DONE)
            return s;
    }
    ssh_key key = nullptr;
    PassphraseAsk ask{file};
    for (int attempt = 0; attempt < TRIES && !key; attempt++) {
        // Tells whether this attempt asked anything. A key without a passphrase that fails to load
        // leaves the count as it was, and trying again would fail alike; after a wrong passphrase
        // the count has grown, and the loop asks up to TRIES times.
        int asked_before = ask.asked;
        if (ssh_pki_import_privkey_file(path, nullptr, ask_passphrase, &ask, &key) != SSH_OK)
            key = nullptr;
        if (ask.declined || ask.asked == asked_before)
            break; // skipped, or unreadable whatever the passphrase
    }
    if (!key) {
        if (!ask.declined)
            control_message("[-]Nyckeln %s kan inte läsas"_cp, path);
        // Esc at the passphrase gives NEXT as well: it skips this key alone, while Esc at a
        // password ends the login.
        return NEXT;
    }
    int rc = auth_call(a, [&] { return ssh_userauth_publickey(a.l.ssh, nullptr, key); });
    ssh_key_free(key);
    Step s = outcome(a, rc);
    if (s == DONE)
        std::snprintf(method, msize, "nyckeln %s"_cp, file);
    return s;
}

// Keyboard-interactive: the server's prompts asked one by one, hidden
// unless the server says they may echo.
Step keyboard_interactive(Auth& a)
{
    // A round is a whole exchange from the start. Only a refusal leads to another one; success,
    // Esc or a lost link leaves at once.
    for (int round = 0; round < TRIES; round++) {
        int rc = auth_call(a, [&] { return ssh_userauth_kbdint(a.l.ssh, nullptr, nullptr); });
        // The server may ask in several batches. Each is answered in full and sent by the next
        // call, which brings either more prompts or the verdict. A batch without prompts just
        // passes on.
        while (rc == SSH_AUTH_INFO) {
            int n = ssh_userauth_kbdint_getnprompts(a.l.ssh);
            const char* instruction = ssh_userauth_kbdint_getinstruction(a.l.ssh);
            // The server's text goes in as an argument, not as the format, so a percent sign in it
            // is shown as it is.
            if (instruction && instruction[0])
                control_message("[-]%s", instruction);
            for (int i = 0; i < n; i++) {
                char echo = 0;
                const char* prompt = ssh_userauth_kbdint_getprompt(a.l.ssh, (unsigned)i, &echo);
                char field[SECRET_SIZE] = "";
                int r = round == 0
                            ? ui_ask(field, sizeof field, echo ? 0 : FIELD_SECRET, " %s@%s %s "_cp, a.user, a.host,
                                     prompt ? prompt : "")
                            : ui_ask(field, sizeof field, echo ? 0 : FIELD_SECRET, " Fel? %s@%s %s "_cp, a.user,
                                     a.host, prompt ? prompt : "");
                if (r == FIELD_ESC) {
                    explicit_bzero(field, sizeof field);
                    return DECLINED;
                }
                int set = ssh_userauth_kbdint_setanswer(a.l.ssh, (unsigned)i, field);
                explicit_bzero(field, sizeof field);
                if (set < 0)
                    return GONE;
            }
            rc = auth_call(a, [&] { return ssh_userauth_kbdint(a.l.ssh, nullptr, nullptr); });
        }
        Step s = outcome(a, rc);
        if (s != NEXT)
            return s;
        // After the last round the message is left out, as the caller then reports the refusal.
        if (round + 1 < TRIES)
            control_message("[-]Inloggningen godtogs inte"_cp);
    }
    return NEXT;
}

Step password(Auth& a)
{
    for (int attempt = 0; attempt < TRIES; attempt++) {
        char field[SECRET_SIZE] = "";
        int r = attempt == 0 ? ui_ask(field, sizeof field, FIELD_SECRET, " Lösenord för %s@%s : "_cp, a.user, a.host)
                             : ui_ask(field, sizeof field, FIELD_SECRET,
                                      " Fel lösenord? Ange det igen (Esc avbryter) : "_cp);
        if (r == FIELD_ESC) {
            explicit_bzero(field, sizeof field);
            return DECLINED;
        }
        // field is captured by reference and must keep its text through the retries inside
        // auth_call.
        int rc = auth_call(a, [&] { return ssh_userauth_password(a.l.ssh, nullptr, field); });
        explicit_bzero(field, sizeof field);
        Step s = outcome(a, rc);
        if (s != NEXT)
            return s;
    }
    return NEXT;
}

// For DECLINED and GONE only; the callers have dealt with DONE and NEXT before.
VfsResult result(Step s, Auth& a, char* why, std::size_t size)
{
    if (s == DECLINED) {
        std::snprintf(why, size, "Inloggningen avbröts"_cp);
        return VfsResult::aborted;
    }
    std::snprintf(why, size, "Förbindelsen bröts under inloggningen: %s"_cp, ssh_get_error(a.l.ssh));
    return VfsResult::lost;
}

} // namespace

VfsResult sftp_authenticate(SftpLink& l, const char* user, const char* host, char* method, std::size_t msize,
                            char* why, std::size_t size)
{
    Auth a{l, user, host};
    // Has to come first: libssh knows the server's list of methods only after this request has
    // been answered, and ssh_userauth_list below reads it.
    int rc = auth_call(a, [&] { return ssh_userauth_none(l.ssh, nullptr); });
    Step s = outcome(a, rc);
    if (s == DONE) {
        std::snprintf(method, msize, "none");
        return VfsResult::ok;
    }
    if (s != NEXT)
        return result(s, a, why, size);
    int methods = ssh_userauth_list(l.ssh, nullptr);
    debug_log("sftp: the server takes methods 0x%x\n", (unsigned)methods);
    if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
        s = agent(a);
        if (s == DONE) {
            std::snprintf(method, msize, "SSH-agenten"_cp);
            return VfsResult::ok;
        }
        for (const char* file : KEY_FILES) {
            // Covers the agent's result as well: when the link went during that step, no key file
            // is tried.
            if (s != NEXT)
                break;
            s = key_file(a, file, method, msize);
            if (s == DONE)
                return VfsResult::ok;
        }
        if (s != NEXT)
            return result(s, a, why, size);
    }
    // The password method is used only when keyboard-interactive is not offered, so a user who
    // failed there is not asked for the same password three times more.
    if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
        s = keyboard_interactive(a);
        if (s == DONE) {
            std::snprintf(method, msize, "lösenord (keyboard-interactive)"_cp);
            return VfsResult::ok;
        }
    } else if (methods & SSH_AUTH_METHOD_PASSWORD) {
        s = password(a);
        if (s == DONE) {
            std::snprintf(method, msize, "lösenord"_cp);
            return VfsResult::ok;
        }
    }
    // With neither method offered, s is still NEXT from the steps above and the login ends as
    // refused.
    if (s != NEXT)
        return result(s, a, why, size);
    std::snprintf(why, size, "Värddatorn godtog ingen inloggning för %s"_cp, user);
    return VfsResult::refused;
}
