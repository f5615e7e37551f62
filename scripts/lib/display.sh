# display.sh - a private X display (Xvfb) and the window managers of the desktop tier.

# start_xvfb : starts Xvfb on a free display and exports DISPLAY; XVFB_PID is set. Xvfb picks
# the display number itself (-displayfd) and says it once it serves it, so two runs starting at
# the same moment cannot end up on one display.
start_xvfb() {
    local fifo n=""
    fifo=$(mktemp -u "${TMPDIR:-/tmp}/voltaro-xvfb.XXXXXX")
    mkfifo "$fifo" || return 1
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    read -r -t 20 n <"$fifo" || true
    rm -f "$fifo"
    if [ -n "$n" ] && kill -0 "$XVFB_PID" 2>/dev/null && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
        export DISPLAY=":$n"
        log "Xvfb on $DISPLAY"
        return 0
    fi
    kill "$XVFB_PID" 2>/dev/null
    log "could not start Xvfb"
    return 1
}

stop_xvfb() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    XVFB_PID=
}

# start_wm NAME: starts a window manager (openbox, metacity, xfwm4 or kwin) on $DISPLAY and waits
# until it has announced itself on the root window; WM_PID is set. xfwm4 wants a D-Bus session,
# which a bare Xvfb lacks, so it gets one of its own. So does KWin (KDE Plasma's window manager on
# X11, without compositing as on a plain X server), and the programs of the display must reach
# that bus (Voltaro's desktop helpers load a KWin script over it): DBUS_SESSION_BUS_ADDRESS is set
# to it until stop_wm. KWin keeps its settings in a folder of its own, left with its defaults,
# never the user's. The manager runs in a process group of its own, so that stop_wm ends it
# together with its helpers.
WM_DIR=
start_wm() {
    local cmd attempt i
    case "$1" in
        openbox | metacity | xfwm4 | kwin) ;;
        *) log "unknown window manager $1"; return 1 ;;
    esac
    # Now and then a window manager (or xfwm4's D-Bus session) fails to come up on a fresh
    # display; a second try succeeds.
    for attempt in 1 2 3; do
        case "$1" in
            openbox) cmd=(openbox --sm-disable) ;;
            metacity) cmd=(metacity --sm-disable) ;;
            xfwm4) cmd=(dbus-run-session -- xfwm4 --sm-client-disable --compositor=off) ;;
            kwin)
                WM_DIR=$(mktemp -d "${TMPDIR:-/tmp}/voltaro-kwin.XXXXXX") || return 1
                cmd=(env KWIN_COMPOSE=N XDG_CONFIG_HOME="$WM_DIR/config" XDG_CACHE_HOME="$WM_DIR/cache"
                    XDG_DATA_HOME="$WM_DIR/data" dbus-run-session -- sh -c
                    'printf "%s\n" "$DBUS_SESSION_BUS_ADDRESS" >"$0.tmp" && mv "$0.tmp" "$0" && exec kwin_x11'
                    "$WM_DIR/bus")
                ;;
        esac
        setsid "${cmd[@]}" >/dev/null 2>&1 &
        WM_PID=$!
        for i in $(seq 1 300); do
            if wm_running && { [ "$1" != kwin ] || kwin_bus; }; then
                log "$1 running on $DISPLAY"
                return 0
            fi
            kill -0 "$WM_PID" 2>/dev/null || break
            sleep 0.1
        done
        stop_wm
    done
    log "could not start $1"
    return 1
}

# wm_running: a window manager has announced itself on $DISPLAY and its check window exists.
wm_running() {
    local id
    id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
    [ -n "$id" ] && xprop -id "$id" _NET_WM_NAME >/dev/null 2>&1
}

# kwin_bus: KWin's own D-Bus session is up and KWin's scripting answers on it (Voltaro's helpers
# load their script there); DBUS_SESSION_BUS_ADDRESS is set to it (the address it replaces is kept
# for stop_wm).
kwin_bus() {
    local address
    address=$(cat "$WM_DIR/bus" 2>/dev/null) && [ -n "$address" ] || return 1
    DBUS_SESSION_BUS_ADDRESS=$address gdbus call --session --timeout 5 --dest org.kde.KWin --object-path /Scripting \
        --method org.kde.kwin.Scripting.isScriptLoaded voltaro-none >/dev/null 2>&1 || return 1
    if [ -z "${VOLTARO_OUTER_BUS+set}" ]; then
        VOLTARO_OUTER_BUS=${DBUS_SESSION_BUS_ADDRESS-}
    fi
    export DBUS_SESSION_BUS_ADDRESS=$address
}

# (Under "set -e" a manager that ends on SIGTERM with a failure status must not end the caller.)
stop_wm() {
    if [ -n "${WM_PID:-}" ]; then
        kill -- "-$WM_PID" 2>/dev/null || true
        wait "$WM_PID" 2>/dev/null || true
    fi
    WM_PID=
    if [ -n "${WM_DIR:-}" ]; then
        rm -rf "$WM_DIR"
        WM_DIR=
    fi
    if [ -n "${VOLTARO_OUTER_BUS+set}" ]; then
        if [ -n "$VOLTARO_OUTER_BUS" ]; then
            export DBUS_SESSION_BUS_ADDRESS=$VOLTARO_OUTER_BUS
        else
            unset DBUS_SESSION_BUS_ADDRESS
        fi
        unset VOLTARO_OUTER_BUS
    fi
}

# stop_display: ends what a script started for its display, whichever of it runs: Wine, the window
# manager, Xvfb. Safe to call again, as an exit trap after a script has stopped them itself.
stop_display() {
    stop_wine
    stop_wm
    stop_xvfb
}

