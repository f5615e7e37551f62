#!/usr/bin/env bash
# mutate.sh [--every-tier] [--list] [NAME...] - the mutation check (a tool for developers, not
# run by CI): small mistakes are made in the program's own logic one at a time (the table is in
# scripts/mutate.py), and for each the tiers that can see it are run, cheapest first, until one
# catches it; it prints which tests caught each mistake, or "survived". NAME runs only the
# mutations whose name holds it; --list prints the table; --every-tier runs every tier that can
# see a mistake even once one has caught it.
#
# The mistakes are made in a copy of the tree as it is now (tracked and new files, uncommitted
# changes included), built in $VOLTARO_BUILD/mutate/, never in the clone itself. The Windows and
# end-to-end tiers run on Wine's virtual desktop, the desktop tier under openbox; each on a display
# and Wine prefix of its own. A full run takes about 75 minutes on two cores.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

if [ "${1:-}" = --list ]; then
    exec python3 "$VOLTARO_ROOT/scripts/mutate.py" --list "${@:2}"
fi

ensure_packages "${VOLTARO_TEST_PACKAGES[@]}"
work=$VOLTARO_BUILD/mutate
src=$work/src

log "copying the tree to $src"
rm -rf "$src"
mkdir -p "$src"
(cd "$VOLTARO_ROOT" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xmf - -C "$src"
# (-m: the copy's files get the time of the copy, so that objects left in the builds by an earlier
# run, of a mutant or of older sources, are older than them and get rebuilt.)

log "configuring the builds of the copy"
# The fuzzer's share of the native tier is kept short: it runs once per mutation of the scan.
CC=clang CXX=clang++ cmake -S "$src" -B "$work/native" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DVOLTARO_FUZZ_SECONDS=20 >/dev/null
cmake -S "$src" -B "$work/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" >/dev/null

# Two displays, each with its own Wine prefix and wineserver.
xvfbs=()
prefixes=()
cleanup() {
    local p pid
    for p in "${prefixes[@]}"; do WINEPREFIX=$p wineserver -k 2>/dev/null || true; done
    stop_wm
    for pid in "${xvfbs[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

start_xvfb
xvfbs+=("$XVFB_PID")
prefixes+=("$work/prefix-virtual")
wine_prefix "$work/prefix-virtual" virtual-desktop
virtual=("$DISPLAY" "$WINEPREFIX")

start_xvfb
xvfbs+=("$XVFB_PID")
start_wm openbox
prefixes+=("$work/prefix-desktop")
wine_prefix "$work/prefix-desktop"
desktop=("$DISPLAY" "$WINEPREFIX")

python3 "$VOLTARO_ROOT/scripts/mutate.py" --src "$src" --native "$work/native" --win "$work/win" \
    --virtual "${virtual[@]}" --desktop "${desktop[@]}" "$@"
