#!/usr/bin/python3
"""The installation: `cmake --install` of the build into a temporary
prefix puts the three programs, the sample qarv.ini and the three manual
pages where they belong; every page renders with `man -l` without a
warning; --help and --version of qarv and qarv-opt; the installed qarv,
started through PATH under a temporary HOME whose ~/.config/qarv/qarv.ini
is the only settings text, runs the installed qarv-opt from PATH, writes
qarv.bin beside that qarv.ini and gets to the full screen (driven in tmux,
ended with F10 and Enter); without the prefix on PATH it cannot compile;
without any qarv.ini it names the places it looked in.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import BUILD_DIR, CONTROL_WINDOW, NO_BOOKMARKS, SOURCE_DIR, Tmux, binary, quit_qarv, require  # noqa: E402

PROGRAMS = ("qarv", "qarv-opt", "tastor")
PAGES = ("qarv.1", "qarv-opt.1", "tastor.1")
SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "FILES", "SETTINGS", "EXIT STATUS", "EXAMPLES")
BANNER = "QARV Version 0.70 of May 11 1996, "
USAGE = ("\r\nAnvändning : qarv [värddator[:[port]katalog]] [användarid]\r\n"
         "             qarv sftp://[användarid@]värddator[:port][/katalog]\r\n\r\n")
OPT_USAGE = ("\nqarv-opt : konverterar qarv.ini till qarv.bin\n"
             "användning : qarv-opt <qarv.ini> <qarv.bin>\n"
             "filnamnen måste vara kompletta, ingen sökning görs\n\n")
OPT_VERSION = "qarv-opt Version 0.70 of May 11 1996\n"
# No other qarv.ini or qarv-opt than the installed ones takes part.
PLAIN_PATH = "/usr/bin:/bin"


def run(args, env=None, cwd=None):
    """Runs a program with stdin from /dev/null; (status, stdout, stderr)."""
    p = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, env=env, cwd=cwd, timeout=60)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def clean_env(home, path):
    """The test's environment with HOME and PATH set and no XDG_CONFIG_HOME,
    so that the per-user folder is HOME/.config/qarv."""
    env = {k: v for k, v in os.environ.items() if k != "XDG_CONFIG_HOME"}
    env.update({"HOME": home, "PATH": path, "LANG": "C.UTF-8"})
    return env


class Install:
    """One install into a fresh temporary prefix."""

    def __init__(self):
        self.tmp = os.path.realpath(tempfile.mkdtemp(prefix="qarv-install-"))
        self.prefix = os.path.join(self.tmp, "prefix")
        self.bindir = os.path.join(self.prefix, "bin")
        status, out, err = run(["cmake", "--install", BUILD_DIR, "--prefix", self.prefix])
        assert status == 0, "cmake --install failed (%d):\n%s%s" % (status, out, err)

    def bin(self, name):
        return os.path.join(self.bindir, name)

    def page(self, name):
        return os.path.join(self.prefix, "share", "man", "man1", name)

    def remove(self):
        shutil.rmtree(self.tmp, ignore_errors=True)


def installed_files(inst):
    for name in PROGRAMS:
        path = inst.bin(name)
        assert os.path.isfile(path) and os.access(path, os.X_OK), "not installed: " + path
    for name in PAGES:
        assert os.path.isfile(inst.page(name)), "not installed: " + inst.page(name)
        with open(inst.page(name), "rb") as a, open(os.path.join(SOURCE_DIR, "man", name), "rb") as b:
            assert a.read() == b.read(), "installed page differs: " + name
    sample = os.path.join(inst.prefix, "share", "doc", "qarv", "qarv.ini")
    with open(sample, "rb") as a, open(os.path.join(SOURCE_DIR, "qarv.ini"), "rb") as b:
        assert a.read() == b.read(), "installed sample differs from qarv.ini"
    # Nothing beside the programs would make the per-user settings pointless.
    assert not os.path.exists(inst.bin("qarv.ini")), "a qarv.ini was installed beside qarv"


def pages_render(inst):
    """man -l with every groff warning on: nothing on the error output, and
    every section there.  The qarv page is also found by name under the
    prefix's man folder."""
    env = {k: v for k, v in os.environ.items() if k not in ("MAN_KEEP_FORMATTING", "MANPATH", "MANOPT")}
    env.update({"LC_ALL": "C.UTF-8", "MANWIDTH": "80", "MANPAGER": "cat", "PAGER": "cat"})
    for name in PAGES:
        status, out, err = run(["man", "--warnings=w", "-E", "UTF-8", "-l", inst.page(name)], env=env)
        assert status == 0, "man -l %s: status %d\n%s" % (name, status, err)
        assert err == "", "man -l %s warns:\n%s" % (name, err)
        title = name[:-2].upper()
        assert out.startswith(title + "(1)"), "%s: no title line:\n%s" % (name, out[:200])
        for section in SECTIONS:
            assert "\n" + section + "\n" in out, "%s: no section %s" % (name, section)
    status, out, err = run(["man", "-M", os.path.join(inst.prefix, "share", "man"), "qarv"], env=env)
    assert status == 0 and out.startswith("QARV(1)"), "man -M ... qarv: %d\n%s%s" % (status, out[:200], err)


def help_and_version(inst):
    env = clean_env(os.path.join(inst.tmp, "nohome"), PLAIN_PATH)
    qarv = inst.bin("qarv")
    for opt in ("--help", "-h"):
        status, out, err = run([qarv, opt], env=env, cwd=inst.tmp)
        assert status == 0, "qarv %s: status %d\n%s%s" % (opt, status, out, err)
        assert out.startswith(BANNER) and out.endswith(USAGE), "qarv %s:\n%r" % (opt, out)
    for opt in ("--version", "-V"):
        status, out, err = run([qarv, opt], env=env, cwd=inst.tmp)
        assert status == 0, "qarv %s: status %d\n%s%s" % (opt, status, out, err)
        assert out.startswith(BANNER) and out.endswith("\r\n") and out.count("\n") == 1, \
            "qarv %s:\n%r" % (opt, out)
    # Any other argument starting with '-' is a wrong command line, before
    # any settings are looked for (there are none here).
    for args in (["-x"], ["--hel"], ["-"], ["127.0.0.1", "-q"]):
        status, out, err = run([qarv] + args, env=env, cwd=inst.tmp)
        assert status == 1, "qarv %s: status %d" % (args, status)
        assert out.startswith(BANNER) and out.endswith(USAGE), "qarv %s:\n%r" % (args, out)
        assert "Finner inte" not in out, out
    # An option anywhere on the line wins.
    status, out, err = run([qarv, "127.0.0.1", "--help"], env=env, cwd=inst.tmp)
    assert status == 0 and out.endswith(USAGE), (status, out)

    opt = inst.bin("qarv-opt")
    for arg in ("--help", "-h"):
        status, out, err = run([opt, arg], env=env, cwd=inst.tmp)
        assert (status, out) == (0, OPT_USAGE), "qarv-opt %s: %d\n%r" % (arg, status, out)
    for arg in ("--version", "-V"):
        status, out, err = run([opt, arg], env=env, cwd=inst.tmp)
        assert (status, out) == (0, OPT_VERSION), "qarv-opt %s: %d\n%r" % (arg, status, out)
    # Options only as the sole argument: with two arguments both are file
    # names, used as written; a wrong count stays as it was.
    status, out, err = run([opt, "--help", "x"], env=env, cwd=inst.tmp)
    assert (status, out) == (2, "qarv-opt : filen '--help' finns inte\n"), (status, out)
    assert not os.path.exists(os.path.join(inst.tmp, "x"))
    status, out, err = run([opt, "--version", "x", "y"], env=env, cwd=inst.tmp)
    assert (status, out) == (1, "qarv-opt : felaktigt antal parametrar\n" + OPT_USAGE), (status, out)


def per_user_settings(inst, home):
    """HOME/.config/qarv/qarv.ini as the one settings text; returns its folder."""
    folder = os.path.join(home, ".config", "qarv")
    os.makedirs(folder)
    with open(os.path.join(SOURCE_DIR, "qarv.ini")) as f:
        text = f.read()
    text = text.replace("anonymous-password = your-e-mail-address", "anonymous-password = qarv-test@example.org")
    text = text.replace("login-bell = yes", "login-bell = no")
    assert "qarv-test@example.org" in text
    with open(os.path.join(folder, "qarv.ini"), "w") as f:
        f.write(text)
    return folder


def installed_qarv_uses_per_user_settings(inst):
    home = os.path.join(inst.tmp, "home")
    folder = per_user_settings(inst, home)
    work = os.path.join(inst.tmp, "work")
    os.makedirs(work)
    env = {"HOME": home, "PATH": inst.bindir + ":" + PLAIN_PATH}
    # XDG_CONFIG_HOME must not lead elsewhere: the tmux server inherits the
    # test's environment.
    saved = os.environ.pop("XDG_CONFIG_HOME", None)
    try:
        with Tmux(["qarv"], cwd=work, env=env) as t:
            t.wait_for(CONTROL_WINDOW, timeout=20)
            t.wait_for(NO_BOOKMARKS)  # no bookmark file in the folder yet
            t.send("Enter")
            t.wait_gone(NO_BOOKMARKS)
            quit_qarv(t)
    finally:
        if saved is not None:
            os.environ["XDG_CONFIG_HOME"] = saved
    assert os.path.isfile(os.path.join(folder, "qarv.bin")), "no qarv.bin in " + folder
    assert not os.path.exists(inst.bin("qarv.bin")), "qarv.bin written beside the installed qarv"
    assert not os.path.exists(os.path.join(work, "qarv.bin")), "qarv.bin written in the current directory"


def without_prefix_on_path(inst):
    """The installed qarv-opt is found only along PATH: without it there a
    fresh per-user qarv.ini cannot be compiled."""
    if any(os.path.exists(os.path.join(d, "qarv-opt")) for d in PLAIN_PATH.split(":")):
        print("     (a qarv-opt in %s: case passed over)" % PLAIN_PATH)
        return
    home = os.path.join(inst.tmp, "home2")
    folder = per_user_settings(inst, home)
    status, out, err = run([inst.bin("qarv"), "127.0.0.1:1"], env=clean_env(home, PLAIN_PATH), cwd=inst.tmp)
    assert status == 1, "status %d:\n%s" % (status, out)
    assert "Kunde inte läsa/konvertera qarv.ini." in out, out
    assert not os.path.exists(os.path.join(folder, "qarv.bin"))


def no_settings_names_the_places(inst):
    home = os.path.join(inst.tmp, "empty-home")
    os.makedirs(home)
    work = os.path.join(inst.tmp, "empty-work")
    os.makedirs(work)
    env = clean_env(home, inst.bindir + ":" + PLAIN_PATH)
    status, out, err = run(["qarv", "127.0.0.1:1"], env=env, cwd=work)
    assert status == 1, "status %d:\n%s" % (status, out)
    places = "Sökte i %s, %s, %s och katalogerna i PATH\r\n" % (
        inst.bin("qarv.ini"), os.path.join(home, ".config", "qarv", "qarv.ini"), os.path.join(work, "qarv.ini"))
    assert out.endswith("\r\nFinner inte qarv.ini; avslutar\r\n" + places), repr(out)


def main():
    require("cmake")
    require("man")
    for name in PROGRAMS:
        if not os.path.exists(binary(name)):
            print("skipped: %s not built" % binary(name))
            return 77
    inst = Install()
    cases = [("installed files", installed_files), ("manual pages render", pages_render),
             ("--help and --version", help_and_version),
             ("installed qarv with per-user settings", installed_qarv_uses_per_user_settings),
             ("qarv-opt only along PATH", without_prefix_on_path),
             ("no settings: the places looked in", no_settings_names_the_places)]
    failed = 0
    for name, fn in cases:
        try:
            fn(inst)
            print("ok   " + name)
        except Exception as e:  # report every case, then fail
            failed += 1
            print("FAIL " + name + ": " + str(e))
    if failed:
        print("the prefix is kept: " + inst.tmp)
    else:
        inst.remove()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
