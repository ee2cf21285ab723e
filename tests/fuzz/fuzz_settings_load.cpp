// A qarv.bin through the client's settings loader, then what start-up and
// the screens do with the record: the file names resolved, the session
// reset to the default sort, a listing sorted and every screen and help
// page drawn with the loaded colours, key map and modes.
//
// Input: one mode byte, then bytes.  Mode 0 (the usual one): the bytes are
// a record (cut or padded with zeros to its size) written with the right
// header and checksum, as a hand-edited file that still adds up would be;
// the loader must take it.  Any other mode: the bytes are the whole file,
// which the loader takes only when it is intact.  A refused file makes the
// loader run the compiler beside qarv.ini, here a link to /bin/true.
#include <cstddef>
#include <cstdint>
#include <sys/time.h>

#include "client/bookmarks/bookmark_table.h"
#include "client/app/startup.h"
#include "client/records/dirlist.h"
#include "client/ftp/session.h"
#include "client/parsers/parsers.h"
#include "client/screens/help.h"
#include "client/screens/screens.h"
#include "settings/keys.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

std::string bin, program;

const char listing[] = "drwxr-xr-x    2 0        0            4096 Jan 01  2020 pub\r\n"
                       "-rw-r--r--    1 0        0         1234567 Mar 15 12:30 notes.txt\r\n"
                       "lrwxrwxrwx    1 0        0               7 Mar 15 12:30 latest -> pub\r\n";

void use_record()
{
    char path[SETTINGS_FOLDER_SIZE + sizeof settings.log_transfers_name];
    if (settings_file_path(settings.log_transfers_name, sizeof settings.log_transfers_name, path, sizeof path) == 0)
        FUZZ_CHECK(std::strlen(path) < sizeof path);
    char marks[BOOKMARK_PATH_SIZE];
    if (bookmark_file_path(marks, sizeof marks) == 0)
        FUZZ_CHECK(std::strlen(marks) < sizeof marks);

    reset_session(panel_session());
    dir_mode = settings.default_dir_mode;
    parse_unix_listing(listing, sizeof listing - 1, -1, "/");
    sort_remote_list();
    for (int mode : {SCREEN_REMOTE, SCREEN_LOCAL, SCREEN_CONTROL}) {
        ScreenMode = mode;
        refresh_screen(REFRESH_ALL);
    }
    for (int topic = 0; topic < HELP_SLOTS; topic++) {
        kbd_script_keys({KEY_END, KEY_ESC});
        show_help(topic);
        fuzz_drain_keys();
    }
    clear_dir_table();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_headless();
    static FuzzDir d;
    std::string ini = d.file("qarv.ini");
    bin = d.file("qarv.bin");
    program = d.path() + "/qarv";
    std::string opt = d.file("qarv-opt");
    const char text[] = "[options]\n";
    // The text is older than every qarv.bin written later.
    struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
    if (!fuzz_write_file(ini, text, sizeof text - 1) || utimes(ini.c_str(), past) != 0 ||
        symlink("/bin/true", opt.c_str()) != 0) {
        std::perror("set-up");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 2 * SETTINGS_FILE_SIZE)
        return 0;
    bool record = data[0] == 0;
    if (record) {
        static unsigned char file[SETTINGS_FILE_SIZE];
        std::memset(file, 0, sizeof file);
        settings_header((char*)file);
        std::size_t n = size - 1 < (std::size_t)SETTINGS_SIZE ? size - 1 : (std::size_t)SETTINGS_SIZE;
        std::memcpy(file + SETTINGS_HEADER_SIZE, data + 1, n);
        Settings s;
        std::memcpy(&s, file + SETTINGS_HEADER_SIZE, sizeof s);
        uint32_t sum = (uint32_t)settings_checksum(&s);
        for (int i = 0; i < 4; i++)
            file[SETTINGS_HEADER_SIZE + SETTINGS_SIZE + i] = (unsigned char)(sum >> (8 * i));
        FUZZ_CHECK(fuzz_write_file(bin, file, sizeof file));
    } else {
        FUZZ_CHECK(fuzz_write_file(bin, data + 1, size - 1));
    }

    int rc = LoadSettings(program.c_str());
    if (record)
        FUZZ_CHECK(rc == 0);
    if (rc == 0)
        use_record();
    settings_defaults(&settings);
    reset_session(panel_session());
    return 0;
}
