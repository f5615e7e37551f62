#!/usr/bin/env bash
# wayland.sh - the Wayland tier: voltaro.exe under Wine on Xwayland in headless GNOME Shell, Sway and
# KWin sessions (tests/wayland), 100 copies from a Wayland and 100 from an X11 program on each
# (VOLTARO_WAYLAND_COPIES=N for fewer). Then the same with standin.exe, a program that shows
# nothing, as the program under test: it must fail, by the driver's verdict alone. Installs its packages (VOLTARO_WAYLAND_PACKAGES),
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

# The stand-in, a program that shows nothing, as the program under test (VOLTARO_PROGRAM): each
# desktop's run must fail by the driver's verdict that the program is not there, and by nothing
# else (a session that never came up fails otherwise).
verdict='^FAIL (gnome|kwin|sway): the main dialog "Quirimel" did not appear'
out=$(VOLTARO_PROGRAM=$(find_built standin.exe) VOLTARO_WAYLAND_COPIES=1 \
    ctest --test-dir "$VOLTARO_BUILD/win" --output-on-failure -L '^wayland$' 2>&1) && rc=0 || rc=$?
failures=$(grep -cE '^FAIL ' <<<"$out" || true)
verdicts=$(grep -cE "$verdict" <<<"$out" || true)
desktops=$(ctest --test-dir "$VOLTARO_BUILD/win" -N -L '^wayland$' | grep -c 'Test *#' || true)
if [ "$rc" -eq 0 ]; then
    log "FAILED: the Wayland tier passed with a program that shows nothing"
    status=1
elif [ "$verdicts" -ne "$desktops" ] || [ "$failures" -ne "$verdicts" ]; then
    printf '%s\n' "$out" | sed 's/^/    /' >&2
    log "FAILED: with the stand-in, the Wayland tier failed, but not only by the driver's verdict that the"
    log "program is not there, on each of the $desktops desktops ($failures failures, $verdicts with it)"
    status=1
else
    log "with the stand-in the Wayland tier fails, as it must:"
    grep -E "$verdict" <<<"$out" | sed 's/^/    /' >&2
fi
[ "$status" -eq 0 ] && log "Wayland tier passed" || log "Wayland tier FAILED"
exit "$status"
