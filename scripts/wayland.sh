#!/usr/bin/env bash
# wayland.sh - the Wayland tier: voltaro.exe under Wine on Xwayland in headless GNOME Shell, Sway and
# KWin sessions (tests/wayland), 100 copies from a Wayland and 100 from an X11 program on each
# (VOLTARO_WAYLAND_COPIES=N for fewer). Then the same with standin.exe, a program that shows
# nothing, in voltaro.exe's place: it must fail. Installs its packages (VOLTARO_WAYLAND_PACKAGES),
# builds what it needs and makes the Wine prefix the Wine tiers share if it is missing.
# Not part of scripts/test.sh: GNOME Shell and KWin are large to install.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

ensure_packages "${VOLTARO_WAYLAND_PACKAGES[@]}"
export CI=${CI:-true}
build_voltaro probe standin
if [ ! -f "$VOLTARO_BUILD/win/wineprefix/system.reg" ]; then
    trap stop_display EXIT
    start_xvfb
    wine_prefix "$VOLTARO_BUILD/win/wineprefix"
    stop_display
fi

status=0
# Verbose: the driver's figures (copy-to-notice median and worst per source) are the point.
ctest --test-dir "$VOLTARO_BUILD/win" -V -L '^wayland$' || status=1

# The stand-in: each desktop's run must fail by the driver's own verdict.
real_exe=$(find_built voltaro.exe)
restore() { [ -f "$real_exe.real" ] && mv -f "$real_exe.real" "$real_exe"; return 0; }
trap 'restore; stop_display' EXIT
mv "$real_exe" "$real_exe.real"
cp "$(find_built standin.exe)" "$real_exe"
out=$(VOLTARO_WAYLAND_COPIES=1 ctest --test-dir "$VOLTARO_BUILD/win" --output-on-failure -L '^wayland$' 2>&1) && rc=0 || rc=$?
restore
if [ "$rc" -eq 0 ]; then
    log "FAILED: the Wayland tier passed with a program that shows nothing"
    status=1
elif [ "$(grep -cE '^FAIL (gnome|kwin|sway): ' <<<"$out")" -ne 3 ]; then
    printf '%s\n' "$out" | sed 's/^/    /' >&2
    log "FAILED: with the stand-in, the Wayland tier failed, but not by the driver's verdict on every desktop"
    status=1
else
    log "with the stand-in the Wayland tier fails, as it must:"
    grep -E '^FAIL (gnome|kwin|sway): ' <<<"$out" | sed 's/^/    /' >&2
fi
[ "$status" -eq 0 ] && log "Wayland tier passed" || log "Wayland tier FAILED"
exit "$status"
