#!/usr/bin/python3
"""An FTP server at a distance, for the benchmarks: pyftpdlib on 127.0.0.1
that waits a fixed time before every reply it sends and before every data
connection it accepts (passive) or opens (active).  With 20 ms, each
exchange costs what a 40 ms round trip costs a client that waits for the
reply: this kernel has no network emulation, so the delay lives in the
server.

Replies keep their order: each is queued with the time it may leave, and a
timer of the server's own event loop sends what is due, so several sessions
(parallel clients) wait side by side and not one after the other.

Every command and data connection is written to the log, one line each:
    SESSION C VERB NEW ARG a command; NEW is 1 when no reply of the session
                           was still waiting to leave as it arrived (a round
                           trip the client waited for), 0 when the client
                           sent it ahead (pipelined); the password as "*"
    SESSION D              a data connection
The log may be emptied between runs (it is appended to).

Usage: delay_server.py ROOT USER PASSWORD LOG [--delay-ms 20] [--port 0]
  The user logs in to ROOT with every permission.  Prints "PORT n" on
  standard output once it listens (port 0: a free one), then serves until
  it is signalled.
"""

import argparse
import collections
import itertools
import logging
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import ActiveDTP, FTPHandler, PassiveDTP
from pyftpdlib.servers import FTPServer

DELAY = 0.02
LOG = None
SESSIONS = itertools.count(1)


def note(line):
    LOG.write(line + "\n")


class DelayedPassiveDTP(PassiveDTP):
    """Accepts the data connection, then hands it over after the delay.
    The listening socket stops listening at the first connection, as the
    server without a delay closes it there: a second connection is refused,
    not taken in and dropped."""

    def handle_accepted(self, sock, addr):
        note("%d D" % self.cmd_channel.session)
        self.del_channel()
        self._fileno = None     # the number may soon name another socket
        try:
            self.socket.close()
        except OSError:
            pass
        self.ioloop.call_later(DELAY, self._hand_over, sock, addr, _errback=self.handle_error)

    def _hand_over(self, sock, addr):
        # A PASV, ABOR or QUIT meanwhile has put this acceptor away.
        if self.cmd_channel._dtp_acceptor is not self or not self.cmd_channel.connected:
            sock.close()
            return
        PassiveDTP.handle_accepted(self, sock, addr)


class DelayedActiveDTP:
    """Opens the data connection to the client after the delay; stands in
    for the ActiveDTP until then (the session closes it on ABOR, PASV...)."""

    def __init__(self, ip, port, cmd_channel):
        note("%d D" % cmd_channel.session)
        self.real = None
        self.timer = cmd_channel.ioloop.call_later(DELAY, self._open, ip, port, cmd_channel)

    def _open(self, ip, port, cmd_channel):
        self.timer = None
        if cmd_channel.connected:
            self.real = ActiveDTP(ip, port, cmd_channel)

    def close(self):
        if self.timer is not None:
            self.timer.cancel()
            self.timer = None
        if self.real is not None:
            self.real.close()
            self.real = None


class DelayHandler(FTPHandler):
    passive_dtp = DelayedPassiveDTP
    active_dtp = DelayedActiveDTP

    def __init__(self, conn, server, ioloop=None):
        self.session = next(SESSIONS)
        self._due = collections.deque()     # (time it may leave, text)
        self._timer = None
        self._close_when_sent = False
        FTPHandler.__init__(self, conn, server, ioloop)

    def push(self, s):
        self._due.append((time.monotonic() + DELAY, s))
        if self._timer is None:
            self._timer = self.ioloop.call_later(DELAY, self._send_due, _errback=self.handle_error)

    def _send_due(self):
        self._timer = None
        if self._closed:
            self._due.clear()
            return
        now = time.monotonic()
        while self._due and self._due[0][0] <= now + 0.0005:
            FTPHandler.push(self, self._due.popleft()[1])
        if self._due:
            self._timer = self.ioloop.call_later(max(0.0, self._due[0][0] - now), self._send_due,
                                                 _errback=self.handle_error)
        elif self._close_when_sent:
            FTPHandler.close_when_done(self)

    def close_when_done(self):
        if self._due:
            self._close_when_sent = True
        else:
            FTPHandler.close_when_done(self)

    def close(self):
        if self._timer is not None:
            self._timer.cancel()
            self._timer = None
        FTPHandler.close(self)

    def pre_process_command(self, line, cmd, arg):
        note("%d C %s %d %s" % (self.session, cmd, 0 if self._due else 1, "*" if cmd == "PASS" else arg))
        FTPHandler.pre_process_command(self, line, cmd, arg)


def main(argv):
    global DELAY, LOG
    p = argparse.ArgumentParser(description="pyftpdlib with a fixed delay before replies and data connections")
    p.add_argument("root")
    p.add_argument("user")
    p.add_argument("password")
    p.add_argument("log")
    p.add_argument("--delay-ms", type=float, default=20.0)
    p.add_argument("--port", type=int, default=0)
    a = p.parse_args(argv[1:])
    DELAY = a.delay_ms / 1000.0
    LOG = open(a.log, "a", buffering=1)
    logging.basicConfig(level=logging.WARNING)
    logging.getLogger("pyftpdlib").setLevel(logging.WARNING)
    auth = DummyAuthorizer()
    auth.add_user(a.user, a.password, a.root, perm="elradfmwMT")
    DelayHandler.authorizer = auth
    DelayHandler.banner = "pyftpdlib at a distance ready."
    server = FTPServer(("127.0.0.1", a.port), DelayHandler)
    server.max_cons = 64
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
