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
ensure_packages "${VOLTARO_DEMO_PACKAGES[@]}"
log "building voltaro.exe and the probe that reads its windows"
build_voltaro probe
PROBE=$(find_built probe.exe)
if [ -z "$workdir" ]; then
    make_dictionary
    workdir=$VOLTARO_BUILD/run
    install_dictionary "$workdir"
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
cleanup() {
    end_shown
    rm -rf "$tmp"
}
trap cleanup EXIT

start_xvfb
wine_prefix "$VOLTARO_RUN_PREFIX" virtual-desktop

log "starting Voltaro in $workdir (display $DISPLAY)"
start_shown "$workdir" "$shots/voltaro.log"
# The screenshots show Wine's desktop window, which holds all of Voltaro's windows.
geometry=$(wine_desktop_geometry)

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
    copy_text "$word"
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
    probe press "$hwnd" "$IDOK" >/dev/null
    probe wait-gone "$hwnd" 5000 >/dev/null || { echo "   the notice did not close"; failed=1; }
done

echo
log "closing Voltaro"
if ! close_shown; then
    log "Voltaro did not end by itself; ending it"
    failed=1
fi
echo "Screenshots of the notices: $shots/"
if [ $failed -ne 0 ]; then
    log "the demonstration did not go as expected"
    exit 1
fi
echo "On a desktop, scripts/run.sh starts Voltaro for you to use."
