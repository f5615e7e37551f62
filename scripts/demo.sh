#!/usr/bin/env bash
# demo.sh [FOLDER] - shows Voltaro at work where there is no desktop. On a virtual X display
# (Xvfb) it starts Voltaro in FOLDER (default build/run/, holding the default dictionary), copies
# a few words to the X11 clipboard with xclip, as Ctrl+C in an editor would, and for each notice
# that pops up prints its caption and text, saves a screenshot and presses OK. At the end it
# closes Voltaro and ends everything it started (xclip, Wine, Xvfb).
#
# scripts/run.sh calls it when no X display is reachable; it can also be run by itself.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# A word in the dictionary, an accented one (copied as UTF-8, as Linux programs do; Wine hands
# it to Voltaro in code page 1252), one that is not in it, and one in capitals, which Voltaro
# folds to the dictionary's form "Gatto".
WORDS=(casa città ornitorinco GATTO)

workdir=${1:-}
ensure_packages "${VOLTARO_PACKAGES[@]}"
log "building voltaro.exe and the probe that reads its windows"
build_voltaro probe
PROBE=$(find_built probe.exe)
if [ -z "$workdir" ]; then
    make_dictionary
    workdir=$VOLTARO_BUILD/run
    mkdir -p "$workdir"
    [ -e "$workdir/lem.voc" ] || cp "$VOLTARO_VOC" "$workdir/lem.voc"
fi
workdir=$(cd "$workdir" && pwd)
if [ ! -f "$workdir/lem.voc" ]; then
    log "there is no lem.voc in $workdir"
    exit 1
fi
shots=$VOLTARO_BUILD/demo
mkdir -p "$shots"
rm -f "$shots"/*.png

lock_run_prefix
tmp=$(mktemp -d)
xclip_pids=()
voltaro_pid=
cleanup() {
    local pid
    for pid in "${xclip_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    [ -n "$voltaro_pid" ] && kill "$voltaro_pid" 2>/dev/null
    stop_wine
    stop_xvfb
    rm -rf "$tmp"
}
trap cleanup EXIT

start_xvfb
wine_prefix "$VOLTARO_RUN_PREFIX" virtual-desktop


# The screenshots show Wine's desktop window, which holds all of Voltaro's windows.
desktop_geometry() {
    xwininfo -root -tree | sed -n 's/.*"Default - Wine desktop".* \([0-9]*x[0-9]*+[0-9]*+[0-9]*\) .*/\1/p' | head -n 1
}

copy() {
    printf '%s' "$1" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
    xclip_pids+=($!)
}

log "starting Voltaro in $workdir (display $DISPLAY)"
(cd "$workdir" && exec wine "$VOLTARO_EXE" >"$VOLTARO_BUILD/demo/voltaro.log" 2>&1) &
voltaro_pid=$!
main=$(probe wait-window Quirimel 30000) || { log "Voltaro's window did not appear"; exit 1; }
# Voltaro's first tick only records what is on the clipboard; copy after it has surely run
# (a tick comes every 200 ms).
sleep 1
geometry=$(desktop_geometry)

echo
echo "Voltaro is running (minimised, as it starts) with the dictionary $workdir/lem.voc."
n=0
failed=0
for word in "${WORDS[@]}"; do
    n=$((n + 1))
    echo
    echo "$n. copied \"$word\""
    # The probe watches for the notice from before the copy, so that it sees the notice the
    # moment it appears and the time from copy to notice can be told.
    wine "$PROBE" wait-msgbox "" 5000 >"$tmp/box" 2>"$tmp/waiting" &
    waiter=$!
    for _ in $(seq 1 100); do
        grep -q waiting "$tmp/waiting" && break
        sleep 0.05
    done
    copied_at=$(date +%s.%N)
    copy "$word"
    if ! wait "$waiter"; then
        echo "   no notice appeared within 5 s"
        failed=1
        continue
    fi
    box=$(cat "$tmp/box")
    hwnd=$(value hwnd "$box")
    shot=$shots/notice-$n.png
    import -window root -crop "${geometry:-1024x768+0+0}" +repage "$shot"
    text=$(value text "$box")
    echo "   notice  \"$(value caption "$box")\" ($(value icon "$box") icon), $(awk -v a="$copied_at" \
        -v b="$(value found_at "$box")" 'BEGIN { printf "%.0f", (b - a) * 1000 }') ms after the copy"
    echo "   text    \"${text%\\n}\""
    echo "   picture $shot"
    probe press "$hwnd" 1 >/dev/null
    probe wait-gone "$hwnd" 5000 >/dev/null || { echo "   the notice did not close"; failed=1; }
done

echo
log "closing Voltaro"
probe syscommand "$main" 0xF060 >/dev/null    # SC_CLOSE, as the window's close box
for _ in $(seq 1 50); do
    kill -0 "$voltaro_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$voltaro_pid" 2>/dev/null; then
    log "Voltaro did not end by itself; ending it"
    failed=1
else
    voltaro_pid=
fi
echo "Screenshots of the notices: $shots/"
if [ $failed -ne 0 ]; then
    log "the demonstration did not go as expected"
    exit 1
fi
echo "On a desktop, scripts/run.sh starts Voltaro for you to use."
