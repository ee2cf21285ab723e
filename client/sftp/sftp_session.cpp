// The SFTP session's login and logoff (see sftp_vfs.h): connection,
// identification, host key, authentication, the subsystem with the
// protocol's version, the starting folder and its listing.
#include <cstdio>
#include <cstring>
#include <libssh/libssh.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/base/ui_hooks.h"
#include "client/sftp/sftp_auth.h"
#include "client/sftp/sftp_connect.h"
#include "client/sftp/sftp_host_key.h"
#include "client/sftp/sftp_paths.h"
#include "client/sftp/sftp_vfs.h"
#include "platform/cp850.h"
#include "settings/settings.h"

// Takes an SFTP connection from a login request to a listed folder, and down again. open() settles
// host, port, user and folder and passes them to login(), which drops an older link, stores the
// target and runs connect, handshake, host key check, authentication, channel and
// start_subsystem() in that order, each only if the one before gave ok. login() sets connected_
// only after the last of these. A failure before that point closes the link directly; a later one
// on a session still connected goes through close().
VfsResult SftpVfs::open(const VfsLogin& login)
{
    begin();
    names_utf8_ = true; // what another login's listings said counts no more
    if (login.kind == VfsLogin::AGAIN) {
        if (!host_[0]) {
            set_error("Ingen tidigare inloggning att upprepa"_cp);
            return VfsResult::refused;
        }
        // Copies are needed because login() writes host_, user_ and login_dir_ from its arguments
        // and empties cwd_ before it uses dir; passing the members themselves would overwrite the
        // input.
        char host[SFTP_HOST_SIZE], user[SFTP_USER_SIZE], dir[DIR_PATH_SIZE];
        std::snprintf(host, sizeof host, "%s", host_);
        std::snprintf(user, sizeof user, "%s", user_);
        std::snprintf(dir, sizeof dir, "%s", cwd_[0] ? cwd_ : login_dir_);
        return this->login(host, port_, user, dir);
    }
    char user[SFTP_USER_SIZE] = "";
    if (login.kind == VfsLogin::NAMED && login.user && login.user[0])
        std::snprintf(user, sizeof user, "%s", login.user);
    else
        sftp_local_user(user, sizeof user);
    return this->login(login.host ? login.host : "", login.port ? login.port : 22, user, login.dir ? login.dir : "");
}

VfsResult SftpVfs::login(const char* host, int port, const char* user, const char* dir)
{
    if (connected_ || link_.ssh || link_.fd >= 0) {
        link_close(link_);
        connected_ = false;
    }
    // These checks come before anything is stored, so a refused login leaves the earlier target in
    // place for AGAIN, though the old link is already closed.
    if (std::strlen(host) >= sizeof host_ || std::strlen(user) >= sizeof user_ ||
        std::strlen(dir) >= sizeof login_dir_) {
        set_error("Värddatorns namn, användarid eller katalog är för lång"_cp);
        return VfsResult::refused;
    }
    if (!host[0] || std::strpbrk(host, "\r\n") || std::strpbrk(user, "\r\n") || std::strpbrk(dir, "\r\n")) {
        set_error("Värddatorns namn, användarid eller katalog kan inte skickas"_cp);
        return VfsResult::refused;
    }
    std::snprintf(host_, sizeof host_, "%s", host);
    std::snprintf(user_, sizeof user_, "%s", user);
    std::snprintf(login_dir_, sizeof login_dir_, "%s", dir);
    port_ = port;
    // Emptied until the server has named a folder; if this login fails, AGAIN finds cwd_ empty and
    // falls back to login_dir_.
    cwd_[0] = 0;
    last_id_ = 0;

    if (settings.auto_switch_to_control) {
        ui_show_screen(SCREEN_CONTROL);
        redraw_screen(REFRESH_CONTROL);
    }
    control_message("[-]Ansluter till %s port %d (SFTP)"_cp, host, port);
    ui_status("   Ansluter till %s ...   "_cp, host);
    char why[SFTP_ERROR_SIZE] = "";
    VfsResult r = sftp_tcp_connect(link_, host, port, why, sizeof why);
    char algorithms[1024];
    if (r == VfsResult::ok) {
        sftp_host_key_algorithms(host, port, algorithms, sizeof algorithms);
        r = sftp_handshake(link_, host, port, user, algorithms, why, sizeof why);
    }
    if (r == VfsResult::ok) {
        const char* banner = ssh_get_serverbanner(link_.ssh);
        control_message("[-]Värddatorn är %s"_cp, banner ? banner : "?");
        // Must stay between handshake and authentication: the key is known only after the first,
        // and the second would otherwise log in to a host whose key was not checked.
        r = sftp_check_host_key(link_, host, port, why, sizeof why);
    }
    char method[128] = "";
    if (r == VfsResult::ok) {
        ui_status("   Loggar in som %s ...   "_cp, user);
        r = sftp_authenticate(link_, user, host, method, sizeof method, why, sizeof why);
        if (r == VfsResult::ok)
            control_message("[-]Inloggad som %s med %s"_cp, user, method);
    }
    if (r == VfsResult::ok) {
        r = sftp_open_channel(link_, why, sizeof why);
        if (r == VfsResult::ok)
            r = start_subsystem();
    }
    if (r != VfsResult::ok) {
        // The sftp_ steps explain a failure in why, start_subsystem() in error_; the general text
        // is used only when both are empty.
        if (why[0]) {
            set_error("%s", why);
            control_message("[-]%s", why);
        } else if (!error_[0]) {
            set_error("Inloggningen misslyckades"_cp);
        }
        link_close(link_);
        connected_ = false;
        return r;
    }
    connected_ = true;
    char real[DIR_PATH_SIZE];
    // An empty dir becomes ".", which the server resolves to its own starting folder.
    r = realpath(dir[0] ? dir : ".", real, sizeof real);
    if (r == VfsResult::ok) {
        std::snprintf(cwd_, sizeof cwd_, "%s", real);
    } else if (r == VfsResult::refused && dir[0]) {
        // The folder asked for is not there: the server's own folder.
        control_message("[-]Katalogen %s: %s"_cp, dir, error_);
        r = realpath(".", real, sizeof real);
        if (r == VfsResult::ok)
            std::snprintf(cwd_, sizeof cwd_, "%s", real);
    }
    if (r != VfsResult::ok) {
        // A lost session may have cleared connected_ already, and then there is nobody to log off.
        if (connected_)
            close();
        return r == VfsResult::lost ? r : VfsResult::refused;
    }
    control_message("[-]Katalog %s"_cp, cwd_);
    // The listing's result is not looked at: a refused listing still leaves the user logged in,
    // and only a lost connection fails the login here.
    list(READ_CACHED);
    return connected_ ? VfsResult::ok : VfsResult::lost;
}

VfsResult SftpVfs::start_subsystem()
{
    // INIT with version 3, answered by VERSION.
    WireBytes p;
    // INIT and VERSION carry no request id in the protocol, hence false here and 0 in the wait
    // below; the version number stands first in the reply.
    std::size_t at = wire_begin(p, FXP_INIT, 0, false);
    wire_u32(p, 3);
    wire_end(p, at);
    send(p);
    uint8_t type = 0;
    VfsResult r = wait_reply(0, &type);
    if (r != VfsResult::ok)
        return r;
    WireReader w(reply_.data(), reply_.size());
    server_version_ = w.u32();
    // A version of 2 is refused, 3 or higher passes; w.bad catches a reply too short to hold the
    // number.
    if (type != FXP_VERSION || w.bad || server_version_ < 3) {
        set_error("Värddatorn talar inte SFTP version 3"_cp);
        control_message("[-]%s", error_);
        return VfsResult::refused;
    }
    control_message("[-]SFTP version %u"_cp, (unsigned)server_version_);
    return VfsResult::ok;
}

void SftpVfs::close()
{
    if (settings.auto_switch_to_control) {
        ui_show_screen(SCREEN_CONTROL);
        redraw_screen(REFRESH_CONTROL);
    }
    // Only a logged-in session gets the bookmark question and the logoff line; the link is closed
    // and the flag cleared either way.
    if (connected_) {
        ui_status("   Bryter kontakten med %s   "_cp, host_);
        if (settings.save_bookmark_at_logoff) {
            char spec[SFTP_HOST_SIZE + 16];
            host_spec(spec, sizeof spec);
            if (ui_message(MB_YESNO, "  Spara katalog                       \n\n  %s %s : %s  \n\n  som bokmärke?  "_cp,
                           user_, spec, cwd_) == 1)
                ui_offer_bookmark();
        }
        control_message("[-]Utloggad från %s"_cp, host_);
    }
    link_close(link_);
    connected_ = false;
    redraw_screen(REFRESH_ALL);
}
