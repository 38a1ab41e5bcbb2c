#!/bin/sh
# Installs the built tree into a scratch prefix and checks that a desktop finds Lumetra there:
# the program runs from the prefix, its libraries beside it, and the desktop entries name the
# MIME types the file manager opens with it.
set -eu
BUILD=$1
PREFIX=$(mktemp -d)
trap 'rm -rf "$PREFIX"' EXIT
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null

for file in bin/Lumetra bin/vexa bin/xvcd lib/libxv.so lib/libxvwave.so include/xv/xv.h \
            share/applications/lumetra.desktop share/applications/lumetra-playlist.desktop \
            share/icons/hicolor/scalable/apps/lumetra.svg; do
    [ -e "$PREFIX/$file" ] || { echo "missing: $file"; exit 1; }
done
grep -q '^MimeType=.*audio/mpeg;' "$PREFIX/share/applications/lumetra.desktop"
grep -q '^MimeType=.*audio/x-wav;' "$PREFIX/share/applications/lumetra.desktop"
grep -q '^MimeType=audio/x-mpegurl;' "$PREFIX/share/applications/lumetra-playlist.desktop"
grep -q '^Exec=Lumetra -o %f$' "$PREFIX/share/applications/lumetra-playlist.desktop"

# The installed tools run from the prefix on their own libraries.
export VEXA_ROOT="$PREFIX/root" VEXA_REAL_DRIVES=0
"$PREFIX/bin/vexa" init >/dev/null
"$PREFIX/bin/xvcd" scan | grep -q 'letter E'
if ldd "$PREFIX/bin/Lumetra" | grep -q 'not found'; then
    echo "Lumetra cannot find its libraries"; exit 1
fi
echo "install layout ok"
