// What a session does with its server's FEAT reply: FEAT is asked once a
// connection (an answer read before the login, for TLS, is kept), OPTS
// UTF8 ON goes out where UTF8 is listed, OPTS MLST asks for the facts the
// MLSD parser reads, and a listing is asked for with MLSD where MLST is
// listed, until the server refuses it.
#pragma once

struct FtpSession;

// Sends FEAT and reads its reply into the session's features.  The reply's
// class, or RESULT_NO_CONNECTION when nothing could be sent.
int ask_features(FtpSession& s);

// After the login: FEAT unless this connection has its answer already,
// then OPTS UTF8 ON when it lists UTF8, and OPTS MLST when MLSD is to be
// used and the server sends some facts the parser reads only when asked
// (whatever the server answers to either).  0 to go on; RESULT_NO_CONNECTION when a command could not be
// sent; RESULT_FAILED when a reply never came (the connection is gone).
int learn_server_features(FtpSession& s);

// Whether a listing is asked for with MLSD: FEAT listed MLST, use-mlsd is
// auto, and the server has not refused MLSD this session.
bool listing_by_mlsd(const FtpSession& s);

// The server refused MLSD: the session's listings from now on come as they
// do from a server without it.  Says so in the control window.
void note_mlsd_refused(FtpSession& s);
