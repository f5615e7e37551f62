#!/usr/bin/env bash
# screenshots.sh - retakes the pictures in docs/images/ (used by the README): on a virtual X
# display (Xvfb) with Wine's virtual desktop it starts Voltaro with the default dictionary and
# photographs the main dialog (restored), a dictionary notice, the no-entry notice, the
# instructions box ("?") and the About box, each cropped to its window. Then, as on a user's
# desktop (openbox, no virtual desktop), a notice over an editor that has the focus.
#
# Wine draws the windows' frames and caption buttons itself here; the buttons' glyphs come from
# the Marlett font of Debian's fonts-wine.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

out=${1:-$VOLTARO_ROOT/docs/images}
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

# notice WORD FILE: copies WORD, photographs the notice that answers it and dismisses it.
notice() {
    local box hwnd
    copy_text "$1"
    box=$(probe wait-msgbox "" 5000) || { log "no notice for \"$1\""; exit 1; }
    hwnd=$(value hwnd "$box")
    log "\"$1\": $(value caption "$box") / $(value text "$box")"
    shoot "$hwnd" "$2"
    probe press "$hwnd" "$IDOK"
    probe wait-gone "$hwnd" 5000
}

start_shown "$workdir"

probe syscommand "$MAIN_HWND" "$SC_RESTORE"    # Voltaro starts minimised
for _ in $(seq 1 50); do
    [ "$(probe is-iconic "$MAIN_HWND")" = 0 ] && break
    sleep 0.1
done
shoot "$MAIN_HWND" "$out/main-dialog.png"

notice casa "$out/notice-entry.png"
notice ornitorinco "$out/notice-none.png"

probe press "$MAIN_HWND" "$IDC_HOWTO"
box=$(probe wait-msgbox Voltaro 5000)
hwnd=$(value hwnd "$box")
shoot "$hwnd" "$out/instructions.png"
probe press "$hwnd" "$IDOK"
probe wait-gone "$hwnd" 5000

probe syscommand "$MAIN_HWND" "$IDM_ABOUTBOX"
about=$(probe wait-window "Informazioni sul Lemvoc" 5000)
shoot "$about" "$out/about.png"
probe press "$about" "$IDOK"
probe wait-gone "$about" 5000

close_shown || log "Voltaro did not end by itself; ending it"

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
