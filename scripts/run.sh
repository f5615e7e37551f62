#!/usr/bin/env bash
# run.sh - installs what is missing (Debian), builds voltaro.exe, generates the default
# dictionary and starts Voltaro under Wine. Without an X display it runs scripts/demo.sh.
#
# Working folder (Voltaro opens "lem.voc" in its current directory):
#   - the folder you start this script from, if it holds a lem.voc (your own dictionary);
#   - otherwise build/run/ in this clone, where the generated dictionary is copied; a newer
#     default replaces that copy only while it is unedited, so you may edit it. Keeping it in
#     the build tree means the command writes nothing outside the clone (even under sudo) and
#     "rm -rf build" undoes it all.
#
# Environment: VOLTARO_BUILD (build tree, default build/), VOLTARO_VIRTUAL_DESKTOP=yes|no
# (Wine's virtual desktop; default: only when no window manager is running), VOLTARO_DPI=N (the
# dpi Wine draws at; default: the desktop's, unless one was set in the prefix with winecfg).
set -euo pipefail
start_dir=$PWD
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

if [ -e "$VOLTARO_BUILD" ] && [ ! -w "$VOLTARO_BUILD" ]; then
    log "$VOLTARO_BUILD belongs to another user (was it made with sudo?); remove it or run as that user"
    exit 1
fi

ensure_packages "${VOLTARO_RUN_PACKAGES[@]}"
log "building voltaro.exe"
build_voltaro
make_dictionary

working_folder "$start_dir"
workdir=$VOLTARO_WORKDIR
if [ "$VOLTARO_OWN_DICTIONARY" = yes ]; then
    log "using your dictionary $workdir/lem.voc"
else
    install_dictionary "$workdir"
fi
check_dictionary "$workdir/lem.voc"

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    if [ -z "${DISPLAY:-}" ]; then
        log "no desktop here: DISPLAY is not set."
    else
        log "no desktop here: the X display '$DISPLAY' cannot be reached."
    fi
    log "Voltaro is a desktop program, so instead you get a short demonstration on a virtual display."
    exec "$VOLTARO_ROOT/scripts/demo.sh" "$workdir"
fi

lock_run_prefix
trap stop_wine EXIT
run_on_desktop "$workdir"
log "Voltaro ended"
exit "$VOLTARO_STATUS"
