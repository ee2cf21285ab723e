// qarv-opt <qarv.ini> <qarv.bin>: compiles the settings text.
// qarv-opt --help (-h) prints the usage text, qarv-opt --version (-V) the
// version line; both exit 0.  Only a sole argument is taken as an option:
// with two arguments both are file names, used exactly as written.
#include <cstdio>
#include <cstring>

#include "compiler/compile.h"
#include "platform/cp850.h"
#include "settings/settings.h"

// Writes CP850 text to standard output as UTF-8.
static void out(const char* text)
{
    char buf[1024];
    std::size_t n = cp850::to_utf8(text, std::strlen(text), buf, sizeof buf, false);
    std::fwrite(buf, 1, n, stdout);
}

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        // The usage text that a wrong argument count also prints.
        out("\nqarv-opt : konverterar qarv.ini till qarv.bin\n"
            "användning : qarv-opt <qarv.ini> <qarv.bin>\n"
            "filnamnen måste vara kompletta, ingen sökning görs\n\n"_cp);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        // The version and date that the header of the compiled file carries.
        std::printf("qarv-opt Version%sof %s\n", QARV_VERSION, QARV_DATE);
        return 0;
    }
    return qarv_opt_run(argc, argv);
}
