#!/usr/bin/env bash
# run.sh - installs what is missing (Debian), builds voltaro.exe, generates the default
# dictionary and starts Voltaro under Wine. Without an X display it runs scripts/demo.sh.
#
# Working folder (Voltaro opens "lem.voc" in its current directory):
#   - the folder you start this script from, if it holds a lem.voc (your own dictionary);
#   - otherwise build/run/ in this clone, where the generated dictionary is copied; a newer
#     default replaces that copy only while it is unedited, so you may edit it. Keeping it in
#     the build tree means the command writes nothing outside the clone (even under sudo) and
#     "rm -rf build" undoes it all.
#
# Environment: VOLTARO_BUILD (build tree, default build/), VOLTARO_VIRTUAL_DESKTOP=yes|no
# (Wine's virtual desktop; default: only when no window manager is running).
set -euo pipefail
start_dir=$PWD
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

if [ -e "$VOLTARO_BUILD" ] && [ ! -w "$VOLTARO_BUILD" ]; then
    log "$VOLTARO_BUILD belongs to another user (was it made with sudo?); remove it or run as that user"
    exit 1
fi

ensure_packages "${VOLTARO_PACKAGES[@]}"
log "building voltaro.exe"
build_voltaro
make_dictionary

if [ -f "$start_dir/lem.voc" ]; then
    workdir=$start_dir
    log "using your dictionary $workdir/lem.voc"
else
    workdir=$VOLTARO_BUILD/run
    install_dictionary "$workdir"
fi
check_dictionary "$workdir/lem.voc"

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    if [ -z "${DISPLAY:-}" ]; then
        log "no desktop here: DISPLAY is not set."
    else
        log "no desktop here: the X display '$DISPLAY' cannot be reached."
    fi
    log "Voltaro is a desktop program, so instead you get a short demonstration on a virtual display."
    exec "$VOLTARO_ROOT/scripts/demo.sh" "$workdir"
fi

# With a window manager Wine's windows are ordinary desktop windows, which is what the user
# wants: notices pop up over the editor. On a bare X server, Wine's own virtual desktop avoids
# a wait of about two seconds inside Wine each time a notice closes.
desktop=${VOLTARO_VIRTUAL_DESKTOP:-}
if [ -z "$desktop" ]; then
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        desktop=no
    else
        desktop=yes
        log "no window manager found: Voltaro runs inside Wine's virtual desktop"
    fi
fi

lock_run_prefix
trap stop_wine EXIT
if [ "$desktop" = yes ]; then
    wine_prefix "$VOLTARO_RUN_PREFIX" virtual-desktop
else
    wine_prefix "$VOLTARO_RUN_PREFIX"
fi

log "starting Voltaro in $workdir"
if [ "$desktop" = yes ]; then
    log "it starts minimised, as a small \"Quirimel\" bar at the bottom left of Wine's desktop window."
else
    log "it starts minimised: \"Quirimel\" in the taskbar."
fi
log "Copy a word in any program (Ctrl+C) and its entry pops up. Close the Quirimel window"
log "(or press Ctrl+C here) to end Voltaro."
cd "$workdir"
status=0
wine "$VOLTARO_EXE" || status=$?
log "Voltaro ended"
exit $status
