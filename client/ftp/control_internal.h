// What the control connection's own files share and nothing else uses: the
// close that forgets the connection and its TLS link, and the reply
// reader's input buffer (the session's reader), which the watch for a
// closed connection and the TLS start must see into.
#pragma once
#include "client/ftp/session.h"
#include "client/ftp/tls.h"

// Closes the control socket (after a close_notify when it carries TLS) and
// forgets it, its TLS, the data protection that went with it, the
// features its server listed and whatever the reader still held of it.
void drop_control_socket(FtpSession& s);

// The reader's input: emptied (a new connection, or the start of TLS);
// whether bytes other than line ends wait in it (an unread reply); whether
// the end of the stream has been seen behind them.
void reply_input_reset(FtpSession& s);
bool reply_input_has_text(FtpSession& s);
bool reply_input_ended(FtpSession& s);
// On: the reader takes nothing from the socket beyond the end of the line
// it reads (the reply to AUTH TLS, after which the TLS bytes follow).
void reply_input_exact(FtpSession& s, bool on);
// Takes the LF that follows the CR of the last reply line (waiting up to
// wait_ms for it), so that the TLS handshake starts at the server's first
// TLS byte; anything else the reader held is dropped.
void take_line_end(FtpSession& s, int wait_ms);
