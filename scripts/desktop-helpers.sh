#!/usr/bin/env bash
# desktop-helpers.sh - what Voltaro needs beside it on a Wayland desktop (GNOME Shell, KDE Plasma),
# where Wine runs under Xwayland, and on KDE Plasma under X11. Started and stopped with Voltaro by
# scripts/run.sh and the menu launcher; in another X11 session it does nothing.
#
#   desktop-helpers.sh serve [PID]   starts the helpers, prints "ready" and keeps them until it
#                                    gets SIGTERM or SIGINT, or process PID (default: the one that
#                                    started it) has ended, even killed; then ends them all
#   desktop-helpers.sh needed   exit status 0 when this desktop needs the helpers (a Wayland
#                               session, or KWin as the X11 window manager)
#
# The helpers:
# - Voltaro's main dialog is mapped already minimised (WM_HINTS asks for the iconic state), and
#   GNOME Shell (mutter 43) under Wayland ignores that and shows it as a normal window, while Wine
#   goes on treating it as minimised and never paints it (a black window in the way). So once it
#   is there, if the window manager shows it while Wine still has it minimised, it is minimised
#   through the window manager (xdotool windowminimize, ICCCM's WM_CHANGE_STATE); the two then
#   agree. (Mutter also shows the minimised dialog beside each notice it owns; Voltaro itself
#   paints it then and minimises it again when the notice is answered.)
# - KWin minimises the transients of a minimised window, on X11 as under Xwayland, so the notices
#   of the minimised main dialog would never show: a KWin script (kwin-notices.js), loaded over
#   D-Bus, keeps them shown. The helpers check that KWin runs it and say so when it does not.
# - KWin hands the Wayland clipboard to Xwayland only while an X11 window is active, so a word
#   copied in a Wayland program never reaches Wine: a bridge watches the Wayland clipboard through
#   the data-control protocol (wl-paste --watch) and offers each new text on the X11 clipboard
#   (xclip). It only ever adds the text the user copied to the X11 side: it never writes to the
#   Wayland clipboard, skips a text the X11 clipboard holds already (so nothing goes back and
#   forth), and leaves non-text copies alone.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
script_name=voltaro-notices

log() { printf '[voltaro] %s\n' "$*" >&2; }

# kwin_running: true when the window manager of the X display is KWin, on X11 or under Xwayland.
kwin_running() {
    local id name
    [ -n "${DISPLAY:-}" ] || return 1
    id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
    [ -n "$id" ] || return 1
    name=$(xprop -id "$id" _NET_WM_NAME 2>/dev/null | sed -n 's/.*= "\(.*\)"/\1/p')
    [ "$name" = KWin ]
}

# kwin_wayland: true when the X display is Xwayland under KWin.
kwin_wayland() {
    [ -n "${WAYLAND_DISPLAY:-}" ] && kwin_running
}

# kwin_call METHOD ARGS...: calls KWin's scripting interface; prints the answer (GVariant text).
kwin_call() {
    gdbus call --session --timeout 10 --dest org.kde.KWin --object-path /Scripting \
        --method "org.kde.kwin.Scripting.$1" "${@:2}" 2>/dev/null
}

# load_kwin_script: loads kwin-notices.js into KWin and runs it; exit status 0 when KWin runs it.
# KWin answers loadScript and start even for a script that fails as it runs (an API this KWin
# lacks): it then drops the script. So the script is run through its own D-Bus object, which
# answers only once KWin has run the script's code, and then it must still be loaded.
load_kwin_script() {
    local id path answer ran=
    if ! command -v gdbus >/dev/null; then
        log "KWin: gdbus missing (package libglib2.0-bin): cannot load $here/kwin-notices.js;"
        log "notices stay hidden while Voltaro's window is minimised: restore it to see them"
        return 1
    fi
    # One left loaded by a run that was killed is replaced.
    kwin_call unloadScript "$script_name" >/dev/null
    id=$(kwin_call loadScript "$here/kwin-notices.js" "$script_name" | sed -n 's/^(\(int32 \)\{0,1\}\(-\{0,1\}[0-9]*\),)$/\2/p')
    if [ -z "$id" ] || [ "$id" -lt 0 ]; then
        log "KWin: could not load $here/kwin-notices.js over D-Bus;"
        log "notices stay hidden while Voltaro's window is minimised: restore it to see them"
        return 1
    fi
    # The script's object: /Scripting/ScriptID on KWin 6, /ID on KWin 5. Its answer, a success or
    # an error (a file it could not read), says that KWin has tried the script.
    for path in "/Scripting/Script$id" "/$id"; do
        answer=$(gdbus call --session --timeout 10 --dest org.kde.KWin --object-path "$path" \
            --method org.kde.kwin.Script.run 2>&1) && ran=yes
        case $answer in
            *UnknownObject* | *UnknownMethod* | *UnknownInterface*) ;;
            *) ran=yes ;;
        esac
        [ -z "$ran" ] || break
    done
    if [ -z "$ran" ]; then
        kwin_call start >/dev/null
        log "KWin: kwin-notices.js loaded and started, but this KWin does not tell whether it runs;"
        log "if notices stay hidden while Voltaro's window is minimised, restore it to see them"
        return 0
    fi
    if [ "$(kwin_call isScriptLoaded "$script_name")" != "(true,)" ]; then
        log "KWin: kwin-notices.js does not run: KWin dropped it as it started (its log says why);"
        log "notices stay hidden while Voltaro's window is minimised: restore it to see them"
        return 1
    fi
    log "KWin: notices are kept shown while the main dialog is minimised"
}

# start_minimised: waits (up to 30 s) for Voltaro's main dialog; if the window manager shows it
# although Wine mapped it minimised, minimises it.
start_minimised() {
    local i id= found
    for i in $(seq 1 300); do
        # Of Wine's X windows of that name, the one the window manager manages has a WM_STATE.
        for found in $(xdotool search --name '^Quirimel$' 2>/dev/null); do
            xprop -id "$found" WM_CLASS 2>/dev/null | grep -q '"voltaro.exe"' || continue
            xprop -id "$found" WM_STATE 2>/dev/null | grep -q 'window state:' && id=$found && break 2
        done
        sleep 0.1
    done
    [ -n "$id" ] || return 0
    # A box opened at once (the dialog disabled under it) makes it wait a moment.
    for i in $(seq 1 40); do
        minimise_if_shown "$id"
        case $? in
            0) log "the window manager did not start Voltaro's window minimised: minimised it"; return 0 ;;
            1) return 0 ;;
        esac
        sleep 0.25
    done
}

# minimise_if_shown ID: if the window manager shows window ID although Wine has it minimised, asks
# it to minimise the window. Exit status 0 when it asked, 1 when there is nothing to do, 2 when it
# must wait: while a notice is open the dialog is disabled, Wine takes the minimise function out of
# its Motif hints, and the window manager would refuse.
minimise_if_shown() {
    local state hints functions
    state=$(xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p')
    hints=$(xprop -id "$1" WM_HINTS 2>/dev/null)
    [ "$state" = Normal ] && grep -q 'Initial state is Iconic' <<<"$hints" || return 1
    # _MOTIF_WM_HINTS = flags, functions, decorations, ...; MWM_FUNC_MINIMIZE is 8.
    functions=$(xprop -id "$1" _MOTIF_WM_HINTS 2>/dev/null | sed -n 's/.*= *[^,]*, *\([^,]*\),.*/\1/p')
    [ $(( ${functions:-0} & 8 )) -ne 0 ] || return 2
    xdotool windowminimize "$1" 2>/dev/null
}

# mirror: the bridge's command, run by wl-paste --watch for each new Wayland clipboard text (on
# standard input). Offers it on the X11 clipboard unless that holds the same text already.
mirror() {
    local text current
    text=$(cat; printf x)
    text=${text%x}
    [ -n "$text" ] || return 0
    current=$(timeout 2 xclip -o -selection clipboard 2>/dev/null; printf x)
    current=${current%x}
    [ "$text" = "$current" ] && return 0
    # xclip serves the text in the background until another copy takes the X11 clipboard over.
    printf '%s' "$text" | xclip -selection clipboard -i 2>/dev/null
}

serve() {
    local owner=${1:-$PPID} bridge= minimiser= script=
    stop() {
        trap - TERM INT EXIT
        if [ -n "$bridge" ]; then
            # The bridge and every xclip it left serving run in its process group.
            kill -- "-$bridge" 2>/dev/null || true
            wait "$bridge" 2>/dev/null || true
        fi
        if [ -n "$minimiser" ]; then
            # It and its xdotool and xprop run in a process group of their own.
            kill -- "-$minimiser" 2>/dev/null || true
            wait "$minimiser" 2>/dev/null || true
        fi
        [ -z "$script" ] || kwin_call unloadScript "$script" >/dev/null
        exit 0
    }
    trap stop TERM INT EXIT
    if command -v xdotool >/dev/null; then
        setsid "$here/desktop-helpers.sh" start-minimised </dev/null &
        minimiser=$!
    else
        log "xdotool missing: the window manager may show Voltaro's window where it should be minimised"
    fi
    if kwin_running; then
        script=$script_name
        load_kwin_script
    fi
    if kwin_wayland; then
        if command -v wl-paste >/dev/null && command -v xclip >/dev/null; then
            setsid wl-paste --no-newline --type text --watch "$here/desktop-helpers.sh" mirror </dev/null &
            bridge=$!
            # Its first run offers what the Wayland clipboard holds now; Voltaro's first tick
            # then records it instead of looking it up.
            sleep 0.5
            log "KWin: copies made in Wayland programs are offered to Voltaro (wl-paste --watch)"
        else
            log "KWin: wl-paste (wl-clipboard) or xclip missing: copies made in Wayland programs will not reach Voltaro"
        fi
    fi
    echo ready
    while kill -0 "$owner" 2>/dev/null; do
        sleep 0.5 &
        wait $!
    done
    stop
}

case "${1:-}" in
    serve) serve "${2:-}" ;;
    mirror) mirror ;;
    start-minimised) start_minimised ;;
    needed) { [ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; } || kwin_running ;;
    *) echo "usage: $0 serve|needed" >&2; exit 2 ;;
esac
