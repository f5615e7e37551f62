#!/usr/bin/env bash
# screenshots.sh [--scales] [DIR] - retakes the pictures in docs/images/ (used by the README): on a
# virtual X display (Xvfb) with Wine's virtual desktop it starts Voltaro with the default
# dictionary and photographs the main dialog (restored), a dictionary notice, the no-entry notice,
# the instructions box ("?") and the About box, each cropped to its window. Then, as on a user's
# desktop (openbox, no virtual desktop), a notice over an editor that has the focus.
#
# --scales: the same five windows at 100, 150 and 200 % (Wine at 96, 144 and 192 dpi), as
# NAME-DPI.png in DIR (default docs/images/scales/), for checking by eye that the system scales
# them whole: no text cut, no control over another.
#
# Wine draws the windows' frames and caption buttons itself here; the buttons' glyphs come from
# the Marlett font of Debian's fonts-wine.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

scales=no
if [ "${1:-}" = --scales ]; then
    scales=yes
    shift
fi
out=${1:-$VOLTARO_ROOT/docs/images}
[ "$scales" = no ] || out=${1:-$VOLTARO_ROOT/docs/images/scales}
ensure_packages "${VOLTARO_DEMO_PACKAGES[@]}" openbox xterm
build_voltaro probe
PROBE=$(find_built probe.exe)
make_dictionary
workdir=$VOLTARO_BUILD/screenshots
mkdir -p "$workdir" "$out"
cp "$VOLTARO_VOC" "$workdir/lem.voc"

lock_run_prefix
trap end_shown EXIT

start_xvfb
wine_prefix "$VOLTARO_RUN_PREFIX" virtual-desktop

# Offset of Wine's desktop window on the X screen: window positions are relative to it.
IFS='x+' read -r _ _ desk_x desk_y <<<"$(wine_desktop_geometry)"

# caption_active FILE: whether the caption bar in the picture has the active (blue) colour
# rather than the inactive grey; text and buttons on it are black, white or grey.
caption_active() {
    local w
    w=$(identify -format %w "$1")
    [ "$(convert "$1" -crop "$((w - 8))x12+4+5" +repage -fx 'b-r' -format '%[fx:mean > 0.3]' info:)" = 1 ]
}

# shoot HWND FILE: saves the window's rectangle, frame included, once Wine has painted it as
# the active window (a window that has just appeared is sometimes caught still grey).
shoot() {
    local info x y w h try
    info=$(probe info "$1")
    x=$(value x "$info"); y=$(value y "$info"); w=$(value w "$info"); h=$(value h "$info")
    for try in $(seq 1 20); do
        sleep 0.2
        import -window root -crop "${w}x${h}+$((x + ${desk_x:-0}))+$((y + ${desk_y:-0}))" +repage "$2"
        caption_active "$2" && break
    done
    caption_active "$2" || log "note: $2 shows an inactive caption"
    log "saved $2 (${w}x${h})"
}

# check_layout HWND [FACE POINTS]: says what is wrong in the window's layout (probe layout: a
# control outside, two overlapping, a text cut); LAYOUT_PROBLEMS counts the windows with a fault.
LAYOUT_PROBLEMS=0
check_layout() {
    local report
    if report=$(probe layout "$@"); then
        log "layout $report"
    else
        log "layout of $(probe info "$1" | sed -n 's/^caption=//p'): $report"
        LAYOUT_PROBLEMS=$((LAYOUT_PROBLEMS + 1))
    fi
}

# notice WORD FILE: copies WORD, photographs the notice that answers it and dismisses it.
notice() {
    local box hwnd
    copy_text "$1"
    box=$(probe wait-msgbox "" 5000) || { log "no notice for \"$1\""; exit 1; }
    hwnd=$(value hwnd "$box")
    log "\"$1\": $(value caption "$box") / $(value text "$box")"
    shoot "$hwnd" "$2"
    check_layout "$hwnd"
    probe press "$hwnd" "$IDOK"
    probe wait-gone "$hwnd" 5000
}

# photograph_windows SUFFIX: starts Voltaro, photographs its five windows as NAME$SUFFIX.png in
# $out, and closes it.
photograph_windows() {
    local box hwnd about
    start_shown "$workdir"
    log "Voltaro's dialog: $(probe dpi "$MAIN_HWND" | tr '\n' ' ')"

    probe syscommand "$MAIN_HWND" "$SC_RESTORE" # Voltaro starts minimised
    for _ in $(seq 1 50); do
        [ "$(probe is-iconic "$MAIN_HWND")" = 0 ] && break
        sleep 0.1
    done
    shoot "$MAIN_HWND" "$out/main-dialog$1.png"
    check_layout "$MAIN_HWND" "MS Sans Serif" 8 # the templates' font (ui/res/Voltaro.rc)

    notice casa "$out/notice-entry$1.png"
    notice ornitorinco "$out/notice-none$1.png"

    probe press "$MAIN_HWND" "$IDC_HOWTO"
    box=$(probe wait-msgbox Voltaro 5000)
    hwnd=$(value hwnd "$box")
    shoot "$hwnd" "$out/instructions$1.png"
    check_layout "$hwnd"
    probe press "$hwnd" "$IDOK"
    probe wait-gone "$hwnd" 5000

    probe syscommand "$MAIN_HWND" "$IDM_ABOUTBOX"
    about=$(probe wait-window "Informazioni sul Lemvoc" 5000)
    shoot "$about" "$out/about$1.png"
    check_layout "$about" "MS Sans Serif" 8
    probe press "$about" "$IDOK"
    probe wait-gone "$about" 5000

    close_shown || log "Voltaro did not end by itself; ending it"
}

if [ "$scales" = yes ]; then
    # The prefix is the one run.sh uses: its own dpi goes back when this ends, however it ends.
    own_dpi=$(wine_dpi)
    restore_dpi() {
        if [ -n "$own_dpi" ]; then
            set_wine_dpi "$own_dpi"
        else
            wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
        fi
        end_shown
    }
    trap restore_dpi EXIT
    for dpi in 96 144 192; do
        set_wine_dpi "$dpi"
        log "Wine at $dpi dpi"
        photograph_windows "-$dpi"
    done
    log "pictures in $out"
    [ "$LAYOUT_PROBLEMS" -eq 0 ] || { log "$LAYOUT_PROBLEMS windows with a fault in their layout (above)"; exit 1; }
    exit 0
fi

photograph_windows ""

# On a desktop: the desktop tier's first scenario, with its fixture dictionary, photographed in
# the middle of the screen where the notice stands over the editor.
stop_wine
stop_xvfb
start_xvfb
start_wm openbox
wine_prefix "$VOLTARO_RUN_PREFIX"
shots=$workdir/desktop
rm -rf "$shots"
python3 "$VOLTARO_ROOT/tests/desktop/desktop.py" --exe "$VOLTARO_EXE" --probe "$PROBE" --shots "$shots" above >&2
convert "$shots/openbox-above-notice.png" -crop 960x620+0+0 +repage -resize 75% "$out/desktop-notice.png"
log "saved $out/desktop-notice.png"
stop_wm
log "pictures in $out"
