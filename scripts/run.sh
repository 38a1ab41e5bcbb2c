#!/bin/sh
# Sets up the system root (idempotent) and starts Lumetra on it. Without a display, Lumetra runs
# under Xvfb for a moment and leaves a picture of its window beside the build.
set -e
BUILD=${1:-build}
"$BUILD/bin/vexa" init
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$BUILD/bin/Lumetra"
fi
SHOT=$(cd "$BUILD" && pwd)/lumetra.png
VEXA_SCREENSHOT="$SHOT" xvfb-run -a -s "-screen 0 1280x1024x24" "$BUILD/bin/Lumetra"
echo "No display here: Lumetra ran under Xvfb on the system root ${VEXA_ROOT:-$HOME/.local/share/vexa}."
echo "A picture of its window: $SHOT"
