#!/bin/sh
# Sets up the system root (idempotent) and starts the product on it.
set -e
BUILD=${1:-build}
"$BUILD/bin/vexa" init
if [ -x "$BUILD/bin/Lumetra" ]; then
    exec "$BUILD/bin/Lumetra"
fi
echo "System root ready at ${VEXA_ROOT:-$HOME/.local/share/vexa}."
"$BUILD/bin/vexa" drive list
