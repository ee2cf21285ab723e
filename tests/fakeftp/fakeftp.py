#!/usr/bin/python3
"""A scripted FTP server on 127.0.0.1 (or ::1) for the client's protocol tests.

It exercises the client; it is not meant to be a compliant server.  It plays
one dialogue script, records everything the client sent to a transcript, and
can misbehave on purpose (odd replies, dropped connections, odd PASV lines).

Usage: fakeftp.py SCRIPT TRANSCRIPT
Prints its port on stdout (one line) when it listens; exits with status 3
and prints nothing when it cannot listen on the address asked for.

Script: one action per line; '#' starts a comment line.  TEXT arguments take
backslash escapes (\\r, \\n, \\xNN).  Actions:

  send TEXT          reply line TEXT + CR LF
  sendraw TEXT       the bytes of TEXT as they are (no line end added)
  expect TEXT        read one command line; it must equal TEXT
  expect-prefix TEXT read one command line; it must start with TEXT
  read               read one command line, whatever it is
  listen ADDRESS     listen on ADDRESS (127.0.0.1 or ::1) instead of
                     127.0.0.1; taken before the dialogue starts, wherever
                     it stands in the script
  pasv [TEMPLATE]    listen for a data connection and send the 227 reply;
                     TEMPLATE may use {a},{b},{c},{d},{p1},{p2} (the real
                     address and port; 127,0,0,1 on ::1) and {port}; default
                     "227 Entering Passive Mode ({a},{b},{c},{d},{p1},{p2})"
  epsv [TEMPLATE]    the same with the 229 reply; default "229 Entering
                     Extended Passive Mode (|||{port}|)"
  port               connect to the address of the last PORT or EPRT
                     command read (it must be the loopback address the
                     server listens on)
  data TEXT          send TEXT on the data connection and close it
  data-size N        send N bytes (a repeating pattern) and close
  data-file PATH     send the file's bytes and close
  data-drop N        send N bytes, then drop data and control and stop
  data-open          make the data connection (with its TLS handshake
                     under data-tls) and leave it open and silent; the
                     dialogue goes on
  data-send N        send N bytes (the data-size pattern) on the data
                     connection and leave it open; the dialogue goes on
  data-until-abort   send a chunk every 50 ms until the client sends a
                     command on the control connection, then close data
  data-until-closed  send a chunk every 50 ms, reading nothing on the
                     control connection, until the client closes the data
                     connection (as vsftpd does after ABOR)
  data-trickle MS    send a chunk every 50 ms for MS milliseconds, then
                     close data (needs no control connection)
  recv-data          read the data connection to its end; logs "D <count>"
  recv-data-file PATH  the same, and stores the bytes received in PATH
  starttls CERT KEY  the TLS handshake (as server, with the PEM files)
                     on the control connection; the dialogue goes on
                     inside TLS
  data-tls CERT KEY  from now on every data connection carries TLS too
                     ("data-tls off" ends that)
  drop               close the control connection and stop
  hold               answer nothing (commands read are logged) until the
                     client closes the control connection, then stop
  hold-data          as hold, and when the client has closed the control
                     connection the data connection stays open and silent
                     (what comes on it is read and dropped) until the client
                     closes it too, at most 60 s
  repeat MS TEXT     send the bytes of TEXT (no line end added) every MS
                     milliseconds until the client closes the control
                     connection or stops reading, then stop
  pasv-closed [TEMPLATE]  the 227 reply (TEMPLATE as for pasv) naming a
                     port on which nothing listens
  data-reset N       send N bytes on the data connection, then reset it
                     (RST); the dialogue goes on
  recv-reset N       read at most N bytes of the data connection (logs
                     "D <count>"), then reset it (RST); the dialogue goes on
  recv-drop N        read at most N bytes of the data connection (logs
                     "D <count>"), then close data and control and stop
  reset-control      reset the control connection (RST) and go on with the
                     script; the data connection stays
  sleep MS           wait
  next               wait for the client to close this control connection,
                     then accept the next one

Example: a passive listing from an IBM OS/2 server that refuses REST:

  send 220 ready
  expect USER anonymous
  send 230 in
  expect SYST
  send 215 OS/2
  expect REST 100
  send 502 REST not supported
  expect PASV
  pasv 227 Entering Passive Mode ({a}, {b}, {c}, {d}, {p1}, {p2})
  expect LIST
  send 150 here it comes
  data-file /path/to/os2-listing.txt
  send 226 done

After the last action the server answers QUIT with 221 and closes, and any
other command with 502.

Transcript lines: "C <line>" a command line (raw bytes, non-printables as
\\xNN), "U <hex>" an urgent byte, "D <count>" data bytes received, "E" the
client closed the control connection, "X ..." the client closed the data
connection early, "N" a new control connection,
"T" the control connection is now protected,
"! <text>" a script mismatch or error (the dialogue stops there).
"""

import codecs
import os
import select
import socket
import ssl
import struct
import sys
import time

IO_TIMEOUT = 10.0      # seconds any one wait may take
LIFETIME = 120.0       # the server never outlives this


def unescape(text):
    return codecs.escape_decode(text.encode("latin-1"))[0]


def show(raw):
    out = []
    for b in raw:
        if 32 <= b < 127 and b != 0x5C:
            out.append(chr(b))
        else:
            out.append("\\x%02x" % b)
    return "".join(out)


def strip_telnet(raw):
    """The line without Telnet commands (IAC and a command byte)."""
    out = bytearray()
    i = 0
    while i < len(raw):
        if raw[i] == 0xFF:
            i += 2 if i + 1 < len(raw) and raw[i + 1] >= 0xF0 else 1
            continue
        out.append(raw[i])
        i += 1
    return bytes(out)


class Stop(Exception):
    pass


class Session:
    def __init__(self, listener, transcript, host="127.0.0.1"):
        self.listener = listener
        self.host = host
        self.family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.log = transcript
        self.ctl = None
        self.pending = b""
        self.data_listener = None
        self.data = None
        self.last_port = None
        self.data_tls = None
        self.deadline = time.monotonic() + LIFETIME

    def note(self, text):
        self.log.write(text + "\n")
        self.log.flush()

    def remaining(self):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise Stop("lifetime over")
        return min(left, IO_TIMEOUT)

    def accept_control(self):
        self.listener.settimeout(self.remaining())
        self.ctl, _ = self.listener.accept()
        self.pending = b""
        self.note("N")

    def check_urgent(self):
        try:
            b = self.ctl.recv(1, socket.MSG_OOB | socket.MSG_DONTWAIT)
            if b:
                self.note("U %02x" % b[0])
        except (OSError, ValueError):   # a TLS socket takes no flags
            pass

    def tls_context(self, arg):
        cert, _, key = arg.strip().partition(" ")
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        return ctx

    def wrap(self, sock, ctx):
        """sock with the server's TLS handshake done (bounded)."""
        sock.settimeout(self.remaining())
        try:
            wrapped = ctx.wrap_socket(sock, server_side=True)
        except (OSError, ssl.SSLError) as e:
            raise Stop("TLS handshake failed: %s" % e)
        wrapped.settimeout(None)
        return wrapped

    def fill(self):
        """Receives more control bytes; False at the end of the stream."""
        end = time.monotonic() + self.remaining()
        while True:
            left = end - time.monotonic()
            if left <= 0:
                raise Stop("timeout waiting for the client")
            held = isinstance(self.ctl, ssl.SSLSocket) and self.ctl.pending() > 0
            r, _, x = select.select([self.ctl], [], [self.ctl], 0 if held else left)
            if x:
                self.check_urgent()
            if r or held:
                try:
                    chunk = self.ctl.recv(4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    return False
                self.pending += chunk
                return True

    def read_line(self):
        while b"\n" not in self.pending:
            if not self.fill():
                self.note("E")
                raise Stop(None)
        line, self.pending = self.pending.split(b"\n", 1)
        if line.endswith(b"\r"):
            line = line[:-1]
        self.note("C " + show(line))
        return line

    def send(self, raw):
        self.ctl.sendall(raw)

    def active_address(self):
        """The address and port of the last PORT or EPRT command."""
        if self.last_port is None:
            raise Stop("no PORT or EPRT command seen")
        text = self.last_port.decode("latin-1")
        try:
            if text.startswith("PORT "):
                n = [int(x) for x in text[5:].split(",")]
                return "%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5]
            # EPRT <d>proto<d>address<d>port<d>
            d = text[5]
            fields = text[5:].split(d)
            return fields[2], int(fields[3])
        except (ValueError, IndexError, TypeError):
            raise Stop("unreadable %s" % text)

    def data_conn(self):
        if self.data is None:
            if self.data_listener is None:
                raise Stop("no data connection prepared")
            self.data_listener.settimeout(self.remaining())
            self.data, _ = self.data_listener.accept()
            self.data_listener.close()
            self.data_listener = None
            if self.data_tls:
                self.data = self.wrap(self.data, self.data_tls)
        return self.data

    def close_data(self):
        if self.data is not None:
            if isinstance(self.data, ssl.SSLSocket):
                try:
                    self.data = self.data.unwrap()   # close_notify first
                except (OSError, ValueError, ssl.SSLError):
                    pass
            self.data.close()
            self.data = None

    def send_data(self, payload):
        d = self.data_conn()
        d.settimeout(self.remaining())
        d.sendall(payload)
        self.close_data()

    def wait_close(self):
        """After the script: QUIT gets 221 and the end, anything else 502."""
        if self.ctl is None:
            return
        try:
            while True:
                line = strip_telnet(self.read_line())
                if line.upper() == b"QUIT":
                    self.send(b"221 bye (end of script)\r\n")
                    break
                self.send(b"502 not in the script\r\n")
        except Stop:
            pass
        except OSError:
            pass
        if self.ctl is not None:
            self.ctl.close()
            self.ctl = None

    def repeat(self, ms, payload):
        """Sends payload every ms milliseconds until the client closes the
        control connection or stops reading (or the lifetime ends)."""
        while True:
            left = self.deadline - time.monotonic()
            if left <= 0:
                raise Stop("lifetime over")
            r, w, _ = select.select([self.ctl], [self.ctl], [], min(left, IO_TIMEOUT))
            if r:
                try:
                    chunk = self.ctl.recv(4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    self.note("E")
                    raise Stop(None)
                self.pending += chunk
            if not w:
                self.note("X the client stopped reading")
                raise Stop(None)
            try:
                self.ctl.send(payload)
            except OSError:
                self.note("E")
                raise Stop(None)
            time.sleep(ms / 1000.0)

    def linger_data(self, seconds):
        """Keeps the data connection open, reading and dropping what comes,
        until the client closes it or the time is over."""
        if self.data is None:
            return
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            r, _, _ = select.select([self.data], [], [], 0.1)
            if not r:
                continue
            try:
                chunk = self.data.recv(65536)
            except (OSError, ssl.SSLError):
                chunk = b""
            if not chunk:
                self.note("X the client closed the data connection")
                break

    def run(self, actions):
        self.accept_control()
        for verb, arg in actions:
            self.step(verb, arg)
        self.wait_close()

    def step(self, verb, arg):
        if verb == "send":
            self.send(unescape(arg) + b"\r\n")
        elif verb == "sendraw":
            self.send(unescape(arg))
        elif verb in ("expect", "expect-prefix", "read"):
            line = strip_telnet(self.read_line())
            want = unescape(arg)
            ok = verb == "read" or (line == want if verb == "expect" else line.startswith(want))
            if not ok:
                raise Stop("expected [%s] got [%s]" % (show(want), show(line)))
            if line.startswith(b"PORT ") or line.startswith(b"EPRT "):
                self.last_port = line
        elif verb in ("pasv", "epsv"):
            self.data_listener = socket.socket(self.family, socket.SOCK_STREAM)
            self.data_listener.bind((self.host, 0))
            self.data_listener.listen(1)
            port = self.data_listener.getsockname()[1]
            if verb == "pasv":
                tpl = arg or "227 Entering Passive Mode ({a},{b},{c},{d},{p1},{p2})"
            else:
                tpl = arg or "229 Entering Extended Passive Mode (|||{port}|)"
            text = tpl.format(a=127, b=0, c=0, d=1, p1=port // 256, p2=port % 256, port=port)
            self.send(unescape(text) + b"\r\n")
        elif verb == "port":
            host, port = self.active_address()
            if host != self.host:
                raise Stop("data address %s is not %s" % (host, self.host))
            self.data = socket.create_connection((host, port), timeout=self.remaining())
            if self.data_tls:
                self.data = self.wrap(self.data, self.data_tls)
        elif verb == "data":
            self.send_data(unescape(arg))
        elif verb == "data-size":
            n = int(arg)
            pattern = bytes(range(256)) * 64
            d = self.data_conn()
            d.settimeout(self.remaining())
            try:
                while n > 0:
                    part = pattern[: min(n, len(pattern))]
                    d.sendall(part)
                    n -= len(part)
            except OSError:
                self.note("X the client closed the data connection")
            self.close_data()
        elif verb == "data-open":
            self.data_conn()
        elif verb == "data-send":
            d = self.data_conn()
            d.settimeout(self.remaining())
            d.sendall((bytes(range(256)) * (int(arg) // 256 + 1))[: int(arg)])
        elif verb == "data-file":
            with open(arg, "rb") as f:
                self.send_data(f.read())
        elif verb == "data-drop":
            d = self.data_conn()
            d.settimeout(self.remaining())
            d.sendall(b"x" * int(arg))
            self.close_data()
            self.ctl.close()
            self.ctl = None
            raise Stop(None)
        elif verb == "data-until-abort":
            d = self.data_conn()
            end = time.monotonic() + self.remaining()
            while time.monotonic() < end:
                r, _, x = select.select([self.ctl], [], [self.ctl], 0.05)
                if x:
                    self.check_urgent()
                if r:
                    break
                try:
                    d.send(b"y" * 1024)
                except OSError:
                    break
            self.close_data()
        elif verb == "data-until-closed":
            d = self.data_conn()
            end = time.monotonic() + self.remaining()
            while time.monotonic() < end:
                try:
                    d.send(b"z" * 100)
                except OSError:
                    self.note("X the client closed the data connection")
                    break
                time.sleep(0.05)
            self.close_data()
        elif verb == "data-trickle":
            d = self.data_conn()
            end = time.monotonic() + min(int(arg) / 1000.0, self.remaining())
            while time.monotonic() < end:
                try:
                    d.send(b"t" * 512)
                except OSError:
                    break
                time.sleep(0.05)
            self.close_data()
        elif verb == "reset-control":
            self.ctl.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.ctl.close()
            self.ctl = None
        elif verb in ("recv-data", "recv-data-file"):
            d = self.data_conn()
            d.settimeout(self.remaining())
            count = 0
            out = open(arg, "wb") if verb == "recv-data-file" else None
            try:
                while True:
                    chunk = d.recv(65536)
                    if not chunk:
                        break
                    count += len(chunk)
                    if out:
                        out.write(chunk)
            finally:
                if out:
                    out.close()
            self.note("D %d" % count)
            self.close_data()
        elif verb == "starttls":
            self.ctl = self.wrap(self.ctl, self.tls_context(arg))
            self.note("T")
        elif verb == "data-tls":
            self.data_tls = None if arg.strip() == "off" else self.tls_context(arg)
        elif verb == "drop":
            self.ctl.close()
            self.ctl = None
            raise Stop(None)
        elif verb == "hold":
            while True:
                try:
                    self.read_line()
                except Stop as e:
                    if not (e.args and e.args[0] == "timeout waiting for the client"):
                        raise
        elif verb == "hold-data":
            try:
                self.step("hold", "")
            except Stop:
                self.linger_data(60.0)
                raise
        elif verb == "repeat":
            ms, _, text = arg.partition(" ")
            self.repeat(int(ms), unescape(text))
        elif verb == "pasv-closed":
            probe = socket.socket(self.family, socket.SOCK_STREAM)
            probe.bind((self.host, 0))
            port = probe.getsockname()[1]
            probe.close()
            tpl = arg or "227 Entering Passive Mode ({a},{b},{c},{d},{p1},{p2})"
            text = tpl.format(a=127, b=0, c=0, d=1, p1=port // 256, p2=port % 256, port=port)
            self.send(unescape(text) + b"\r\n")
        elif verb == "data-reset":
            d = self.data_conn()
            d.settimeout(self.remaining())
            d.sendall(b"r" * int(arg))
            d.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            d.close()
            self.data = None
        elif verb in ("recv-drop", "recv-reset"):
            d = self.data_conn()
            d.settimeout(self.remaining())
            want = int(arg)
            count = 0
            while count < want:
                chunk = d.recv(min(65536, want - count))
                if not chunk:
                    break
                count += len(chunk)
            self.note("D %d" % count)
            if verb == "recv-reset":
                d.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                d.close()
                self.data = None
                return
            self.close_data()
            self.ctl.close()
            self.ctl = None
            raise Stop(None)
        elif verb == "sleep":
            time.sleep(int(arg) / 1000.0)
        elif verb == "next":
            self.wait_close()
            self.accept_control()
        else:
            raise Stop("unknown action %s" % verb)


def parse(path):
    """The script's actions, and the address to listen on."""
    actions = []
    host = "127.0.0.1"
    with open(path, encoding="latin-1") as f:
        for raw in f:
            line = raw.rstrip("\r\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            verb, _, arg = line.partition(" ")
            if verb == "listen":
                host = arg.strip()
                continue
            actions.append((verb, arg))
    return actions, host


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: fakeftp.py SCRIPT TRANSCRIPT\n")
        return 2
    actions, host = parse(sys.argv[1])
    if host not in ("127.0.0.1", "::1"):
        sys.stderr.write("fakeftp.py: listens on loopback only, not %s\n" % host)
        return 2
    try:
        listener = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((host, 0))
    except OSError as e:
        sys.stderr.write("fakeftp.py: cannot listen on %s: %s\n" % (host, e))
        return 3
    listener.listen(4)
    with open(sys.argv[2], "w", encoding="latin-1") as log:
        session = Session(listener, log, host)
        sys.stdout.write("%d\n" % listener.getsockname()[1])
        sys.stdout.flush()
        try:
            session.run(actions)
        except Stop as e:
            if e.args and e.args[0]:
                session.note("! " + e.args[0])
            if session.ctl is not None:
                session.ctl.close()
        except OSError as e:
            session.note("! " + str(e))
    listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
