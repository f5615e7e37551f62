#!/usr/bin/env bash
# desktop-helpers.sh - what Voltaro needs beside it on a Wayland desktop (GNOME Shell, KDE Plasma,
# Sway), where Wine runs under Xwayland, and on KDE Plasma under X11. Started and stopped with Voltaro by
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
# - KWin and the wlroots compositors (Sway) hand the Wayland clipboard to Xwayland only while an
#   X11 window has the focus, so a word copied in a Wayland program never reaches Wine: the
#   clipboard bridge (clipboard-bridge.py) offers each new plain text of the Wayland clipboard on
#   the X11 one, wherever the compositor offers the data-control protocol (GNOME Shell passes the
#   clipboard on by itself and offers none). What it offers and what not: its own header.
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
    if sway_session; then
        to_scratchpad "$id"
        return 0
    fi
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

# sway_session: true when the X display is Xwayland under Sway (the wlroots window manager on the X
# side, and Sway's IPC socket at hand).
sway_session() {
    local id
    [ -n "${SWAYSOCK:-}" ] && command -v swaymsg >/dev/null || return 1
    id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
    [ -n "$id" ] && xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep -q '"wlroots wm"'
}

# to_scratchpad ID: Sway has no minimise, and shows nothing of a window Wine keeps minimised (Wine
# never paints it, and Sway maps no window without content): "Quirimel" would be neither on the
# screen nor in any list. So Wine is made to restore it (WM_STATE set to Iconic and back to Normal,
# which Wine takes for the window manager's word), and once Sway shows it, it goes to Sway's
# scratchpad: out of the way, and shown again with "scratchpad show" (Mod+minus).
to_scratchpad() {
    local i
    xprop -id "$1" -f WM_STATE 32cc -set WM_STATE "3, 0" 2>/dev/null
    xprop -id "$1" -f WM_STATE 32cc -set WM_STATE "1, 0" 2>/dev/null
    for i in $(seq 1 50); do
        if swaymsg -q "[class=\"voltaro.exe\" title=\"^Quirimel\$\"] move scratchpad" 2>/dev/null; then
            log "Sway: Voltaro's window \"Quirimel\" is in the scratchpad; \"swaymsg scratchpad show\" (Mod+minus) shows it"
            return 0
        fi
        sleep 0.1
    done
    log "Sway: could not put Voltaro's window in the scratchpad"
}

# sway_rules: Voltaro's windows never take the focus when they open (Sway gives it to every new
# window): while an X11 window has the focus Sway hands its Wayland clipboard to X11 again, over
# what an X11 program that had no focus (a script's xclip) copied since, and each notice would bring
# a second one for that older text. The user's program keeps the keyboard, as on KWin and openbox.
sway_rules() {
    swaymsg -q 'no_focus [class="voltaro.exe"]' 2>/dev/null ||
        log "Sway: could not keep Voltaro's windows from taking the focus (swaymsg)"
    log "Sway: a copy made by an X11 program that does not have the focus (a script's xclip) is"
    log "replaced by Sway with its older Wayland clipboard as soon as an X11 window gets the focus,"
    log "with or without Voltaro: clicking a notice's OK does that, and a notice for the older text follows"
    local version
    version=$(swaymsg -t get_version 2>/dev/null | sed -n 's/.*"human_readable": *"\([^"]*\)".*/\1/p')
    case $version in
        1.7 | 1.7.* | 1.10 | 1.10.*) ;;
        *) log "Sway ${version:-of an unknown version}: Voltaro is tried on Sway 1.7 and 1.10 (README, Desktops)" ;;
    esac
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

# start_bridge: starts the clipboard bridge and waits until it has dealt with what the clipboard
# holds now (Voltaro's first tick then records that instead of looking it up); sets bridge. It
# ends with its parent, this shell, however that ends.
start_bridge() {
    local fd line=
    exec {fd}< <(exec python3 "$here/clipboard-bridge.py" </dev/null)
    bridge=$!
    read -r -t 20 line <&"$fd" || true
    exec {fd}<&-
    if [ "$line" = ready ]; then
        log "copies made in Wayland programs are offered to Voltaro (clipboard bridge)"
        return 0
    fi
    wait "$bridge" 2>/dev/null
    # Status 3: no data-control, so nothing to bridge; it has said so.
    [ $? -eq 3 ] || log "the clipboard bridge did not start: copies made in Wayland programs may not reach Voltaro"
    bridge=
}

serve() {
    local owner=${1:-$PPID} bridge= minimiser= script=
    stop() {
        trap - TERM INT EXIT
        if [ -n "$bridge" ]; then
            kill "$bridge" 2>/dev/null || true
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
    if sway_session; then
        sway_rules
    fi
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
    # The bridge is for Wayland sessions; KWin on X11 needs only its script.
    [ -z "${WAYLAND_DISPLAY:-}" ] || start_bridge
    echo ready
    while kill -0 "$owner" 2>/dev/null; do
        sleep 0.5 &
        wait $!
    done
    stop
}

case "${1:-}" in
    serve) serve "${2:-}" ;;
    start-minimised) start_minimised ;;
    needed) { [ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; } || kwin_running ;;
    *) echo "usage: $0 serve|needed" >&2; exit 2 ;;
esac
