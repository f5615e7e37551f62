# shown.sh - Voltaro on a virtual display: scripts/demo.sh and scripts/screenshots.sh, asking
# the end-to-end probe about its windows.

# probe ARGS...: asks the end-to-end probe ($PROBE, a Win32 console program) one question.
probe() { wine "$PROBE" "$@" 2>/dev/null; }

# value KEY DESCRIPTION: one key=value line of the probe's description of a window.
value() { sed -n "s/^$1=//p" <<<"$2" | head -n 1; }

# Numbers these scripts send to Voltaro's windows through the probe: system commands (winuser.h),
# the About item's command and the controls' identifiers (ui/res/resource.h; IDOK is the OK button
# of every dialog and message box).
SC_RESTORE=0xF120
SC_CLOSE=0xF060
IDM_ABOUTBOX=0x10
IDOK=1
IDC_HOWTO=1002

VOLTARO_PID=
VOLTARO_XCLIP_PIDS=()

# copy_text TEXT: puts TEXT on the X11 clipboard, as Ctrl+C in a Linux program does. xclip stays in
# the background serving it until the next copy takes the clipboard over, or end_shown ends it.
copy_text() {
    printf '%s' "$1" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
    VOLTARO_XCLIP_PIDS+=($!)
}

# start_shown WORKDIR [LOG]: starts voltaro.exe ($VOLTARO_EXE) under Wine in WORKDIR in the
# background, its output to LOG (default: none), and waits for its main dialog; sets VOLTARO_PID
# and MAIN_HWND. Returns once the first poll tick, which only records the clipboard, has surely
# run (a tick comes every 200 ms), so that a copy from then on is looked up.
start_shown() {
    (cd "$1" && exec wine "$VOLTARO_EXE" >"${2:-/dev/null}" 2>&1) &
    VOLTARO_PID=$!
    MAIN_HWND=$(probe wait-window Quirimel 30000) || { log "Voltaro's window did not appear"; return 1; }
    sleep 1
}

# close_shown: closes Voltaro as its close box does and waits up to 5 s for its process to end;
# fails when it has not (end_shown then ends it).
close_shown() {
    local i
    probe syscommand "$MAIN_HWND" "$SC_CLOSE" >/dev/null
    for i in $(seq 1 50); do
        if ! kill -0 "$VOLTARO_PID" 2>/dev/null; then
            VOLTARO_PID=
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# end_shown: the EXIT trap of these scripts: ends whatever is left of xclip, Voltaro, Wine, the
# window manager and Xvfb.
end_shown() {
    local pid
    for pid in "${VOLTARO_XCLIP_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    VOLTARO_XCLIP_PIDS=()
    if [ -n "$VOLTARO_PID" ]; then
        kill "$VOLTARO_PID" 2>/dev/null || true
        VOLTARO_PID=
    fi
    stop_display
}

# wine_desktop_geometry: WIDTHxHEIGHT+X+Y of Wine's virtual desktop window on the X screen, the
# window that holds all of Voltaro's windows (empty when there is none).
wine_desktop_geometry() {
    xwininfo -root -tree | sed -n 's/.*"Default - Wine desktop".* \([0-9]*x[0-9]*+[0-9]*+[0-9]*\) .*/\1/p' | head -n 1
}
