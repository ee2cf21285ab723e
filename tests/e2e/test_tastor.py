"""tastor in a real terminal: the banner, one line per key with its code and
names, nothing for an unknown sequence, Esc ends it and the terminal is
cooked again afterwards."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Tmux, assert_cooked, binary  # noqa: E402

# From the top of a fresh pane: a line feed, the title, two line feeds, the
# rule and the instructions.
BANNER = [
    "",
    "tastor",
    "",
    "-" * 59,
    "Tryck Esc för att avsluta, andra tangenter för att se ASCII-kod resp namn.",
    "Om inget visas beror det på att",
    "1) inget tecken genereras med tangentkombinationen (tex: ctrl-8).",
    "2) operativsystemet tar hand om tecknet (tex: alt-home).",
    "",
    "Kod :         :",
]

# (what, how to send it, the line tastor prints; None: prints nothing)
KEYS = [
    ("F1", ("key", "F1"), " 315 : 256+ 59 : [f1]"),
    ("Tab", ("key", "Tab"), "   9 :         : [ctrl-i] [tab]"),
    ("a letter with no name", ("text", "q"), " 113 :         : q"),
    ("a CP850 letter", ("text", "å"), " 134 :         : å"),
    ("keypad Enter in application mode", ("bytes", b"\x1bOM"), "  13 :         : [ctrl-m] [enter] [numenter]"),
    ("Alt with the equals key", ("bytes", b"\x1b="), " 387 : 256+131 : [alt-plus] [alt-numplus]"),
    ("Alt with the keypad plus", ("bytes", b"\x1bO3k"), " 334 : 256+ 78 : [alt-numplus]"),
    ("Ctrl-C arrives as a key", ("key", "C-c"), "   3 :         : [ctrl-c]"),
    ("Ctrl-PgDn", ("bytes", b"\x1b[6;5~"), " 374 : 256+118 : [ctrl-pgdn]"),
    ("an unknown sequence", ("bytes", b"\x1b[99~"), None),
    ("a character with no CP850 byte", ("text", "€"), None),
    ("Esc", ("key", "Escape"), "  27 :         : [esc] [ctrl-lrbracket] [ctrl-lcbracket]"),
]


def send(t, how):
    kind, value = how
    if kind == "key":
        t.send(value)
    elif kind == "text":
        t.send_text(value)
    else:
        t.send_bytes(value)


def output_lines(t):
    lines = [l.rstrip() for l in t.capture()]
    start = lines.index("Kod :         :") + 1
    end = lines.index("[[ended]]") if "[[ended]]" in lines else len(lines)
    return [l for l in lines[start:end] if l]


def main():
    exe = binary("tastor")
    if not os.path.exists(exe):
        print("tastor is not built: " + exe)
        return 1
    with Tmux(cmd=[exe], rows=40, cols=100) as t:
        t.wait_for("Kod :         :")
        screen = [l.rstrip() for l in t.capture()]
        assert screen[:len(BANNER)] == BANNER, "banner:\n" + "\n".join(screen)

        expected = []
        for what, how, line in KEYS:
            send(t, how)
            if line is not None:
                expected.append(line)
                t.wait_for(line)
        status, stty = t.wait_exit()
        got = output_lines(t)
        assert got == expected, "key lines differ:\n%s\nexpected:\n%s" % ("\n".join(got), "\n".join(expected))
        assert status == 0, "exit status %d" % status
        assert_cooked(stty)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
