// Times the compile of a 60 KB settings text: loading, reading every value,
// applying the keys section and writing the compiled file.  Two texts: a
// commented one (padding in comments) and a dense one whose sections are
// full of unknown keys, so that every lookup walks them.  Prints the best
// and the median time per compile.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "compiler/compile.h"
#include "compiler/ini.h"
#include "platform/memory.h"

static std::string settings_text(bool dense)
{
    static const char* const body =
        "[options]\ndebug = no\ntransfer-bell = yes\nlogin-bell = yes\ntransfer-pause = yes\n"
        "log-transfers = yes\nlog-transfers-name = qarv.fls\nbookmarks-file = qarv.mrk\n"
        "default-download-path = /tmp\ntext-viewer = ${PAGER:-less}\ndefault-sort = 1\n"
        "[network]\ndefault-port = 21\nuse-PASV-mode = yes\nanonymous-password = me@example.org\n"
        "[colours]\npointer = 30\ndir = 02\nstatus = 17\nviewer-header = 30\n"
        "[keys]\ndownload = f5, f6\nselect = insert, space\nnothing = f10\nexit = alt-x\n";
    std::string text;
    if (!dense) {
        while (text.size() < 60 * 1024 - 1024)
            text += "; a comment line that explains a setting in some detail, as users write\n";
        text += body;
        return text;
    }
    // Unknown keys ahead of the real ones in every section.
    std::string pad;
    for (int i = 0; pad.size() < 15 * 1024; i++)
        pad += "unknown-key-" + std::to_string(i) + " = some value, another\n";
    for (const char* p = body; *p;) {
        const char* nl = std::strchr(p, '\n');
        std::string line(p, (std::size_t)(nl - p + 1));
        text += line;
        if (line[0] == '[')
            text += pad;
        p = nl + 1;
    }
    return text;
}

static double compile_once(const char* ini, const char* bin)
{
    auto t0 = std::chrono::steady_clock::now();
    char* text = nullptr;
    std::size_t size = 0;
    if (LoadIni(ini, &text, &size) != INI_LOADED) {
        std::fprintf(stderr, "bench_compile: cannot load %s\n", ini);
        std::exit(1);
    }
    Settings s;
    compile_read_settings(text, &s);
    compile_apply_keys(text, s.keymap);
    DeAllocate(text);
    compile_write_file(bin, &s);
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

int main()
{
    char dir[] = "/tmp/bench_compile.XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    std::string ini = std::string(dir) + "/qarv.ini", bin = std::string(dir) + "/qarv.bin";
    for (bool dense : {false, true}) {
        std::string text = settings_text(dense);
        FILE* f = std::fopen(ini.c_str(), "wb");
        if (!f)
            return 1;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        std::vector<double> t;
        for (int i = 0; i < 200; i++)
            t.push_back(compile_once(ini.c_str(), bin.c_str()));
        std::sort(t.begin(), t.end());
        std::printf("compile %-9s %6zu bytes: best %.3f ms, median %.3f ms (200 runs)\n",
                    dense ? "dense" : "commented", text.size(), t.front(), t[t.size() / 2]);
    }
    unlink(ini.c_str());
    unlink(bin.c_str());
    rmdir(dir);
    return 0;
}
