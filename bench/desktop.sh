#!/usr/bin/env bash
# desktop.sh - voltaro.exe on a desktop, the long runs: openbox on a private Xvfb display, Wine
# without its virtual desktop (as scripts/run.sh starts Voltaro on a desktop), an xterm in front.
#
#   bench/desktop.sh [--before REV] [-n WORDS] [--copies N] [--seconds S]
#
#  1. Idle CPU, S seconds each (default 60), one after another: a Win32 program that only runs a
#     200 ms timer (the floor), voltaro.exe of REV (with --before), voltaro.exe.
#  2. Soak: WORDS distinct words (default 1000) copied with xclip 0.3-1 s apart, with bursts
#     faster than a tick: lost, duplicated, wrong and late notices, copy-to-notice median and
#     worst, and what the process holds at the start and at the end.
#  3. Another Windows program copying N times (default 1000) while Voltaro runs, opening the
#     clipboard once per copy without retrying: failed copies at 300 ms and at 50 ms apart.
# With --before, 2 and 3 run for both programs. Results: $VOLTARO_BUILD/bench-desktop/results.txt.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/../scripts/lib.sh"

before= words=1000 copies=1000 seconds=60
while [ $# -gt 0 ]; do
    case $1 in
        --before) before=$2; shift 2 ;;
        -n) words=$2; shift 2 ;;
        --copies) copies=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        *) echo "usage: $0 [--before REV] [-n WORDS] [--copies N] [--seconds S]" >&2; exit 2 ;;
    esac
done

ensure_packages "${VOLTARO_TEST_PACKAGES[@]}"
build_windows >/dev/null
WIN=$VOLTARO_BUILD/win
OUT=$VOLTARO_BUILD/bench-desktop
mkdir -p "$OUT"
x86_64-w64-mingw32-g++-posix -O2 -static -mwindows "$HERE/IdleFloor.cpp" -o "$OUT/idle_floor.exe"

WORK=$(mktemp -d -t voltaro-desktop-bench.XXXXXX)
cleanup() {
    stop_display
    rm -rf "$WORK"
}
trap cleanup EXIT

programs=("$WIN/app/voltaro.exe")
if [ -n "$before" ]; then
    log "building voltaro.exe of $before"
    export_revision "$before" "$WORK/before"
    cmake -S "$WORK/before" -B "$WORK/before-build" -G Ninja -DGTEST_SOURCE_DIR=/nonexistent \
        -DCMAKE_TOOLCHAIN_FILE="$VOLTARO_ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$WORK/before-build" --target voltaro >/dev/null
    cp "$WORK/before-build/app/voltaro.exe" "$OUT/voltaro-before.exe"
    programs=("$OUT/voltaro-before.exe" "${programs[@]}")
fi

start_xvfb
start_wm openbox
wine_prefix "$WIN/wineprefix"
desktop=(python3 "$VOLTARO_ROOT/tests/desktop/desktop.py" --probe "$WIN/tests/e2e/probe.exe"
         --copier "$WIN/tests/desktop/copier.exe" --shots "$OUT/shots")
{
    echo "== $(date -u +%Y-%m-%d) openbox, Wine $(wine --version 2>/dev/null), $(nproc) cores"
    idle=(python3 "$HERE/wine_voltaro.py" --exe "$WIN/app/voltaro.exe" --probe "$WIN/tests/e2e/probe.exe"
          --floor "$OUT/idle_floor.exe" --seconds "$seconds")
    [ -n "$before" ] && idle+=(--before "$OUT/voltaro-before.exe")
    "${idle[@]}" idle-floor
    for exe in "${programs[@]}"; do
        echo "== $(basename "$exe")"
        "${desktop[@]}" --exe "$exe" -n "$words" soak || true
        for interval in 300 50; do
            "${desktop[@]}" --exe "$exe" -n "$copies" --interval "$interval" --max-failures "$copies" copier || true
        done
    done
} 2>&1 | tee "$OUT/results.txt"
log "results in $OUT/results.txt"
