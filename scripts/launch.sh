#!/usr/bin/env bash
# launch.sh [BUILD_TREE] - starts Voltaro from the desktop's application menu or at log-in: the
# command of the entries that scripts/desktop-entry.sh installs. It starts Voltaro as
# scripts/run.sh does on a desktop (the same Wine prefix and lock, the same choice of Wine's
# virtual desktop, the desktop's dpi for Wine, the same working-folder rule) but installs, builds and generates nothing:
# behind a menu there is no terminal to ask for a password or to show a build. When Voltaro
# cannot start (not built yet, no dictionary or Wine prefix yet, already running) it says so in
# a small window, since nobody reads the output of a menu entry, and exits with status 1.
#
# BUILD_TREE is the build tree to use (default: VOLTARO_BUILD, or build/ in this clone); the
# working folder is the one it is started in, as for run.sh: that folder if it holds a lem.voc,
# otherwise BUILD_TREE/run.
set -euo pipefail
start_dir=$PWD
if [ $# -gt 0 ]; then
    export VOLTARO_BUILD=$1
fi
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# tell KIND TITLE TEXT: shows TEXT in a window titled TITLE and waits until the user closes it;
# KIND is error or info. zenity where it is installed (GNOME's), otherwise xmessage (x11-utils,
# installed with Voltaro's packages); the text goes to stderr as well, for the session's log.
tell() {
    log "$3"
    # Folded here: xmessage does not wrap lines, and zenity widens its window to the longest one.
    local text
    text=$(fold -s -w 72 <<<"$3")
    if command -v zenity >/dev/null 2>&1; then
        zenity "--$1" --title="$2" --text="$text" --no-markup 2>/dev/null || true
    elif command -v xmessage >/dev/null 2>&1; then
        xmessage -center -title "$2" -buttons OK:0 -default OK -file - <<<"$text" 2>/dev/null || true
    fi
}

# not_ready TEXT: tells that Voltaro cannot start yet and what to do, then exits with status 1.
not_ready() {
    tell error "Voltaro - not ready" "$1

Run scripts/run.sh of your Voltaro clone once in a terminal ($VOLTARO_ROOT/scripts/run.sh): it installs what is missing, builds Voltaro and prepares it. The menu launcher works from then on."
    exit 1
}

if [ -z "${DISPLAY:-}" ]; then
    log "no X display (DISPLAY is not set): the launcher is for a desktop session; use scripts/run.sh"
    exit 1
fi
if [ -e "$VOLTARO_BUILD" ] && [ ! -w "$VOLTARO_BUILD" ]; then
    not_ready "The build tree $VOLTARO_BUILD belongs to another user (was it made with sudo?)."
fi
VOLTARO_EXE=$(find_built voltaro.exe 2>/dev/null) || not_ready "Voltaro has not been built yet (in $VOLTARO_BUILD)."
command -v wine >/dev/null 2>&1 || not_ready "Wine is not installed."

# The working-folder rule of scripts/run.sh; run.sh is also what puts the default dictionary into
# the build tree's run/ folder, so here a missing one is only reported.
working_folder "$start_dir"
workdir=$VOLTARO_WORKDIR
[ -f "$workdir/lem.voc" ] || not_ready "There is no dictionary (lem.voc) in $workdir yet."
# Making the prefix takes a minute, with nothing on the screen: run.sh does it in a terminal.
[ -f "$VOLTARO_RUN_PREFIX/system.reg" ] || not_ready "Voltaro's Wine prefix ($VOLTARO_RUN_PREFIX) has not been made yet."

if ! lock_run_prefix; then
    tell info "Voltaro - already running" "Voltaro is already running: look for \"Quirimel\" in the taskbar (it starts minimised) and close it there to end it.

(scripts/demo.sh and scripts/screenshots.sh use the same Wine prefix: while one of them runs, Voltaro cannot start either.)"
    exit 1
fi
trap stop_wine EXIT
run_on_desktop "$workdir"
log "Voltaro ended"
exit "$VOLTARO_STATUS"
