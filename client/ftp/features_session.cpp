// The session's FEAT exchange, OPTS UTF8 ON, and the choice of MLSD for
// listings (see features_session.h).
#include "client/ftp/features_session.h"

#include "client/base/control_store.h"
#include "client/ftp/control.h"
#include "client/ftp/features.h"
#include "platform/cp850.h"
#include "settings/settings.h"

// Reply line handler of FEAT: every line goes to the parser.
static void take_feat_line(const char* line, void* context)
{
    feat_line(static_cast<ServerFeatures*>(context), line);
}

int ask_features(FtpSession& s)
{
    forget_features(&s.features);
    if (set_command(s, "FEAT", "") != 0 || WriteControlConnection(s) != 0)
        return RESULT_NO_CONNECTION;
    int rc = read_reply(s, take_feat_line, &s.features);
    feat_reply_end(&s.features, rc, s.ReplyBuffer);
    return rc;
}

int learn_server_features(FtpSession& s)
{
    if (!s.features.asked) {
        int rc = ask_features(s);
        if (rc == RESULT_NO_CONNECTION || rc == RESULT_FAILED)
            return rc;
    }
    if (s.features.utf8) {
        // Some servers (IIS, FileZilla Server) send names in a local code
        // page until they are asked for UTF-8; names stay bytes here
        // either way, and the display copy shows both kinds.
        if (set_command(s, "OPTS UTF8 ON", "") != 0 || WriteControlConnection(s) != 0)
            return RESULT_NO_CONNECTION;
        if (ReadControlConnection(s) == RESULT_FAILED)
            return RESULT_FAILED;
    }
    char facts[FEAT_FACTS_SIZE];
    if (s.features.mlst && settings.use_mlsd == USE_MLSD_AUTO && mlst_facts_to_ask(s.features, facts, sizeof facts)) {
        // pyftpdlib, for one, sends the mode (the rights) only when asked.
        if (set_command(s, "OPTS MLST ", facts) != 0 || WriteControlConnection(s) != 0)
            return RESULT_NO_CONNECTION;
        if (ReadControlConnection(s) == RESULT_FAILED)
            return RESULT_FAILED;
    }
    return 0;
}

bool listing_by_mlsd(const FtpSession& s)
{
    return s.features.mlst && settings.use_mlsd == USE_MLSD_AUTO && !s.mlsd_refused;
}

void note_mlsd_refused(FtpSession& s)
{
    s.mlsd_refused = true;
    control_message("[-]Värddatorn godtar inte MLSD; kataloger listas utan MLSD"_cp);
}
