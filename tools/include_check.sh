#!/bin/sh
# Fails when a header or source of a layer includes a header of a higher
# layer.  The layer checks of the build catch calls upward; this catches the
# includes that name nothing callable (records, enums, inline code).  The
# layers, bottom up, are the folders below; the helper programs sit above
# settings and platform.
set -eu
cd "$(dirname "$0")/.."

layers="platform settings client/base client/ui client/records client/parsers client/vfs client/ftp client/local client/fileops client/bookmarks client/screens client/app"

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
[ $bad = 0 ] && echo "include check: no header of a higher layer is included"
exit $bad
