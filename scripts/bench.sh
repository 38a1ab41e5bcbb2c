#!/bin/sh
# Runs every benchmark program; each prints its figures and ratios against its peer.
set -e
BUILD=${1:-build-bench}
status=0
for b in "$BUILD"/bench/*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" || status=1
done
exit $status
