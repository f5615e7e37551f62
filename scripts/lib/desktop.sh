# desktop.sh - Voltaro on the user's desktop: scripts/run.sh and the menu launcher
# (scripts/launch.sh), in the run prefix, with the desktop helpers beside it.

# The Wine prefix in which scripts/run.sh, demo.sh and screenshots.sh start Voltaro; the tests
# keep theirs apart, so a test run never ends the user's Voltaro.
VOLTARO_RUN_PREFIX=$VOLTARO_BUILD/wine-run

# lock_run_prefix: claims the run prefix for this script and what it starts (descriptor 9);
# fails, saying why, while another run holds it. wine_prefix restarts the prefix's wineserver,
# which would end a Voltaro already running there.
lock_run_prefix() {
    mkdir -p "$VOLTARO_BUILD"
    exec 9>"$VOLTARO_BUILD/wine-run.lock"
    if ! flock -n 9; then
        log "Voltaro is already running from scripts/run.sh, its menu launcher, demo.sh or screenshots.sh; close it first"
        log "(if none is running, end its Wine with: WINEPREFIX=$VOLTARO_RUN_PREFIX wineserver -k)"
        return 1
    fi
}

# working_folder START_DIR: sets VOLTARO_WORKDIR to the folder Voltaro runs in (it opens lem.voc in
# its current directory): START_DIR, the folder the command was started from, when it holds a
# lem.voc (the user's own dictionary; VOLTARO_OWN_DICTIONARY=yes); otherwise the build tree's run/
# folder, where run.sh installs the default dictionary (VOLTARO_OWN_DICTIONARY=no).
working_folder() {
    if [ -f "$1/lem.voc" ]; then
        VOLTARO_WORKDIR=$1
        VOLTARO_OWN_DICTIONARY=yes
    else
        VOLTARO_WORKDIR=$VOLTARO_BUILD/run
        VOLTARO_OWN_DICTIONARY=no
    fi
}

# run_on_desktop WORKDIR: runs voltaro.exe ($VOLTARO_EXE) under Wine on $DISPLAY, in the run prefix
# and in WORKDIR, until it ends, and sets VOLTARO_STATUS to its exit status (a status, not a
# failure, so that a caller under "set -e" still stops when preparing the prefix fails). The
# caller holds the prefix's lock (lock_run_prefix) and ends Wine when it exits (stop_wine).
run_on_desktop() {
    local workdir=$1
    # With a window manager Wine's windows are ordinary desktop windows, which is what the user
    # wants: notices pop up over the editor. On a bare X server, Wine's own virtual desktop avoids
    # a wait of about two seconds inside Wine each time a notice closes.
    local desktop=${VOLTARO_VIRTUAL_DESKTOP:-}
    if [ -z "$desktop" ]; then
        if wm_running; then
            desktop=no
        else
            desktop=yes
            log "no window manager found: Voltaro runs inside Wine's virtual desktop"
        fi
    fi
    if [ "$desktop" = yes ]; then
        wine_prefix "$VOLTARO_RUN_PREFIX" virtual-desktop
        follow_desktop_dpi
        log "starting Voltaro in $workdir"
        log "it starts minimised, as a small \"Quirimel\" bar at the bottom left of Wine's desktop window."
    else
        wine_prefix "$VOLTARO_RUN_PREFIX"
        follow_desktop_dpi
        log "starting Voltaro in $workdir"
        log "it starts minimised: \"Quirimel\" in the taskbar."
    fi
    log "Copy a word in any program (Ctrl+C) and its entry pops up. Close the Quirimel window"
    log "(or press Ctrl+C here) to end Voltaro."
    VOLTARO_STATUS=0
    start_desktop_helpers
    (cd "$workdir" && exec wine "$VOLTARO_EXE") || VOLTARO_STATUS=$?
    stop_desktop_helpers
}

# start_desktop_helpers: on a desktop that needs them (a Wayland session, or KWin on X11), starts
# the helpers of desktop/desktop-helpers.sh and waits until they are ready; they end with
# stop_desktop_helpers or, at the latest, half a second after this shell ends, however it ends. They do not get the run
# lock (descriptor 9): one of them left running by a killed run would keep Voltaro from starting.
DESKTOP_HELPERS_PID=
start_desktop_helpers() {
    local line= fd helpers=$VOLTARO_ROOT/desktop/desktop-helpers.sh
    if [ ! -x "$helpers" ]; then
        log "the desktop helpers ($helpers) are missing: on a Wayland desktop or under KWin notices and"
        log "copies may not reach Voltaro"
        return 0
    fi
    "$helpers" needed || return 0
    exec {fd}< <(exec "$helpers" serve $$ 9>&-)
    DESKTOP_HELPERS_PID=$!
    read -r -t 20 line <&"$fd" || true
    exec {fd}<&-
    [ "$line" = ready ] || log "the desktop helpers did not start"
}

stop_desktop_helpers() {
    if [ -n "${DESKTOP_HELPERS_PID:-}" ]; then
        kill "$DESKTOP_HELPERS_PID" 2>/dev/null || true
        wait "$DESKTOP_HELPERS_PID" 2>/dev/null || true
    fi
    DESKTOP_HELPERS_PID=
}

