#!/usr/bin/env bash
# desktop_dpi_test.sh - Wine at the desktop's dpi. scripts/launch.sh, the menu launcher, starts
# Voltaro as scripts/run.sh does on a desktop (run_on_desktop in scripts/lib.sh); on a display
# whose X resources say Xft.dpi: 192 the prefix must get LogPixels 192 and the real voltaro.exe
# must see 192 dpi and be DPI-aware (asked of its window by probe.exe). Then: a LogPixels the user
# set in the prefix stays; VOLTARO_DPI wins over it; GDK_SCALE counts where Xft.dpi is not set; a
# desktop that says nothing gives Wine's 96 back.
#
# On an Xvfb of its own, in a temporary build tree with its own Wine prefix; the user's build tree,
# prefix and desktop are not touched. Needs voltaro.exe and probe.exe built in VOLTARO_BUILD.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
ok() { echo "ok: $*"; }

exe=$(find_built voltaro.exe) || fail "build voltaro.exe first: . scripts/lib.sh; build_voltaro probe"
PROBE=$(find_built probe.exe) || fail "build probe.exe first: . scripts/lib.sh; build_voltaro probe"
for tool in xrdb xdpyinfo Xvfb wine flock; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/lib/packages.tsv names its package)"
done

tmp=$(mktemp -d)
build=$tmp/build
launcher_pid=
cleanup() {
    set +e
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null
    [ -f "$build/wine-run/system.reg" ] && WINEPREFIX=$build/wine-run wineserver -k 2>/dev/null
    stop_xvfb
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

mkdir -p "$build/win" "$build/run"
cp "$exe" "$build/win/voltaro.exe"
printf 'Casa - house\r\n' >"$build/run/lem.voc"
unset VOLTARO_DPI GDK_SCALE WINEPREFIX
export VOLTARO_BUILD=$build
start_xvfb || fail "no Xvfb"
# The prefix as run.sh makes it (the launcher makes none).
wine_prefix_new "$build/wine-run" >/dev/null 2>&1 || fail "could not make the Wine prefix"

# launch_and_check EXPECTED WHAT [VAR=VALUE...]: starts the launcher (in the environment given),
# waits for Voltaro's dialog, checks that the prefix and the running program have EXPECTED dpi and
# that the program is DPI-aware, and closes Voltaro.
launch_and_check() {
    local expected=$1 what=$2 main dpi logged
    (cd "$tmp" && exec env "${@:3}" "$VOLTARO_ROOT/scripts/launch.sh" "$build") >"$tmp/launch.log" 2>&1 &
    launcher_pid=$!
    # The launcher restarts the prefix's wineserver before it starts Voltaro: ask only after that.
    local end=$((SECONDS + 60))
    until grep -qs 'starting Voltaro' "$tmp/launch.log"; do
        kill -0 "$launcher_pid" 2>/dev/null || { cat "$tmp/launch.log" >&2; fail "$what: the launcher ended"; }
        [ $SECONDS -le $end ] || { cat "$tmp/launch.log" >&2; fail "$what: the launcher did not start Voltaro"; }
        sleep 0.2
    done
    main=$(probe wait-window Quirimel 60000) || { cat "$tmp/launch.log" >&2; fail "$what: Voltaro's dialog did not appear"; }
    logged=$(wine_dpi)
    [ "$logged" = "$expected" ] || { cat "$tmp/launch.log" >&2; fail "$what: the prefix has LogPixels ${logged:-(none)}, not $expected"; }
    dpi=$(probe dpi "$main")
    [ "$(value system_dpi "$dpi")" = "$expected" ] || fail "$what: Voltaro runs at $(value system_dpi "$dpi") dpi, not $expected"
    case $(value window_awareness "$dpi") in
        per-monitor | per-monitor-v2) ;;
        *) fail "$what: Voltaro's window is not per-monitor DPI-aware: $dpi" ;;
    esac
    probe syscommand "$main" "$SC_CLOSE" >/dev/null
    end=$((SECONDS + 20))
    while kill -0 "$launcher_pid" 2>/dev/null; do
        [ $SECONDS -le $end ] || fail "$what: the launcher did not end with Voltaro"
        sleep 0.2
    done
    wait "$launcher_pid" || fail "$what: the launcher failed: $(cat "$tmp/launch.log")"
    launcher_pid=
    ok "$what: LogPixels $expected, and Voltaro per-monitor aware at $expected dpi ($(grep -o 'Wine draws at.*' "$tmp/launch.log" | head -n 1))"
}

export WINEPREFIX=$build/wine-run
printf 'Xft.dpi: 192\n' | xrdb -nocpp -merge || fail "xrdb could not set Xft.dpi"
launch_and_check 192 "the desktop's Xft.dpi 192"

set_wine_dpi 120
launch_and_check 120 "a LogPixels of the user's own (120) and the desktop's 192"

launch_and_check 144 "VOLTARO_DPI=144 over the user's 120" VOLTARO_DPI=144

xrdb -nocpp -remove || fail "xrdb could not remove the resources"
launch_and_check 192 "no Xft.dpi, GDK_SCALE=2" GDK_SCALE=2

launch_and_check 96 "a desktop that says no dpi"
