#!/bin/bash
# wine.sh - the scan and the idle tick under Wine, beside the same scan natively.
#
#   bench/wine.sh [SIZE_MB]          (default 160)
#
#  1. One lookup (open, scan, close) inside a process: bench/scan_cli built for Windows and run
#     under Wine, and built natively, on the same dictionary of SIZE_MB megabytes (CR LF), for a
#     miss, a miss with a rare initial and a hit in the last line; the line-by-line reference
#     under Wine for scale.
#  2. voltaro.exe itself under Wine: copy-to-notice time of words the dictionary lacks, and how
#     long each lookup holds the dictionary open (bench/wine_voltaro.py dictionary), against the
#     small fixture dictionary.
#  3. The idle 200 ms tick: bench/TickBench.cpp (WatcherTick with the clipboard unchanged, CPU
#     per tick from GetProcessTimes), and the running voltaro.exe's and wineserver's CPU from
#     /proc over 60 s with the timer running and 60 s after Stop (bench/wine_voltaro.py idle), with
#     Wine's desktop process beside them.
# Uses the Windows build in $VOLTARO_BUILD/win, its Wine prefix, and a private Xvfb display.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/../scripts/lib.sh"

SIZE_MB=${1:-160}
ROOT=$VOLTARO_ROOT
OUT=$VOLTARO_BUILD/bench-win
RELEASE=$VOLTARO_BUILD/release

ensure_packages cmake ninja-build clang python3 g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth \
    x11-utils xclip dict-freedict-ita-eng
build_windows >/dev/null
CC=clang CXX=clang++ build_scan_cli "$ROOT" "$RELEASE"

# The Windows tools, from the libraries of the Windows build (bench/ is built natively only).
mkdir -p "$OUT"
WIN=$VOLTARO_BUILD/win
CXX_WIN=x86_64-w64-mingw32-g++-posix
$CXX_WIN -std=c++17 -O2 -static -I"$ROOT/lookup" -I"$ROOT/tests/reference" "$ROOT/bench/ScanCli.cpp" \
    "$ROOT/core/DictScan.cpp" "$ROOT/tests/reference/ReferenceScan.cpp" -o "$OUT/scan_cli.exe"
$CXX_WIN -std=c++17 -O2 -static -I"$ROOT/lookup" -I"$ROOT/clipboard" -I"$ROOT/framework" \
    "$ROOT/bench/TickBench.cpp" "$WIN/libvoltaro_engine.a" "$WIN/libvoltaro_core.a" \
    "$WIN/framework/libvoltaro_framework.a" -luser32 -lgdi32 -o "$OUT/tick_bench.exe"

WORK=$(mktemp -d -t voltaro-wine-bench.XXXXXX)
cleanup() {
    stop_display
    rm -rf "$WORK"
}
trap cleanup EXIT
start_xvfb
wine_prefix "$WIN/wineprefix" virtual-desktop

python3 "$ROOT/tools/mkvoc/mkvoc.py" -o "$WORK/base.voc" >&2
DICT=$WORK/lem-$SIZE_MB.voc
python3 "$HERE/make_dictionary.py" "$WORK/base.voc" "$SIZE_MB" "$DICT"
WINDICT=$(winepath -w "$DICT" 2>/dev/null)

{
    echo "== one lookup inside a process, $(stat -c %s "$DICT") bytes (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
    for query in Casamatta Kzar Voltaro; do
        printf '%-10s native      ' "$query"
        # (scan_cli's status says found or not; only its timing line matters here)
        "$RELEASE/bench/scan_cli" --time 20 "$DICT" "$query" 2>&1 >/dev/null || true
        printf '%-10s under Wine  ' "$query"
        { wine "$OUT/scan_cli.exe" --time 20 "$WINDICT" "$query" 2>&1 >/dev/null || true; } | tr -d '\r'
    done
    printf '%-10s line by line, native          ' Casamatta
    "$RELEASE/bench/scan_cli" --reference --time 3 "$DICT" Casamatta 2>&1 >/dev/null || true
    printf '%-10s line by line, under Wine      ' Casamatta
    { wine "$OUT/scan_cli.exe" --reference --time 3 "$WINDICT" Casamatta 2>&1 >/dev/null || true; } | tr -d '\r'

    echo "== voltaro.exe under Wine"
    python3 "$HERE/wine_voltaro.py" --exe "$WIN/app/voltaro.exe" --probe "$WIN/tests/e2e/probe.exe" \
        dictionary --dictionary "$DICT" -n 20

    echo "== the idle tick"
    wine "$OUT/tick_bench.exe" 5000 | tr -d '\r'
    python3 "$HERE/wine_voltaro.py" --exe "$WIN/app/voltaro.exe" --probe "$WIN/tests/e2e/probe.exe" \
        idle --seconds 60
} 2>&1 | tee "$OUT/results.txt"
log "results in $OUT/results.txt"
