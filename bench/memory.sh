#!/usr/bin/env bash
# memory.sh - where a long-running Voltaro's memory goes under Wine. On openbox and a private Xvfb,
# with the desktop tier's Wine prefix, two small programs of the same kind as Voltaro, the
# resident anonymous memory of each (from /proc) after every hundred:
#  1. ClipboardReader.exe reads the clipboard after each of N copies that xclip makes (default
#     1000), as Voltaro does when something was copied;
#  2. BoxLoop.exe shows N notices like Voltaro's, each answered at once.
# Voltaro's own figure comes from the desktop tier's soak (bench/desktop.sh).
#
#   bench/memory.sh [N]
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/../scripts/lib.sh"

count=${1:-1000}
ensure_packages g++-mingw-w64-x86-64-posix wine wine64 xvfb xclip openbox x11-utils
OUT=$VOLTARO_BUILD/bench-memory
mkdir -p "$OUT"
for program in ClipboardReader BoxLoop; do
    x86_64-w64-mingw32-g++-posix -O2 -static "$HERE/$program.cpp" -o "$OUT/$program.exe" -luser32
done

pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    stop_display
}
trap cleanup EXIT
start_xvfb
start_wm openbox
wine_prefix "$VOLTARO_BUILD/win/wineprefix"

rss() { awk '/^RssAnon/ {print $2}' "/proc/$1/status"; }

echo "== ClipboardReader.exe: RssAnon in KiB, at the start and after every 100 copies read"
wine "$OUT/ClipboardReader.exe" >"$OUT/reader.txt" 2>/dev/null &
pids+=($!)
reader=$!
sleep 2
line="start $(rss "$reader")"
for i in $(seq 1 "$count"); do
    printf 'parola%d' "$i" | xclip -selection clipboard
    sleep 0.12
    if [ $((i % 100)) -eq 0 ]; then
        line="$line  $i:$(rss "$reader")"
    fi
done
echo "$line (reads: $(tail -n 1 "$OUT/reader.txt"))"
kill "$reader"

echo "== BoxLoop.exe: RssAnon in KiB after every 100 notices"
wine "$OUT/BoxLoop.exe" "$count" >"$OUT/boxes.txt" 2>/dev/null &
pids+=($!)
boxes=$!
line="" last=""
while kill -0 "$boxes" 2>/dev/null; do
    shown=$(tail -n 1 "$OUT/boxes.txt" 2>/dev/null || true)
    if [ -n "$shown" ] && [ "$shown" != "$last" ]; then
        line="$line  $shown:$(rss "$boxes" 2>/dev/null || echo gone)"
        last=$shown
    fi
    sleep 0.1
done
echo "$line"
