// qarv-opt: compiles the settings text into the compiled settings file.
// Messages go to standard output; they are CP850 texts, shown as UTF-8.
// File names from the command line are printed as the bytes they are; text
// quoted from the settings file has its control bytes spelt out, so that a
// settings file cannot send escape sequences to the terminal.
#include "compiler/compile.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "compiler/ini.h"
#include "platform/cp850.h"
#include "platform/file_write.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/terminal.h"
#include "settings/keys.h"

// Prints a CP850 format: the format is turned into UTF-8 first, then the
// arguments are printed into it unchanged.
[[gnu::format(printf, 1, 2)]] static void say(const char* cp_format, ...)
{
    char format[1024];
    cp850::to_utf8(cp_format, std::strlen(cp_format), format, sizeof format, false);
    va_list ap;
    va_start(ap, cp_format);
    std::vfprintf(stdout, format, ap);
    va_end(ap);
}

enum FieldType { FIELD_FLAG, FIELD_INT, FIELD_TEXT, FIELD_TLS_MODE, FIELD_MLSD_MODE, FIELD_SECONDS };

// The words of ftp-tls, in any letter case.
static const struct {
    const char* word;
    int32_t value;
} tls_modes[] = {
    {"off", FTP_TLS_OFF},
    {"auto", FTP_TLS_AUTO},
    {"required", FTP_TLS_REQUIRED},
};

// The value of an ftp-tls word, or -1 for any other text.
static int32_t tls_mode_value(const char* word)
{
    for (const auto& m : tls_modes)
        if (strcasecmp(word, m.word) == 0)
            return m.value;
    return -1;
}

// The words of use-mlsd, in any letter case; the words of a flag that is
// off mean no as well.
static const struct {
    const char* word;
    int32_t value;
} mlsd_modes[] = {
    {"auto", USE_MLSD_AUTO},
    {"no", USE_MLSD_NO},
    {"off", USE_MLSD_NO},
    {"0", USE_MLSD_NO},
};

// The value of a use-mlsd word, or -1 for any other text.
static int32_t mlsd_mode_value(const char* word)
{
    for (const auto& m : mlsd_modes)
        if (strcasecmp(word, m.word) == 0)
            return m.value;
    return -1;
}

// The seconds of keepalive-seconds: digits alone, 0 (off) up to
// KEEPALIVE_SECONDS_MAX; -1 for any other text.  Unlike other numbers, 0
// is a value here.
static int32_t seconds_value(const char* word)
{
    std::size_t len = std::strlen(word);
    if (len == 0 || len > 4 || std::strspn(word, "0123456789") != len)
        return -1;
    int32_t v = (int32_t)std::strtol(word, nullptr, 10);
    return v <= KEEPALIVE_SECONDS_MAX ? v : -1;
}

// The options and network keys read one by one in record order; the
// listing flags and the transfer log name follow their own rules below.
static const struct {
    const char* section;
    const char* key;
    FieldType type;
    std::size_t offset;
    std::size_t size;
} plain_keys[] = {
    {"options", "debug", FIELD_FLAG, offsetof(Settings, debug), 4},
    {"options", "transfer-bell", FIELD_FLAG, offsetof(Settings, transfer_bell), 4},
    {"options", "login-bell", FIELD_FLAG, offsetof(Settings, login_bell), 4},
    {"options", "transfer-pause", FIELD_FLAG, offsetof(Settings, transfer_pause), 4},
    {"options", "log-transfers", FIELD_FLAG, offsetof(Settings, log_transfers), 4},
    {"options", "save-bookmark-at-logoff", FIELD_FLAG, offsetof(Settings, save_bookmark_at_logoff), 4},
    {"options", "auto-switch-to-control", FIELD_FLAG, offsetof(Settings, auto_switch_to_control), 4},
    {"options", "default-sort", FIELD_INT, offsetof(Settings, default_sort), 4},
    {"options", "default-dir-mode", FIELD_INT, offsetof(Settings, default_dir_mode), 4},
    {"network", "default-port", FIELD_INT, offsetof(Settings, default_port), 4},
    {"network", "firewalling", FIELD_INT, offsetof(Settings, firewalling), 4},
    {"network", "use-PASV-mode", FIELD_FLAG, offsetof(Settings, use_pasv_mode), 4},
    {"network", "ftp-tls", FIELD_TLS_MODE, offsetof(Settings, ftp_tls), 4},
    {"network", "tls-ca-file", FIELD_TEXT, offsetof(Settings, tls_ca_file), sizeof(Settings::tls_ca_file)},
    {"network", "anonymous-name", FIELD_TEXT, offsetof(Settings, anonymous_name), sizeof(Settings::anonymous_name)},
    {"network", "anonymous-password", FIELD_TEXT, offsetof(Settings, anonymous_password), sizeof(Settings::anonymous_password)},
    {"network", "proxy-server", FIELD_TEXT, offsetof(Settings, proxy_server), sizeof(Settings::proxy_server)},
    {"network", "proxy-login", FIELD_TEXT, offsetof(Settings, proxy_login), sizeof(Settings::proxy_login)},
    {"options", "bookmarks-file", FIELD_TEXT, offsetof(Settings, bookmarks_file), sizeof(Settings::bookmarks_file)},
    {"options", "default-download-path", FIELD_TEXT, offsetof(Settings, default_download_path), sizeof(Settings::default_download_path)},
    {"options", "text-viewer", FIELD_TEXT, offsetof(Settings, text_viewer), sizeof(Settings::text_viewer)},
    {"network", "use-mlsd", FIELD_MLSD_MODE, offsetof(Settings, use_mlsd), 4},
    {"network", "keepalive-seconds", FIELD_SECONDS, offsetof(Settings, keepalive_seconds), 4},
    {"options", "verify-resume", FIELD_FLAG, offsetof(Settings, verify_resume), 4},
};

// The colours section, in record order from pointer-marked-dir on.
static const char* const colour_keys[] = {
    "pointer-marked-dir", "pointer-marked", "pointer-dir", "pointer",
    "marked-dir", "marked", "dir", "regular-file",
    "status", "status-local", "transfer-status", "help",
    "dialog-box-text", "dialog-box-text-warn", "dialog-box-selected", "dialog-box-entryfield",
    "controlconn-header", "controlconn-respline", "controlconn-command", "controlconn-comment",
    "bookmark-background", "bookmark-pointer", "viewer-text", "viewer-header",
};
static_assert(sizeof colour_keys / sizeof colour_keys[0] ==
              offsetof(Settings, viewer_header) - offsetof(Settings, pointer_marked_dir) + 1);

// Stores a text with zero bytes after it to the end of the field, so that
// no part of an earlier, longer value stays in the file.
static void put_text(char* field, std::size_t size, const char* value)
{
    std::memset(field, 0, size);
    std::snprintf(field, size, "%s", value);
}

// A text value found replaces the field (cut to its size); an absent key
// leaves it.
static void read_text(const char* text, const char* section, const char* key, char* field,
                      std::size_t size)
{
    char v[INI_FIELD_MAX];
    if (GetString(text, section, key, 1, v, sizeof v))
        put_text(field, size, v);
}

void compile_read_settings(const char* text, Settings* s)
{
    settings_defaults(s);
    unsigned char* rec = reinterpret_cast<unsigned char*>(s);

    unsigned char* colours = rec + offsetof(Settings, pointer_marked_dir);
    for (std::size_t i = 0; i < sizeof colour_keys / sizeof colour_keys[0]; i++)
        colours[i] = GetColour(text, "colours", colour_keys[i], colours[i]);

    for (const auto& k : plain_keys) {
        if (k.type == FIELD_TEXT) {
            read_text(text, k.section, k.key, reinterpret_cast<char*>(rec + k.offset), k.size);
            continue;
        }
        int32_t v;
        std::memcpy(&v, rec + k.offset, sizeof v);
        if (k.type == FIELD_TLS_MODE) {
            // A word that is none of the three is taken as required: a typo
            // must never send the password in clear.
            char word[INI_FIELD_MAX];
            if (GetString(text, k.section, k.key, 1, word, sizeof word))
                v = tls_mode_value(word) >= 0 ? tls_mode_value(word) : FTP_TLS_REQUIRED;
        } else if (k.type == FIELD_MLSD_MODE || k.type == FIELD_SECONDS) {
            // Any other text keeps the default (and is reported).
            char word[INI_FIELD_MAX];
            if (GetString(text, k.section, k.key, 1, word, sizeof word)) {
                int32_t found = k.type == FIELD_MLSD_MODE ? mlsd_mode_value(word) : seconds_value(word);
                if (found >= 0)
                    v = found;
            }
        } else {
            v = k.type == FIELD_FLAG ? GetBool(text, k.section, k.key, v) : GetInt(text, k.section, k.key, v);
        }
        std::memcpy(rec + k.offset, &v, sizeof v);
    }

    int32_t dereference = GetBool(text, "options", "dereference-links", 1);
    int32_t dotted = GetBool(text, "options", "show-dotted", 1);
    char flags[sizeof s->listing_flags];
    std::snprintf(flags, sizeof flags, "-l%s%s", dereference ? "L" : "", dotted ? "a" : "");
    put_text(s->listing_flags, sizeof s->listing_flags, flags);
    s->use_flags = 1;

    // The log name exists only while logging is on.
    put_text(s->log_transfers_name, sizeof s->log_transfers_name, "");
    if (s->log_transfers) {
        put_text(s->log_transfers_name, sizeof s->log_transfers_name, "qarv.fls");
        read_text(text, "options", "log-transfers-name", s->log_transfers_name,
                  sizeof s->log_transfers_name);
    }
}

enum { KEY_ITEMS_MAX = 64 };

static void visible(const char* in, char* out, std::size_t outsz);

bool compile_report_tls_mode(const char* text)
{
    char word[INI_FIELD_MAX];
    if (!GetString(text, "network", "ftp-tls", 1, word, sizeof word) || tls_mode_value(word) >= 0)
        return false;
    char shown[INI_FIELD_MAX * 4];
    visible(word, shown, sizeof shown);
    say("felaktigt värde för ftp-tls: [%s] (off, auto eller required); required används\n"_cp, shown);
    return true;
}

int compile_report_values(const char* text)
{
    int reported = 0;
    char word[INI_FIELD_MAX];
    char shown[INI_FIELD_MAX * 4];
    if (GetString(text, "network", "use-mlsd", 1, word, sizeof word) && mlsd_mode_value(word) < 0) {
        visible(word, shown, sizeof shown);
        say("felaktigt värde för use-mlsd: [%s] (auto eller no); auto används\n"_cp, shown);
        reported++;
    }
    if (GetString(text, "network", "keepalive-seconds", 1, word, sizeof word) && seconds_value(word) < 0) {
        visible(word, shown, sizeof shown);
        say("felaktigt värde för keepalive-seconds: [%s] (0 till %d); %d används\n"_cp, shown,
            (int)KEEPALIVE_SECONDS_MAX, (int)KEEPALIVE_SECONDS_DEFAULT);
        reported++;
    }
    return reported;
}

// Copies settings text for a message with control bytes (below 32, and 127)
// written as \xNN; bytes from 128 on stay, as the names are shown as bytes.
static void visible(const char* in, char* out, std::size_t outsz)
{
    std::size_t o = 0;
    for (const unsigned char* p = (const unsigned char*)in; *p; p++) {
        bool control = *p < 0x20 || *p == 0x7F;
        std::size_t need = control ? 4 : 1;
        if (o + need >= outsz)
            break;
        if (control)
            std::snprintf(out + o, outsz - o, "\\x%02x", *p);
        else
            out[o] = (char)*p;
        o += need;
    }
    if (outsz > 0)
        out[o] = 0;
}

int compile_apply_keys(const char* text, int32_t keymap[KEYMAP_SIZE], const char* path)
{
    int errors = 0;
    // The file is named by its last part, as the user knows it.
    const char* file = path ? std::strrchr(path, '/') : nullptr;
    file = file ? file + 1 : path;
    for (const ActionName& a : action_names) {
        // The value is fetched once; its items are then taken one by one.
        char raw[INI_FIELD_MAX];
        if (!GetRaw(text, "keys", a.name, raw, sizeof raw))
            continue;
        long line = 0; // found at the first wrong name, so that a good file costs nothing
        for (int n = 1; n <= KEY_ITEMS_MAX; n++) {
            char item[INI_KEYNAME_MAX];
            if (!GetField(raw, n, item, sizeof item))
                break;
            int code = KeyNameToCode(item);
            if (code < 0 || code >= KEYMAP_SIZE) {
                char shown[INI_KEYNAME_MAX * 4];
                visible(item, shown, sizeof shown);
                if (path && line == 0)
                    line = ini_file_line(path, text, FindKeyLine(text, "keys", a.name));
                if (line > 0)
                    say("felaktigt tangentnamn: [%s] på rad %ld i %s\n"_cp, shown, line, file);
                else
                    say("felaktigt tangentnamn: [%s]\n"_cp, shown);
                errors++;
                continue;
            }
            keymap[code] = a.action;
        }
    }
    return errors;
}

// Lets the user read the key errors before the client takes the screen
// back.  Only a terminal is waited for: run with its input from a file, a
// pipe or /dev/null there is nobody to press a key.
static void wait_for_key()
{
    std::fflush(stdout);
    if (!isatty(STDIN_FILENO))
        return;
    kbd_set_binary();
    GetKey();
    term_restore();
}

int compile_write_file(const char* path, const Settings* s)
{
    // No O_TRUNC: bytes after the checksum of an older, longer file stay.
    // A link is not followed: the client checks that the compiled file is a
    // plain file before it runs the compiler, and the file must still be
    // that one when it is written.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;

    int32_t sum = settings_checksum(s);
    unsigned char check[4] = {
        (unsigned char)((uint32_t)sum & 0xFF),
        (unsigned char)(((uint32_t)sum >> 8) & 0xFF),
        (unsigned char)(((uint32_t)sum >> 16) & 0xFF),
        (unsigned char)(((uint32_t)sum >> 24) & 0xFF),
    };
    char header[SETTINGS_HEADER_SIZE];
    settings_header(header);

    const struct {
        const void* data;
        std::size_t len;
    } parts[] = {{header, sizeof header}, {s, sizeof *s}, {check, sizeof check}};
    // After the first failure the rest is not tried: the file is damaged
    // whatever follows.
    bool ok = true;
    for (const auto& part : parts)
        if (ok && !file_write_all(fd, part.data, part.len))
            ok = false;
    // A failing close can mean the data never reached the file.
    if (close(fd) != 0)
        ok = false;
    return ok ? 0 : -1;
}

int qarv_opt_run(int argc, char** argv)
{
    if (argc != 3) {
        say("qarv-opt : felaktigt antal parametrar\n"_cp);
        say("\nqarv-opt : konverterar qarv.ini till qarv.bin\n"
            "användning : qarv-opt <qarv.ini> <qarv.bin>\n"
            "filnamnen måste vara kompletta, ingen sökning görs\n\n"_cp);
        return 1;
    }
    const char* ini_path = argv[1];
    const char* bin_path = argv[2];

    // O_NONBLOCK: a FIFO given by mistake must not block the open.
    int probe = open(ini_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) {
        say("qarv-opt : filen '%s' finns inte\n"_cp, ini_path);
        return 2;
    }
    close(probe);

    char* text = nullptr;
    std::size_t size = 0;
    int status = LoadIni(ini_path, &text, &size);
    if (status != INI_LOADED) {
        if (status == INI_TOO_LARGE)
            say("qarv-opt : filen '%s' är för stor (mer än 64 MiB)\n"_cp, ini_path);
        say("\aallvarligt fel när qarv.ini skulle laddas; avslutar\n"_cp);
        return 1;
    }

    Settings s;
    compile_read_settings(text, &s);
    bool bad_value = compile_report_tls_mode(text);
    if (compile_report_values(text) > 0)
        bad_value = true;
    int errors = compile_apply_keys(text, s.keymap, ini_path);
    if (errors != 0) {
        say("%d fel upptäckta när tangentdefinitionerna bearbetades.\nTryck på en tangent...\n"_cp,
            errors);
        wait_for_key();
    } else if (bad_value) {
        say("Tryck på en tangent...\n"_cp);
        wait_for_key();
    }
    DeAllocate(text);

    if (compile_write_file(bin_path, &s) < 0) {
        say("qarv-opt : kan inte skriva till filen '%s'\n"_cp, bin_path);
        return 3;
    }
    say("\nqarv-opt : ok\n"_cp);
    return 0;
}
