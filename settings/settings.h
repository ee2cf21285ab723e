// The Settings record: every user setting in one fixed 3,680-byte layout
// that qarv-opt writes into qarv.bin and the client reads back byte for byte.
// Integers are 32-bit little-endian, texts NUL-terminated CP850 in fixed
// arrays, colours single PC attribute bytes (background, foreground nibble).
#pragma once
#include <cstddef>
#include <cstdint>

// Version and date texts carried by the compiled file's header and shown by
// the client's banner and version box.
#define QARV_VERSION " 0.70 "
#define QARV_DATE "May 11 1996"
// The record's layout as the compiled file's header names it: a file of
// another layout fails the header check and is compiled again.  Bump it
// whenever a field is added, moved or changes its meaning, and when the
// default key map binds more keys, so that files compiled before get them.
#define QARV_SETTINGS_LAYOUT "layout 4"

// Values of ftp-tls: off (plain FTP), auto (TLS when the server's FEAT
// offers AUTH TLS), required (no login without TLS).
enum { FTP_TLS_OFF = 0, FTP_TLS_AUTO = 1, FTP_TLS_REQUIRED = 2 };

// Values of use-mlsd: no (listings with LIST or NLST only), auto (MLSD
// where the server's FEAT lists MLST).
enum { USE_MLSD_NO = 0, USE_MLSD_AUTO = 1 };

// keepalive-seconds: 0 (off) up to an hour.
enum { KEEPALIVE_SECONDS_DEFAULT = 60, KEEPALIVE_SECONDS_MAX = 3600 };

enum {
    SETTINGS_SIZE = 3680,
    SETTINGS_HEADER_SIZE = 64,
    SETTINGS_FILE_SIZE = SETTINGS_HEADER_SIZE + SETTINGS_SIZE + 4,
    KEYMAP_SIZE = 512,
};

struct Settings {
    int32_t debug;                   // options / debug
    int32_t transfer_bell;           // options / transfer-bell
    int32_t login_bell;              // options / login-bell
    int32_t transfer_pause;          // options / transfer-pause
    int32_t log_transfers;           // options / log-transfers
    int32_t save_bookmark_at_logoff; // options / save-bookmark-at-logoff
    int32_t auto_switch_to_control;  // options / auto-switch-to-control (toggled at run time)
    int32_t default_sort;            // options / default-sort
    int32_t default_dir_mode;        // options / default-dir-mode
    char listing_flags[16];          // "-l" + "L" + "a" from dereference-links, show-dotted
    int32_t use_flags;               // always 1 in the file; toggled at run time
    int32_t default_port;            // network / default-port
    int32_t firewalling;             // network / firewalling
    int32_t use_pasv_mode;           // network / use-PASV-mode
    // The area that follows was reserved and written as zero; a zero in its
    // fields means a plain FTP dialogue, so an older qarv.bin reads the same.
    int32_t ftp_tls;                 // network / ftp-tls: FTP_TLS_OFF, _AUTO or _REQUIRED
    char tls_ca_file[128];           // network / tls-ca-file: extra CA or certificate file
    unsigned char reserved[4];       // written as zero
    char anonymous_name[32];         // network / anonymous-name
    char anonymous_password[64];     // network / anonymous-password
    char proxy_server[64];           // network / proxy-server
    char proxy_login[32];            // network / proxy-login
    char log_transfers_name[300];    // options / log-transfers-name (empty unless log-transfers)
    char bookmarks_file[300];        // options / bookmarks-file
    char default_download_path[300]; // options / default-download-path
    char text_viewer[300];           // options / text-viewer
    // colours, in file order
    unsigned char pointer_marked_dir;
    unsigned char pointer_marked;
    unsigned char pointer_dir;
    unsigned char pointer;
    unsigned char marked_dir;
    unsigned char marked;
    unsigned char dir;
    unsigned char regular_file;
    unsigned char status;
    unsigned char status_local;
    unsigned char transfer_status;
    unsigned char help;
    unsigned char dialog_box_text;
    unsigned char dialog_box_text_warn;
    unsigned char dialog_box_selected;
    unsigned char dialog_box_entryfield;
    unsigned char controlconn_header;
    unsigned char controlconn_respline;
    unsigned char controlconn_command;
    unsigned char controlconn_comment;
    unsigned char bookmark_background;
    unsigned char bookmark_pointer;
    unsigned char viewer_text;
    unsigned char viewer_header;
    int32_t keymap[KEYMAP_SIZE];     // ActionCode for every KeyCode, -1 unbound
    // Added after the key map, so every field before it keeps its place.
    int32_t use_mlsd;                // network / use-mlsd: USE_MLSD_NO or _AUTO
    int32_t keepalive_seconds;       // network / keepalive-seconds: 0 off, 1..KEEPALIVE_SECONDS_MAX
    int32_t verify_resume;           // options / verify-resume
};

static_assert(offsetof(Settings, debug) == 0);
static_assert(offsetof(Settings, transfer_bell) == 4);
static_assert(offsetof(Settings, login_bell) == 8);
static_assert(offsetof(Settings, transfer_pause) == 12);
static_assert(offsetof(Settings, log_transfers) == 16);
static_assert(offsetof(Settings, save_bookmark_at_logoff) == 20);
static_assert(offsetof(Settings, auto_switch_to_control) == 24);
static_assert(offsetof(Settings, default_sort) == 28);
static_assert(offsetof(Settings, default_dir_mode) == 32);
static_assert(offsetof(Settings, listing_flags) == 36);
static_assert(offsetof(Settings, use_flags) == 52);
static_assert(offsetof(Settings, default_port) == 56);
static_assert(offsetof(Settings, firewalling) == 60);
static_assert(offsetof(Settings, use_pasv_mode) == 64);
static_assert(offsetof(Settings, ftp_tls) == 68);
static_assert(offsetof(Settings, tls_ca_file) == 72);
static_assert(offsetof(Settings, reserved) == 200);
static_assert(offsetof(Settings, anonymous_name) == 204);
static_assert(offsetof(Settings, anonymous_password) == 236);
static_assert(offsetof(Settings, proxy_server) == 300);
static_assert(offsetof(Settings, proxy_login) == 364);
static_assert(offsetof(Settings, log_transfers_name) == 396);
static_assert(offsetof(Settings, bookmarks_file) == 696);
static_assert(offsetof(Settings, default_download_path) == 996);
static_assert(offsetof(Settings, text_viewer) == 1296);
static_assert(offsetof(Settings, pointer_marked_dir) == 1596);
static_assert(offsetof(Settings, pointer_marked) == 1597);
static_assert(offsetof(Settings, pointer_dir) == 1598);
static_assert(offsetof(Settings, pointer) == 1599);
static_assert(offsetof(Settings, marked_dir) == 1600);
static_assert(offsetof(Settings, marked) == 1601);
static_assert(offsetof(Settings, dir) == 1602);
static_assert(offsetof(Settings, regular_file) == 1603);
static_assert(offsetof(Settings, status) == 1604);
static_assert(offsetof(Settings, status_local) == 1605);
static_assert(offsetof(Settings, transfer_status) == 1606);
static_assert(offsetof(Settings, help) == 1607);
static_assert(offsetof(Settings, dialog_box_text) == 1608);
static_assert(offsetof(Settings, dialog_box_text_warn) == 1609);
static_assert(offsetof(Settings, dialog_box_selected) == 1610);
static_assert(offsetof(Settings, dialog_box_entryfield) == 1611);
static_assert(offsetof(Settings, controlconn_header) == 1612);
static_assert(offsetof(Settings, controlconn_respline) == 1613);
static_assert(offsetof(Settings, controlconn_command) == 1614);
static_assert(offsetof(Settings, controlconn_comment) == 1615);
static_assert(offsetof(Settings, bookmark_background) == 1616);
static_assert(offsetof(Settings, bookmark_pointer) == 1617);
static_assert(offsetof(Settings, viewer_text) == 1618);
static_assert(offsetof(Settings, viewer_header) == 1619);
static_assert(offsetof(Settings, keymap) == 1620);
static_assert(offsetof(Settings, use_mlsd) == 3668);
static_assert(offsetof(Settings, keepalive_seconds) == 3672);
static_assert(offsetof(Settings, verify_resume) == 3676);
static_assert(sizeof(Settings) == SETTINGS_SIZE);

// The process's one settings record (the client loads it from qarv.bin).
extern Settings settings;

// Fills s with zero and then every default (colours, texts, flags, the
// default KeyMap).
void settings_defaults(Settings* s);

// The 64-byte file header: "[%-10s][%-16s][%s]" with the version, date and
// layout texts, then zero bytes.
void settings_header(char out[SETTINGS_HEADER_SIZE]);

// Signed byte sum of the record bytes (each byte -128..127).
int32_t settings_checksum(const Settings* s);

// The folder of the qarv.ini the settings came from ("" until start-up
// knows it).  Relative file names of the settings (bookmarks-file,
// log-transfers-name) name files in that folder, wherever the local panel
// is when they are used.
enum { SETTINGS_FOLDER_SIZE = 4096 };
extern char settings_folder[SETTINGS_FOLDER_SIZE];
// Records the folder of the settings text at path (the part before its
// last '/'; "" when it has none).
void set_settings_folder(const char* settings_text_path);
// The path a file name of the settings (field of field_size bytes, not
// necessarily terminated) stands for: an absolute name or one with no
// folder known as written, else settings_folder/name.  0, or -1 when the
// result does not fit in out (out is then empty).
int settings_file_path(const char* field, std::size_t field_size, char* out, std::size_t out_size);
