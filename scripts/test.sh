#!/usr/bin/env bash
# test.sh - builds both trees and runs every test tier: native (sanitizers, fuzzer), and the
# Windows tiers under Wine on a private X display. Fails when anything fails.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

ensure_packages "${VOLTARO_PACKAGES[@]}"

log "native build (clang, AddressSanitizer + UndefinedBehaviorSanitizer)"
build_native
log "Windows build (MinGW-w64)"
build_windows

cleanup() {
    stop_wine
    stop_xvfb
}
trap cleanup EXIT

status=0
log "native tier"
ctest --test-dir "$VOLTARO_BUILD/native" --output-on-failure || status=1

start_xvfb
wine_prefix "$VOLTARO_BUILD/win/wineprefix" virtual-desktop
log "Windows and end-to-end tiers (under Wine)"
ctest --test-dir "$VOLTARO_BUILD/win" --output-on-failure || status=1

if [ $status -ne 0 ]; then
    log "FAILED"
else
    log "all tiers passed"
fi
exit $status
