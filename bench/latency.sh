#!/usr/bin/env bash
# latency.sh - measures voltaro.exe under Wine as a user meets it: copy-to-notice latency
# (median and worst over N copies), start-up time (start to main dialog visible) and the idle
# program's CPU use, on a private Xvfb display.
#
#   bench/latency.sh [-n COPIES] [--cpu-seconds S] [DESKTOP...]
#
# DESKTOP is how Wine's windows are shown, measured one after another in one run:
#   virtual  Wine's virtual desktop (one X window holds them all; the test setup)   [default]
#   openbox  a light window manager on the X display, no virtual desktop
#   bare     neither: the X display without a window manager
# Uses the Windows build in $VOLTARO_BUILD/win (built if needed) and its own Wine prefix there;
# the measurements are bench/wine_voltaro.py's latency, startup and idle (--ticking-only).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/lib.sh"

copies=20
cpu_seconds=30
desktops=()
while [ $# -gt 0 ]; do
    case $1 in
        -n) copies=$2; shift 2 ;;
        --cpu-seconds) cpu_seconds=$2; shift 2 ;;
        virtual|openbox|bare) desktops+=("$1"); shift ;;
        *) echo "usage: $0 [-n COPIES] [--cpu-seconds S] [virtual|openbox|bare]..." >&2; exit 2 ;;
    esac
done
[ ${#desktops[@]} -gt 0 ] || desktops=(virtual)

need=(xvfb xclip python3)
for d in "${desktops[@]}"; do [ "$d" = openbox ] && need+=(openbox); done
ensure_packages "${need[@]}"
build_windows >/dev/null

trap stop_display EXIT

start_xvfb
prefix="$VOLTARO_BUILD/win/wineprefix"
driver=("$(command -v python3)" "$here/wine_voltaro.py" --exe "$VOLTARO_BUILD/win/app/voltaro.exe"
        --probe "$VOLTARO_BUILD/win/tests/e2e/probe.exe")

for desktop in "${desktops[@]}"; do
    stop_wm
    case $desktop in
        virtual) wine_prefix "$prefix" virtual-desktop ;;
        openbox)
            start_wm openbox
            wine_prefix "$prefix" ;;
        bare) wine_prefix "$prefix" ;;
    esac
    echo "== $desktop (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
    "${driver[@]}" -n "$copies" latency
    "${driver[@]}" -n 5 startup
    [ "$cpu_seconds" -gt 0 ] && "${driver[@]}" --seconds "$cpu_seconds" --ticking-only idle
done
