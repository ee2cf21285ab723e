#!/bin/sh
# Fails when a header or source of a layer includes a header of a higher
# layer, when the engine (the parsers, the boundary, the back ends)
# includes a header of client/ui, or when a back end includes another's.  The layer checks of the build catch calls upward; this catches the
# includes that name nothing callable (records, enums, inline code).  The
# layers, bottom up, are the folders below; the helper programs sit above
# settings and platform.
set -eu
cd "$(dirname "$0")/.."

layers="platform settings client/base client/ui client/records client/parsers client/vfs client/ftp client/sftp client/local client/fileops client/bookmarks client/screens client/app"

rank() {
    n=0
    for l in $layers; do
        [ "$l" = "$1" ] && { echo $n; return; }
        n=$((n + 1))
    done
    echo -1
}

bad=0
for dir in $layers compiler keyinspect; do
    case $dir in
        compiler|keyinspect) own=$(rank settings) ;;
        *) own=$(rank "$dir") ;;
    esac
    for f in "$dir"/*.cpp "$dir"/*.h; do
        [ -e "$f" ] || continue
        for inc in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f"); do
            idir=${inc%/*}
            [ "$idir" = "$dir" ] && continue
            r=$(rank "$idir")
            if [ "$r" -gt "$own" ]; then
                echo "$f includes $inc, a header of a higher layer" >&2
                bad=1
            fi
        done
    done
done

# The back ends and the parsers run headless: they ask and show through the
# UI hook table (client/base/ui_hooks.h) and name no header of client/ui.
# The back ends are independent of one another: none includes another's
# headers (what they share lies in the layers below them).
backends="client/ftp client/local client/sftp"
is_backend() {
    case " $backends " in *" $1 "*) return 0 ;; esac
    return 1
}
for dir in client/parsers client/vfs $backends; do
    for f in "$dir"/*.cpp "$dir"/*.h; do
        [ -e "$f" ] || continue
        for inc in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f"); do
            idir=${inc%/*}
            if [ "$idir" = client/ui ]; then
                echo "$f includes $inc: the engine asks through client/base/ui_hooks.h" >&2
                bad=1
            fi
            if [ "$idir" != "$dir" ] && is_backend "$dir" && is_backend "$idir"; then
                echo "$f includes $inc, a header of another back end" >&2
                bad=1
            fi
        done
    done
done
[ $bad = 0 ] && echo "include check: no header of a higher layer, of client/ui in the engine or of another back end is included"
exit $bad
