"""Local faults during a download, with the real qarv in a real terminal
against a real server: a file size limit (ulimit -f), a full disk (a small
tmpfs, root only) and a download folder that cannot be written (a
read-only tmpfs for root, mode 0555 otherwise).

Each one must end the transfer with a "[-]" comment in the control window
that names the file and the cause, keep qarv running (the panel back, F10
ends it normally), keep what arrived as the file's first part, and write
no transfer-log line."""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import (PAUSE, STATUS_SCREEN, Journey, control_lines, download, is_prefix, large_server,  # noqa: E402
                     past_failure, quit_qarv, server_kinds, transfer_log)

SIZE = 4 * 1000 * 1000
LIMIT = 1 << 20  # the file size limit, and the small disk's size


def mount_tmpfs(where, options):
    subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", where], check=True, timeout=30)


def unmount(where):
    subprocess.run(["umount", "-l", where], check=False, timeout=30)


def wait_back(t, j, timeout=60.0):
    """After the download: the pause's key (when it comes), then the remote
    panel again; a hang fails here."""
    end = time.time() + timeout
    while time.time() < end:
        s = t.screen()
        if PAUSE in s:
            t.send("Enter")
            t.wait_gone(PAUSE)
            continue
        if STATUS_SCREEN not in s and s.split("\n")[24].strip() == "127.0.0.1:" + j.path:
            return
        time.sleep(0.05)
    raise AssertionError("the panel did not come back:\n" + t.screen())


def file_size_limit(j):
    # qarv-opt, run at the first start under the same limit, writes far less.
    return ["prlimit", "--fsize=%d" % LIMIT], "Kunde inte skriva big.bin: File too large", True


def full_disk(j):
    mount_tmpfs(j.local, "size=%d" % LIMIT)
    return [], "Kunde inte skriva big.bin: No space left on device", True


def unwritable_folder(j):
    if os.geteuid() == 0:
        mount_tmpfs(j.local, "ro,size=%d" % LIMIT)
        return [], "Kan inte skapa big.bin: Read-only file system", False
    os.chmod(j.local, 0o555)
    return [], "Kan inte skapa big.bin: Permission denied", False


CASES = [
    ("file size limit", file_size_limit, False),
    ("full disk", full_disk, True),
    ("unwritable download folder", unwritable_folder, False),
]


def run_case(srv, name, make):
    large = srv["large"]
    j = Journey(srv, "yes", name.replace(" ", "-"), {"big.bin": large}, log_transfers="yes", log_transfers_name="qarv.fls")
    mounted = False
    try:
        prefix, comment, partial = make(j)
        mounted = os.path.ismount(j.local)
        with j.session(prefix) as t:
            j.login(t)
            download(t, "big.bin")
            past_failure(t, comment)
            wait_back(t, j)
            log = control_lines(t)
            assert comment in log, "no %r in the control window:\n%s" % (comment, log)
            quit_qarv(t)
        got = os.path.join(j.local, "big.bin")
        if partial:
            part = os.path.getsize(got)
            assert 0 < part <= LIMIT, "partial file of %d bytes" % part
            assert is_prefix(got, large), "the partial file is not the file's start"
        else:
            assert not os.path.exists(got), "a file was made"
        where, lines = transfer_log(j)
        assert lines == [], "transfer log %s: %s" % (where, lines)
    finally:
        if mounted:
            unmount(j.local)
        os.chmod(j.local, 0o755)
        j.remove()


def main():
    kinds, status = server_kinds(("pyftpdlib",))
    if status is not None:
        return status
    failed = 0
    with large_server(kinds[0], "qarv-e2e-faults-ftp-", SIZE) as srv:
        for name, make, root_only in CASES:
            if root_only and os.geteuid() != 0:
                print("skip %s: needs root (a mount)" % name)
                continue
            try:
                run_case(srv, name, make)
                print("ok   " + name, flush=True)
            except Exception as e:  # report every case, then fail
                failed += 1
                print("FAIL %s: %s" % (name, e), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
