// The host argument with its protocol: "sftp://[user@]host[:port][/folder]"
// and "ftp://…" beside the plain FTP forms, read and written back.
#include <gtest/gtest.h>

#include <string>

#include "client/vfs/host_spec.h"
#include "settings/settings.h"

// Runs a table of target strings through ParseTarget, checks the parts, then feeds FormatTarget's
// text to ParseTarget again to show that host and port survive the round trip.
TEST(HostTarget, EveryFormReadsAndWritesBack)
{
    // The settings are global, so they are reset before any row is parsed.
    settings_defaults(&settings);
    struct Row {
        const char* spec;
        int rc;
        const char *scheme, *user, *host, *dir;
        int port;
        const char* written;  // FormatTarget of scheme, host and port
    } rows[] = {
        {"sftp://host", 0, "sftp", "", "host", "", 22, "sftp://host"},
        {"sftp://anna@host:2222/home/anna", 0, "sftp", "anna", "host", "/home/anna", 2222, "sftp://host:2222"},
        {"SFTP://a@b@host", 0, "sftp", "a@b", "host", "", 22, "sftp://host"},
        {"sftp://[::1]:2022/x", 0, "sftp", "", "::1", "/x", 2022, "sftp://[::1]:2022"},
        {"sftp://[::1]", 0, "sftp", "", "::1", "", 22, "sftp://[::1]"},
        {"ftp://anna@host/pub", 0, "ftp", "anna", "host", "/pub", 21, "host"},
        {"host:2121/pub", 0, "", "", "host", "/pub", 2121, "host:2121"},
        {"host", 0, "", "", "host", "", 21, "host"},
        {"gopher://host", -1, "", "", "", "", 0, nullptr},
        {"sftp://@host", -1, "", "", "", "", 0, nullptr},
        {"sftp://", -1, "", "", "", "", 0, nullptr},
        {"sftp://::1", -1, "", "", "", "", 0, nullptr},
        {"sftp://host:99999", -1, "", "", "", "", 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.spec);
        HostTarget t;
        ASSERT_EQ(ParseTarget(r.spec, &t), r.rc);
        // Rejected rows stop here: their empty fields and null written text are placeholders, not
        // expectations about t.
        if (r.rc != 0)
            continue;
        EXPECT_STREQ(t.scheme, r.scheme);
        EXPECT_STREQ(t.user, r.user);
        EXPECT_STREQ(t.host, r.host);
        EXPECT_STREQ(t.dir, r.dir);
        // Without a port in the text, sftp gives 22 and the other forms 21.
        EXPECT_EQ(t.port, r.port);
        char out[128];
        ASSERT_EQ(FormatTarget(t.scheme, t.host, t.port, out, sizeof out), 0);
        EXPECT_STREQ(out, r.written);
        HostTarget back;
        ASSERT_EQ(ParseTarget(out, &back), 0);
        EXPECT_STREQ(back.host, t.host);
        EXPECT_EQ(back.port, t.port);
    }
}
