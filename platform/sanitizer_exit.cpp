// A sanitizer's end of the program (AddressSanitizer or UndefinedBehavior-
// Sanitizer finding an error in a sanitizer build) puts the terminal back
// like every other way out.  The sanitizer ends the process with _exit or
// abort after its report, past the atexit hook and the signal handlers, so
// the restore is hooked into the sanitizer itself: its death callback, and
// the hooks that AddressSanitizer and UndefinedBehaviorSanitizer call before
// they write a report, so that the report lands on the main screen in
// cooked mode instead of on the alternate screen that the restore leaves.
//
// Without a sanitizer this file only holds an empty install.
#include "platform/terminal.h"

#if defined(__SANITIZE_ADDRESS__)
#define QARV_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QARV_HAS_ASAN 1
#endif
#endif
#if defined(QARV_HAS_ASAN)
#define QARV_HAS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(undefined_behavior_sanitizer)
#define QARV_HAS_SANITIZER 1
#endif
#endif

#ifdef QARV_HAS_SANITIZER
#include <sanitizer/common_interface_defs.h>

// term_restore is idempotent and async-signal-safe (plain flags, write and
// tcsetattr), so it may run inside the sanitizer's report.
static void restore_on_death()
{
    term_restore();
}

#ifdef QARV_HAS_ASAN
// Called by AddressSanitizer as it begins a report (also one of a crash
// signal it caught); replaces the runtime's empty default.
extern "C" void __asan_on_error()
{
    term_restore();
}
#endif

// Called by UndefinedBehaviorSanitizer before it writes a report; replaces
// the runtime's empty default.  GCC links UBSan as a runtime of its own
// beside ASan's, whose death callbacks it does not run, so this hook is
// what restores the terminal there.  (The build stops at the first report;
// a build that lets reports go on would go on with the terminal restored.)
extern "C" void __ubsan_on_report()
{
    term_restore();
}
#endif

// Declared where the terminal's hooks are installed (platform/terminal.cpp).
void sanitizer_exit_install();

void sanitizer_exit_install()
{
#ifdef QARV_HAS_SANITIZER
    __sanitizer_set_death_callback(restore_on_death);
#endif
}
