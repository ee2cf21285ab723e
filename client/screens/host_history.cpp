// The hosts logged in to in this run and the host prompt that offers them.
// Nothing is kept beyond the run.
#include "client/screens/host_history.h"

#include <cstdio>
#include <cstring>

#include "client/vfs/host_spec.h"
#include "client/vfs/vfs_panels.h"
#include "client/ui/dialogs.h"
#include "client/ui/editfield.h"

enum { HOST_TEXT_SIZE = VFS_HOST_SIZE + 16 };  // "sftp://", brackets and ":port"

static char hosts[HOST_HISTORY_MAX][HOST_TEXT_SIZE];
static int count = 0;

void remember_session_host()
{
    Vfs& s = panel_remote();
    char hostport[HOST_TEXT_SIZE];
    if (s.host()[0] == 0 || FormatTarget(s.scheme(), s.host(), s.port(), hostport, sizeof hostport) != 0)
        return;
    int at = 0;
    while (at < count && std::strcmp(hosts[at], hostport) != 0)
        at++;
    if (at == count && count == HOST_HISTORY_MAX)
        at = 0;  // full: the oldest goes
    else if (at == count)
        count++;
    // The ones after it move down a place; it becomes the newest.
    std::memmove(hosts[at], hosts[at + 1], sizeof hosts[0] * (std::size_t)(count - 1 - at));
    std::memcpy(hosts[count - 1], hostport, sizeof hostport);
}

int host_history_count()
{
    return count;
}

const char* host_history_at(int i)
{
    return i >= 0 && i < count ? hosts[i] : "";
}

int ask_host_argument(const char* prompt, char* answer, std::size_t size)
{
    int shown = count - 1;
    std::snprintf(answer, size, "%s", host_history_at(shown));
    for (;;) {
        int rc = AskString(prompt, answer, FIELD_LINES);
        if (rc == FIELD_UP && shown > 0)
            shown--;
        else if (rc == FIELD_DOWN && shown < count - 1)
            shown++;
        else if (rc == FIELD_UP || rc == FIELD_DOWN)
            continue;  // at the oldest or the newest: the text stays as edited
        else
            return rc;
        std::snprintf(answer, size, "%s", host_history_at(shown));
    }
}
