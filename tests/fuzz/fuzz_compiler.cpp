// A settings text through the settings compiler (the whole qarv-opt run on
// a qarv.ini in a private folder) and the compiled file straight back
// through the client's loader.
//
// Checked: qarv-opt succeeds on every non-empty text (a text can hold
// mistakes, never a reason to fail), the loader takes the file it wrote
// without running the compiler again, and the record loaded is the one the
// compiler functions make from the marked form of the same bytes.
#include <cstddef>
#include <cstdint>

#include "client/app/startup.h"
#include "compiler/compile.h"
#include "compiler/ini.h"
#include "platform/memory.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

std::string ini, bin, program;
constexpr std::size_t MAX_TEXT = 256 * 1024;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_headless();
    static FuzzDir d;
    ini = d.file("qarv.ini");
    bin = d.file("qarv.bin");
    program = d.path() + "/qarv";
    // Should the loader ever refuse the file, its compiler run does nothing.
    std::string opt = d.file("qarv-opt");
    if (symlink("/bin/true", opt.c_str()) != 0) {
        std::perror("symlink");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MAX_TEXT)
        return 0;
    FUZZ_CHECK(fuzz_write_file(ini, data, size));
    unlink(bin.c_str());
    char* argv[] = {(char*)"qarv-opt", (char*)ini.c_str(), (char*)bin.c_str(), nullptr};
    int status = qarv_opt_run(3, argv);
    if (size == 0) {
        FUZZ_CHECK(status == 1);
        return 0;
    }
    FUZZ_CHECK(status == 0);

    std::size_t bound = ini_marked_bound(size);
    char* marked = (char*)Allocate(bound);
    ini_mark((const char*)data, size, marked);
    Settings* expected = (Settings*)Allocate(sizeof(Settings));
    compile_read_settings(marked, expected);
    compile_apply_keys(marked, expected->keymap);
    DeAllocate(marked);

    FUZZ_CHECK(LoadSettings(program.c_str()) == 0);
    FUZZ_CHECK(std::memcmp(&settings, expected, sizeof(Settings)) == 0);
    DeAllocate(expected);
    settings_defaults(&settings);
    return 0;
}
