// Walking marked entries while commands go to the server: the walk stops at
// the first lost connection and never touches the released listing again
// (the batch delete against a server that drops in the middle), and the
// walk's own rules (panel order, unmarking, StopBatch) on a list alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>

#include "client/fileops/batch.h"
#include "tests/unit/support/copy_calls.h"
#include "client/ftp/control.h"
#include "client/ftp/data.h"
#include "client/records/dirlist.h"
#include "client/fileops/file_ops.h"
#include "client/ftp/session.h"
#include "tests/unit/support/fakeftp_util.h"

namespace {

// A remote listing of n files named f0 ... f(n-1), all marked.
DirList* marked_listing(int n)
{
    clear_dir_table();
    DirList* l = prepare_dir_slot(-1, (unsigned)n);
    for (int i = 0; i < n; i++) {
        static const char* const names[] = {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9"};
        FileEntry* e = &l->entries[i];
        e->name = names[i];
        e->flags = ENTRY_FILE | ENTRY_MARKED;
        e->number = i;
    }
    l->count = n;
    return l;
}

struct Seen {
    std::string names;
    int stop_at = -1;   // sets StopBatch in the step for this entry number
};

int record_step(const FileEntry* e, void* context)
{
    Seen* s = (Seen*)context;
    s->names += std::string(e->name) + ";";
    if (e->number == s->stop_at)
        panel_session().StopBatch = 1;
    return e->number % 2; // even entries "succeed"
}

}  // namespace

TEST(Batch, DroppedConnectionDuringMarkedDeleteStopsTheWalk)
{
    FtpSession& s = panel_session();
    client_setup();
    FakeFtp f;
    ASSERT_TRUE(fakeftp_start(&f, "send 220 ready\nexpect DELE f0\nsend 250 ok\nexpect DELE f1\nsend 250 ok\n"
                                  "expect DELE f2\ndrop\n"));
    std::snprintf(s.SessionHost, sizeof s.SessionHost, "127.0.0.1");
    ASSERT_EQ(OpenControlConnection(s, f.port), 2);
    s.Connected = 1;
    marked_listing(10);
    // One key closes the one "Kontakten bruten." box; a second box would
    // find the key script exhausted, which ends this test program.
    kbd_script_key(13);
    EXPECT_EQ(delete_marked(), 0);
    EXPECT_EQ(s.Connected, 0);
    EXPECT_EQ(dir_count, 0) << "the lost connection released the listings";
    fakeftp_wait(&f);
    auto cmds = fakeftp_commands(&f);
    ASSERT_GE(cmds.size(), 3u);
    EXPECT_EQ(cmds[0], "DELE f0");
    EXPECT_EQ(cmds[2], "DELE f2");
    EXPECT_EQ(kbd_script_pending(), 0) << "the lost-connection box was shown";
}

TEST(Batch, WalkOrderMarksAndStop)
{
    FtpSession& s = panel_session();
    client_setup();
    s.Connected = 1;
    struct Row {
        int options;
        int stop_at;
        const char* names;
        const char* marked_after;  // entries still marked
    };
    for (const Row& r : {Row{0, -1, "f0;f1;f2;f3;", "f0;f1;f2;f3;"},
                         Row{BATCH_CLEAR_MARK, -1, "f0;f1;f2;f3;", ""},
                         Row{BATCH_CLEAR_MARK | BATCH_OBEY_STOP, 1, "f0;f1;", "f2;f3;"},
                         Row{BATCH_CLEAR_MARK, 1, "f0;f1;f2;f3;", ""}}) {
        SCOPED_TRACE(r.names);
        s.StopBatch = 0;
        DirList* l = marked_listing(4);
        Seen seen;
        seen.stop_at = r.stop_at;
        BatchResult br = batch_walk(backend_of(s), l, r.options, record_step, &seen);
        EXPECT_EQ(seen.names, r.names);
        std::string marked;
        for (int i = 0; i < l->count; i++)
            if (l->entries[i].flags & ENTRY_MARKED)
                marked += std::string(l->entries[i].name) + ";";
        EXPECT_EQ(marked, r.marked_after);
        EXPECT_EQ(br.tried, (int)std::count(seen.names.begin(), seen.names.end(), ';'));
        EXPECT_FALSE(br.lost);
    }
    s.StopBatch = 0;
    s.Connected = 0;
    clear_dir_table();
}
