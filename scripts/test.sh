#!/usr/bin/env bash
# test.sh - builds both trees and runs every test tier: native (sanitizers, fuzzer), the Windows
# and end-to-end tiers under Wine on a private X display, and the desktop tier under real window
# managers. Fails when anything fails.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

ensure_packages "${VOLTARO_PACKAGES[@]}"

status=0
log "format (.clang-format)"
"$VOLTARO_ROOT/scripts/format.sh" --check || status=1

log "native build (clang, AddressSanitizer + UndefinedBehaviorSanitizer)"
build_native
log "Windows build (MinGW-w64)"
build_windows

trap stop_display EXIT

log "native tier"
ctest --test-dir "$VOLTARO_BUILD/native" --output-on-failure || status=1

start_xvfb
wine_prefix "$VOLTARO_BUILD/win/wineprefix" virtual-desktop
log "Windows and end-to-end tiers (under Wine)"
ctest --test-dir "$VOLTARO_BUILD/win" --output-on-failure -LE desktop || status=1
stop_wine
stop_xvfb

# The desktop tier: Wine's windows managed by a real window manager, as on a user's desktop, each
# window manager on a display of its own; the long runs (soak, another program copying) once.
labels='^desktop'
for wm in openbox metacity xfwm4; do
    log "desktop tier under $wm"
    start_xvfb
    if start_wm "$wm"; then
        wine_prefix "$VOLTARO_BUILD/win/wineprefix"
        ctest --test-dir "$VOLTARO_BUILD/win" --output-on-failure -L "$labels" || status=1
    else
        status=1
    fi
    stop_display
    labels='^desktop$'
done

if [ $status -ne 0 ]; then
    log "FAILED"
else
    log "all tiers passed"
fi
exit $status
