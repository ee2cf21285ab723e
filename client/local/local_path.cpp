// Local paths as the user types them.
#include "client/local/local_path.h"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

// Puts the home folder in place of a lone leading "~" and copies any other path, "~name/x"
// included, as typed; without a home the "~" stays.
bool expand_home(const char* typed, char* out, std::size_t size)
{
    const char* home = nullptr;
    if (typed[0] == '~' && (typed[1] == 0 || typed[1] == '/')) {
        home = std::getenv("HOME");
        if (!home || !home[0]) {
            const struct passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
    }
    int n = home ? std::snprintf(out, size, "%s%s", home, typed + 1) : std::snprintf(out, size, "%s", typed);
    // snprintf returns the full length without the terminator, so n equal to size already means a
    // cut path.
    return n >= 0 && (std::size_t)n < size;
}
