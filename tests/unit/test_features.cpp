// The FEAT reply parser: the replies of real server kinds, letter case,
// the leading space of a feature line, lines it ignores, and replies that
// list nothing; the facts OPTS MLST asks for; and the login's FEAT, OPTS
// UTF8 ON and OPTS MLST against the scripted server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ftp/features.h"
#include "tests/unit/support/fakeftp_util.h"

namespace {

// The record in a few words: "MLST(facts) UTF8 SIZE MDTM REST AUTH-TLS
// HASH EPSV" for what it holds, "-" for a record that holds none.
std::string described(const ServerFeatures& f)
{
    // Words come out in the fixed order of the calls below, not in the order of the reply. The
    // pure-ftpd reply names UTF8 first and MLST eighth, yet its wanted text starts with MLST.
    std::string s;
    // A space goes in front of each word but the first, so the result has no stray blanks and can
    // be compared exactly.
    auto add = [&s](bool on, const std::string& word) {
        if (on)
            s += (s.empty() ? "" : " ") + word;
    };
    // The parentheses are written even around an empty fact list. That keeps an MLST line without
    // facts, "MLST()", apart from no MLST line at all.
    add(f.mlst, "MLST(" + std::string(f.mlst_facts) + ")");
    add(f.utf8, "UTF8");
    add(f.size, "SIZE");
    add(f.mdtm, "MDTM");
    add(f.rest_stream, "REST");
    add(f.auth_tls, "AUTH-TLS");
    add(f.hash, "HASH");
    add(f.epsv, "EPSV");
    return s.empty() ? "-" : s;
}

// The lines joined with CR LF, as they come.
std::string reply(std::initializer_list<const char*> lines)
{
    // Each line is copied here, so a row may pass the c_str() of a temporary: the temporary lives
    // until the whole call has returned.
    std::string s;
    for (const char* l : lines)
        s += std::string(l) + "\r\n";
    return s;
}

}  // namespace

// Hands each reply to parse_feat_reply in one piece and compares the whole record as text, so a
// feature set by mistake fails a row just as a missed one does.
TEST(Features, Replies)
{
    struct Row {
        const char* what;
        std::string text;
        // What described() must give, in its order. Features the record does not hold, such as
        // TVFS or PASV, are left out. AUTH counts when TLS stands as a whole item: "AUTH
        // TLS;TLS-C;SSL;TLS-P;" gives AUTH-TLS, while "AUTH TLS-C;SSL" gives nothing.
        std::string want;
    } rows[] = {
        {"vsftpd", reply({"211-Features:", " EPRT", " EPSV", " MDTM", " PASV", " REST STREAM", " SIZE", " TVFS", " UTF8",
                          "211 End"}),
         "UTF8 SIZE MDTM REST EPSV"},
        {"vsftpd with TLS", reply({"211-Features:", " AUTH SSL", " AUTH TLS", " EPRT", " EPSV", " MDTM", " PASV",
                                   " PBSZ", " PROT", " REST STREAM", " SIZE", " TVFS", " UTF8", "211 End"}),
         "UTF8 SIZE MDTM REST AUTH-TLS EPSV"},
        {"pyftpdlib",
         reply({"211-Features supported:", " EPRT", " EPSV", " MDTM", " MFMT",
                " MLST type*;perm*;size*;modify*;unique;unix.mode;unix.uid;unix.gid;", " REST STREAM", " SIZE",
                " TVFS", " UTF8", "211 End FEAT."}),
         "MLST(type*;perm*;size*;modify*;unique;unix.mode;unix.uid;unix.gid;) UTF8 SIZE MDTM REST EPSV"},
        {"proftpd",
         reply({"211-Features:", " AUTH TLS", " CCC", " CLNT", " EPRT", " EPSV", " HOST", " LANG en-US*", " MDTM",
                " MFF modify;UNIX.group;UNIX.mode;", " MFMT",
                " MLST modify*;perm*;size*;type*;unique*;UNIX.group*;UNIX.mode*;", " PBSZ", " PROT",
                " RANG STREAM", " REST STREAM", " SIZE", " SSCN", " TVFS", " UTF8", "211 End"}),
         "MLST(modify*;perm*;size*;type*;unique*;UNIX.group*;UNIX.mode*;) UTF8 SIZE MDTM REST AUTH-TLS EPSV"},
        {"pure-ftpd",
         reply({"211-Extensions supported:", " UTF8", " EPRT", " IDLE", " MDTM", " SIZE", " MFMT", " REST STREAM",
                " MLST type*;size*;sizd*;modify*;UNIX.mode*;UNIX.uid*;UNIX.gid*;unique*;", " MLSD", " PRET",
                " AUTH TLS", " PBSZ", " PROT", " TVFS", " ESTA", " PASV", " EPSV", " ESTP", "211 End."}),
         "MLST(type*;size*;sizd*;modify*;UNIX.mode*;UNIX.uid*;UNIX.gid*;unique*;) UTF8 SIZE MDTM REST AUTH-TLS EPSV"},
        {"FileZilla Server",
         reply({"211-Features:", " MDTM", " REST STREAM", " SIZE", " MODE Z", " MLST type*;size*;modify*;perm*;",
                " MLSD", " AUTH SSL", " AUTH TLS", " PROT", " PBSZ", " UTF8", " TVFS", " EPSV", " EPRT", " MFMT",
                " HASH SHA-1;SHA-256*;SHA-512;MD5", "211 End"}),
         "MLST(type*;size*;modify*;perm*;) UTF8 SIZE MDTM REST AUTH-TLS HASH EPSV"},
        {"IIS", reply({"211-Extended features supported:", " LANG EN*", " UTF8", " AUTH TLS;TLS-C;SSL;TLS-P;", " PBSZ",
                       " PROT C;P;", " CCC", " HOST", " SIZE", " MDTM", " REST STREAM", "211 END"}),
         "UTF8 SIZE MDTM REST AUTH-TLS"},
        // Letter case, LF alone, and a fact list longer than the record
        // keeps (cut, never overrun).
        {"lower case", "211-features\n mlst Type*;Size*;\n utf8\n rest stream\n auth tls\n hash md5\n epsv\n211 end\n",
         "MLST(Type*;Size*;) UTF8 REST AUTH-TLS HASH EPSV"},
        {"long fact list", reply({"211-Features:", (" MLST " + std::string(400, 'f')).c_str(), "211 End"}),
         "MLST(" + std::string(FEAT_FACTS_SIZE - 1, 'f') + ")"},
        // Only a line that begins with a space names a feature; words that
        // merely begin like one, REST without STREAM and AUTH without TLS
        // name none.
        {"no leading space", reply({"211-Features:", "MDTM", "SIZE", " UTF8", "211 End"}), "UTF8"},
        {"look-alikes", reply({"211-Features:", " SIZES", " MLSTX a;", " UTF8X", " EPSV4", "211 End"}), "-"},
        {"MLSD alone is not MLST", reply({"211-Features:", " MLSD", "211 End"}), "-"},
        {"REST without STREAM", reply({"211-Features:", " REST", " REST BLOCK", "211 End"}), "-"},
        {"AUTH without TLS", reply({"211-Features:", " AUTH SSL", " AUTH TLS-C;SSL", "211 End"}), "-"},
        {"MLST without facts", reply({"211-Features:", " MLST", "211 End"}), "MLST()"},
        // Replies that list nothing.
        {"211 on one line", reply({"211 No features supported"}), "-"},
        {"refused", reply({"500 FEAT not understood"}), "-"},
        {"refused, with feature-like lines", reply({"502-Not here:", " UTF8", " SIZE", "502 End"}), "-"},
        {"another success code", reply({"200-Features:", " UTF8", "200 End"}), "-"},
        {"cut before its end", reply({"211-Features:", " UTF8", " SIZE"}), "-"},
        {"empty", "", "-"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ServerFeatures f;
        f.mdtm = true;  // what an earlier reply said does not stay
        parse_feat_reply(&f, r.text.data(), r.text.size());
        // In the long row 400 letters are cut to FEAT_FACTS_SIZE - 1, which leaves room for the
        // closing null byte. The row cut before its end must give "-" although UTF8 and SIZE were
        // already read: without the closing 211 line nothing is kept.
        EXPECT_EQ(described(f), r.want);
        // Set for every row, the refused and the empty reply included. It tells that the question
        // was dealt with, not that anything was listed.
        EXPECT_TRUE(f.asked);
    }
}

// The same parser fed in steps: feat_line for each line, then feat_reply_end, which decides
// whether what was gathered stays.
TEST(Features, LineByLineAsTheReplyReaderHandsThem)
{
    ServerFeatures f;
    // The lines come without CR LF here, and the first and last lines pass through feat_line as
    // well without naming a feature.
    for (const char* l : {"211-Features:", " MLST type*;size*;", " UTF8", " MDTM", "211 End"})
        feat_line(&f, l);
    // The 2 is the first digit of the reply code, as the 5 is for the refusal below.
    feat_reply_end(&f, 2, "211 End");
    EXPECT_EQ(described(f), "MLST(type*;size*;) UTF8 MDTM");
    EXPECT_TRUE(f.asked);

    // A refusal read the same way keeps nothing.
    ServerFeatures g;
    // The feature is noted before the outcome is known, so the end call has to take it out again.
    feat_line(&g, " UTF8");
    feat_reply_end(&g, 5, "500 no");
    EXPECT_EQ(described(g), "-");
    EXPECT_TRUE(g.asked);

    // Unlike a refusal, forgetting also clears asked, so the record is back to that of a server
    // not asked yet.
    forget_features(&f);
    EXPECT_EQ(described(f), "-");
    EXPECT_FALSE(f.asked);
}

// The wanted argument names the facts already on as well as those off, because OPTS MLST replaces
// the server's whole selection. With "Type*;Size;Modify*;" only Size is off, yet all three are
// asked for. The stars are dropped, the server's spelling is kept, and facts the parser does not
// read, such as unique, are left out.
TEST(Features, FactsToAskFor)
{
    struct Row {
        const char* what;
        const char* facts;  // nullptr: no MLST listed
        // False goes with an empty arg: there is either a full list to send or nothing.
        bool ask;
        const char* arg;
    } rows[] = {
        {"pyftpdlib: the mode and owners only when asked", "type*;perm*;size*;modify*;unique;unix.mode;unix.uid;unix.gid;",
         true, "type;perm;size;modify;unix.mode;unix.uid;unix.gid;"},
        {"proftpd: all sent already", "modify*;perm*;size*;type*;unique*;UNIX.group*;UNIX.mode*;", false, ""},
        {"FileZilla Server", "type*;size*;modify*;perm*;", false, ""},
        {"Serv-U: what is off is nothing the parser reads", "Type*;Size*;Create;Modify*;Win32.ea;", false, ""},
        {"one read fact off", "Type*;Size;Modify*;", true, "Type;Size;Modify;"},
        {"no final ';'", "type*;sizd", true, "type;sizd;"},
        {"no MLST", nullptr, false, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ServerFeatures f;
        // Without facts no reply is parsed, so the function sees a fresh record with mlst unset.
        if (r.facts) {
            std::string text = std::string("211-Features:\r\n MLST ") + r.facts + "\r\n211 End\r\n";
            parse_feat_reply(&f, text.data(), text.size());
        }
        char out[FEAT_FACTS_SIZE];
        EXPECT_EQ(mlst_facts_to_ask(f, out, sizeof out), r.ask);
        EXPECT_STREQ(out, r.arg);
    }
    // A list that does not fit is not asked for cut.
    ServerFeatures f;
    const std::string text = "211-Features:\r\n MLST type;size;modify;\r\n211 End\r\n";
    parse_feat_reply(&f, text.data(), text.size());
    // The full list "type;size;modify;" needs 17 characters and a null byte. "type;size;" alone
    // would fit in 12, so a version that cut at a fact boundary would be caught here.
    char small[12];
    EXPECT_FALSE(mlst_facts_to_ask(f, small, sizeof small));
    EXPECT_STREQ(small, "");
}

// Runs a whole anonymous login against the scripted server and checks both sides: the record the
// client keeps and the exact commands it sent.
TEST(Features, AskedAfterTheLogin)
{
    using V = std::vector<std::string>;
    struct Row {
        const char* what;
        int use_mlsd;
        std::string feat;     // the script's answer to FEAT
        std::string after;    // the script after it, up to SYST
        V commands;           // what the client sends from FEAT on, up to SYST
        // This is what FEAT said, unchanged by later answers. A refused OPTS UTF8 ON leaves UTF8
        // set, and an accepted OPTS MLST adds no star to size.
        const char* record;   // the features afterwards
    } rows[] = {
        {"UTF8: OPTS UTF8 ON, its refusal ignored", USE_MLSD_AUTO,
         "send 211-Features:\nsend  UTF8\nsend  SIZE\nsend 211 End\n", "expect OPTS UTF8 ON\nsend 501 what\n",
         {"FEAT", "OPTS UTF8 ON"}, "UTF8 SIZE"},
        {"refused: nothing more", USE_MLSD_AUTO, "send 500 FEAT not understood\n", "", {"FEAT"}, "-"},
        {"MLST with facts sent only when asked", USE_MLSD_AUTO,
         "send 211-Features:\nsend  MLST type*;size;modify*;unique;\nsend 211 End\n",
         "expect OPTS MLST type;size;modify;\nsend 200 MLST OPTS type;size;modify;\n",
         {"FEAT", "OPTS MLST type;size;modify;"}, "MLST(type*;size;modify*;unique;)"},
        {"MLST with every fact sent", USE_MLSD_AUTO, "send 211-Features:\nsend  MLST type*;size*;\nsend 211 End\n", "",
         {"FEAT"}, "MLST(type*;size*;)"},
        {"MLST and use-mlsd = no: no OPTS MLST", USE_MLSD_NO,
         "send 211-Features:\nsend  MLST type*;size;\nsend 211 End\n", "", {"FEAT"}, "MLST(type*;size;)"},
    };
    // One session serves every row, so a record left over from one login would show in the next.
    FtpSession& s = panel_session();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        client_setup();
        // Must be set before the login, since the login itself decides whether OPTS MLST is sent.
        settings.use_mlsd = r.use_mlsd;
        std::snprintf(settings.anonymous_password, sizeof settings.anonymous_password, "guest@");
        FakeFtp f;
        // The 230 straight after USER ends the login without a password, which is why no PASS
        // appears in the commands wanted below. The row's two pieces fall between FEAT and SYST,
        // and each line in them needs its own line end to keep the script in step.
        ASSERT_TRUE(fakeftp_start(&f, "send 220 ready\nexpect USER anonymous\nsend 230 in\nexpect FEAT\n" + r.feat +
                                          r.after + "expect SYST\nsend 215 UNIX Type: L8\nexpect TYPE I\n"
                                                    "send 200 ok\nexpect NOOP\nsend 200 ok\n"));
        ASSERT_EQ(LoginAnonymous(s, "127.0.0.1", "", f.port), 2);
        // Read before Logoff, which empties the record.
        EXPECT_EQ(described(s.features), r.record);
        EXPECT_TRUE(s.features.asked);
        Logoff(s);
        EXPECT_FALSE(s.features.asked) << "forgotten with the connection";
        // The server has to finish first, or the list of commands might be read before QUIT is in
        // it.
        fakeftp_wait(&f);
        V cmds = fakeftp_commands(&f);
        V want = {"USER anonymous"};
        // Compared as one full sequence, so an extra OPTS fails as surely as a missing one.
        want.insert(want.end(), r.commands.begin(), r.commands.end());
        want.insert(want.end(), {"SYST", "TYPE I", "NOOP", "QUIT"});
        EXPECT_EQ(cmds, want);
        std::string t = fakeftp_joined(&f);
        // A "!" anywhere in the joined text counts as a failure, and the text is then printed in
        // full.
        EXPECT_EQ(t.find("!"), std::string::npos) << t;
    }
}
