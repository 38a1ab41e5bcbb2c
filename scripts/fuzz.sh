#!/bin/sh
# Runs every fuzz target for a short while (FUZZ_SECONDS, default 60) over its seed corpus.
set -e
BUILD=${1:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}
for f in "$BUILD"/fuzz/*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="$BUILD/fuzz-corpus/$name"
    mkdir -p "$corpus"
    echo "== $name"
    "$f" -max_total_time="$SECONDS_EACH" "$corpus"
done
