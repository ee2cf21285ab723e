// What the fuzz targets share: the client's headless state (cell screen with
// no terminal, default settings, empty control window, scripted keys, the
// panels' back ends and the screens' hooks), a private temporary folder that is removed at exit, and
// a check that aborts, so that a broken promise counts as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "client/base/control_store.h"
#include "client/fileops/backends.h"
#include "client/screens/client_hooks.h"
#include "platform/keyboard.h"
#include "platform/vio.h"
#include "settings/settings.h"

// Aborts with the failed condition: libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(cond)                                                                \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                               \
        }                                                                               \
    } while (0)

// Once per process.  An empty key script ends the process (status 99), so a
// dialog that no target expects shows up as a crash instead of a hang.
inline void fuzz_headless(int rows = 25, int cols = 80)
{
    // A target never reads the terminal; qarv-opt would wait for a key on one.
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) {
        dup2(null_fd, 0);
        close(null_fd);
    }
    vio_init(rows, cols, false);
    settings_defaults(&settings);
    control_store_init();
    kbd_script_mode(true);
    install_panel_backends();
    install_client_hooks();
}

// Takes whatever keys a run left in the script, so the next run starts clean.
inline void fuzz_drain_keys()
{
    for (int i = 0; kbd_script_pending() > 0 && i < 100000; i++)
        PeekKey();
}

// A private folder under $TMPDIR (or /tmp) holding the files a target
// writes; the files named with file() are removed with it at exit.
class FuzzDir {
  public:
    FuzzDir()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/qarv-fuzz-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir_ = buf.data();
    }
    ~FuzzDir()
    {
        for (const std::string& f : files_)
            unlink(f.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& path() const { return dir_; }
    std::string file(const char* name)
    {
        std::string p = dir_ + "/" + name;
        files_.push_back(p);
        return p;
    }

  private:
    std::string dir_;
    std::vector<std::string> files_;
};

// Writes the bytes to path (created or truncated); false when it could not.
inline bool fuzz_write_file(const std::string& path, const void* data, std::size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char* p = static_cast<const char*>(data);
    bool ok = true;
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        size -= (std::size_t)n;
    }
    return close(fd) == 0 && ok;
}
