#!/bin/sh
# Installs the Debian packages the project needs, only those that are missing.
# As root it installs directly, otherwise through sudo; where neither works it
# prints the one apt-get line to run and stops.
set -e
PACKAGES="build-essential cmake ninja-build pkg-config qt6-base-dev qt6-svg-dev fonts-liberation libmpg123-dev libsqlite3-dev
 libasound2-dev libfftw3-dev libsndfile1-dev libavformat-dev libavcodec-dev libswresample-dev
 libavutil-dev libgtest-dev libbenchmark-dev mpg123 lame sox genisoimage xorriso libarchive-tools
 ffmpeg xvfb clang bchunk libcdio-utils"
missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO="sudo -n"
else
    echo "Missing packages. Run:" >&2
    echo "  sudo apt-get install -y$missing" >&2
    exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq $missing >/dev/null
