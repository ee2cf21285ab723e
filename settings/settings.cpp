// The process's Settings record, its defaults, and the two pieces of the
// compiled file that surround it: the version header and the checksum.
// Reading and writing the file is left to the client and the compiler.
#include "settings/settings.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "settings/keys.h"

// The record is written and read byte for byte; its integers are defined
// as little-endian.
static_assert(std::endian::native == std::endian::little);

// Zero-initialised as a static object, so until settings_defaults or a load fills it, its key map
// slots are 0 rather than the unbound value -1.
Settings settings;

static void set_text(char* field, std::size_t size, const char* value)
{
    // Text too long for the field is cut to size - 1 bytes and still terminated; the "%s" keeps a
    // percent sign in value literal.
    std::snprintf(field, size, "%s", value);
}

void settings_defaults(Settings* s)
{
    // Clears the text tails and reserved bytes too, since the checksum covers the whole record.
    // Fields not assigned below take their default from here: ftp_tls becomes FTP_TLS_OFF, and the
    // password and proxy texts become empty.
    std::memset(s, 0, sizeof *s);

    s->debug = 0;
    s->transfer_bell = 1;
    s->login_bell = 1;
    s->transfer_pause = 1;
    s->log_transfers = 1;
    s->save_bookmark_at_logoff = 0;
    s->auto_switch_to_control = 0;
    s->default_sort = 0;
    s->default_dir_mode = 1;
    set_text(s->listing_flags, sizeof s->listing_flags, "-lLa");
    s->use_flags = 1;
    s->default_port = 21;
    s->firewalling = 0;
    s->use_pasv_mode = 0;
    set_text(s->anonymous_name, sizeof s->anonymous_name, "anonymous");
    set_text(s->log_transfers_name, sizeof s->log_transfers_name, "qarv.fls");
    set_text(s->bookmarks_file, sizeof s->bookmarks_file, "qarv.mrk");
    set_text(s->text_viewer, sizeof s->text_viewer, "tedit.exe");
    s->use_mlsd = USE_MLSD_AUTO;
    s->keepalive_seconds = KEEPALIVE_SECONDS_DEFAULT;
    s->verify_resume = 1;

    // High digit is the background, low digit the foreground: 0x3E is background 3 with foreground
    // 14.
    s->pointer_marked_dir = 0x3E;
    s->pointer_marked = 0x3E;
    s->pointer_dir = 0x30;
    s->pointer = 0x30;
    s->marked_dir = 0x0E;
    s->marked = 0x0E;
    s->dir = 0x02;
    s->regular_file = 0x07;
    s->status = 0x17;
    s->status_local = 0x1F;
    s->transfer_status = 0x17;
    s->help = 0x30;
    s->dialog_box_text = 0x17;
    s->dialog_box_text_warn = 0x47;
    s->dialog_box_selected = 0x7F;
    s->dialog_box_entryfield = 0x30;
    s->controlconn_header = 0x17;
    s->controlconn_respline = 0x07;
    s->controlconn_command = 0x0A;
    s->controlconn_comment = 0x0C;
    s->bookmark_background = 0x70;
    s->bookmark_pointer = 0x30;
    s->viewer_text = 0x07;
    s->viewer_header = 0x30;

    default_keymap(s->keymap);
}

void settings_header(char out[SETTINGS_HEADER_SIZE])
{
    std::memset(out, 0, SETTINGS_HEADER_SIZE);
    // The current texts give 12 + 18 + 10 = 40 characters, so 24 zero bytes follow.
    std::snprintf(out, SETTINGS_HEADER_SIZE, "[%-10s][%-16s][%s]", QARV_VERSION, QARV_DATE, QARV_SETTINGS_LAYOUT);
}

int32_t settings_checksum(const Settings* s)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    int32_t sum = 0;
    // Byte 0xFF counts as -1, so an unbound key slot adds -4. The sum stays within 3680 * 128 =
    // 471,040 either way and cannot overflow.
    for (std::size_t i = 0; i < sizeof *s; i++)
        sum += (int32_t)(signed char)p[i];
    return sum;
}

char settings_folder[SETTINGS_FOLDER_SIZE] = "";

void set_settings_folder(const char* path)
{
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    if (!slash) {
        settings_folder[0] = 0;
        return;
    }
    // "/etc/qarv.ini" gives 4, keeping "/etc"; "/qarv.ini" gives 0, which would read as no folder.
    std::size_t len = (std::size_t)(slash - path);
    if (len == 0)
        len = 1; // the root itself
    // An overlong folder is dropped whole, not cut, as a shortened path would name another folder.
    if (len >= sizeof settings_folder) {
        settings_folder[0] = 0;
        return;
    }
    std::memcpy(settings_folder, path, len);
    settings_folder[len] = 0;
}

int settings_file_path(const char* field, std::size_t field_size, char* out, std::size_t out_size)
{
    // Bounds the read when the field has no terminator; the "%.*s" below relies on it.
    std::size_t len = strnlen(field, field_size);
    int n;
    // Testing for an empty folder here keeps the strlen - 1 index below from wrapping.
    if (len == 0 || field[0] == '/' || settings_folder[0] == 0)
        n = std::snprintf(out, out_size, "%.*s", (int)len, field);
    else
        n = std::snprintf(out, out_size, "%s%s%.*s", settings_folder,
                          settings_folder[std::strlen(settings_folder) - 1] == '/' ? "" : "/", (int)len, field);
    // snprintf returns the full length needed, so n equal to out_size already means the last
    // character was lost.
    if (n < 0 || (std::size_t)n >= out_size) {
        if (out_size)
            out[0] = 0;
        return -1;
    }
    return 0;
}
