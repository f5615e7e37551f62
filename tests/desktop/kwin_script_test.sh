#!/usr/bin/env bash
# kwin_script_test.sh - Voltaro's desktop helpers under KWin on X11 (scripts/test.sh runs it with
# KWin on its display and KWin's D-Bus session in DBUS_SESSION_BUS_ADDRESS): they are needed there,
# KWin runs the script they load (kwin-notices.js) while they serve, they say so, and they unload it
# when they end. A script that KWin drops as it starts (as KWin 6 dropped the one written for KWin
# 5's names) or cannot read is reported as not running, never as running.
set -uo pipefail
helper_dir=$(cd "$(dirname "$0")/../../desktop" && pwd)
script_name=voltaro-notices
failed=0

fail() {
    echo "FAIL: $*"
    failed=$((failed + 1))
}

loaded() {
    gdbus call --session --dest org.kde.KWin --object-path /Scripting \
        --method org.kde.kwin.Scripting.isScriptLoaded "$script_name" 2>&1
}

for tool in gdbus xprop; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/lib/packages.tsv names its package)"; exit 1; }
done
if ! loaded | grep -q '^(false,)$'; then
    echo "FAIL: KWin's scripting does not answer on this D-Bus session, or a $script_name is loaded already: $(loaded)"
    exit 1
fi

if env -u WAYLAND_DISPLAY "$helper_dir/desktop-helpers.sh" needed; then
    echo "ok: the helpers are needed under KWin on X11"
else
    fail "desktop-helpers.sh needed says KWin on X11 does not need the helpers"
fi

# serve_case NAME DIR SAYS LOADED: the helpers in DIR serve while a stand-in for Voltaro runs; they
# must print "ready", say SAYS, and leave the script loaded (LOADED true or false) while they
# serve; when the stand-in ends, they end and no script of theirs is left loaded.
serve_case() {
    local name=$1 dir=$2 says=$3 want=$4 log owner helpers line i before=$failed
    log=$(mktemp)
    sleep 600 &
    owner=$!
    coproc HELPERS { exec "$dir/desktop-helpers.sh" serve "$owner" 2>"$log"; }
    # (Bash forgets the coprocess's PID once it has ended.)
    helpers=$HELPERS_PID
    line=
    read -r -t 30 line <&"${HELPERS[0]}" || true
    [ "$line" = ready ] || fail "$name: the helpers did not say ready (said \"$line\")"
    grep -q -- "$says" "$log" || fail "$name: the helpers should say \"$says\"; they said: $(cat "$log")"
    [ "$(loaded)" = "($want,)" ] || fail "$name: while they serve, the script should be loaded: $want; KWin says $(loaded)"
    kill "$owner"
    wait "$owner" 2>/dev/null
    for i in $(seq 1 50); do
        kill -0 "$helpers" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$helpers" 2>/dev/null && fail "$name: the helpers did not end with the program they serve"
    [ "$(loaded)" = "(false,)" ] || fail "$name: the script is still loaded after the helpers ended: $(loaded)"
    [ "$failed" -ne "$before" ] || echo "ok: $name: $(head -n 1 "$log")"
    rm -f "$log"
}

serve_case "the helpers' own script" "$helper_dir" "notices are kept shown" true

# The helpers beside a script of the same name that this KWin cannot run: one that calls an API
# neither KWin 5 nor 6 has, in place of the names KWin 6 renamed.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/dropped" "$tmp/unreadable"
cp "$helper_dir/desktop-helpers.sh" "$tmp/dropped/"
sed 's/\(window\|client\)List()/noSuchList()/g' "$helper_dir/kwin-notices.js" >"$tmp/dropped/kwin-notices.js"
grep -q 'noSuchList()' "$tmp/dropped/kwin-notices.js" || fail "the script no longer lists KWin's windows by name"
serve_case "a script KWin drops as it starts" "$tmp/dropped" "kwin-notices.js does not run" false
# ... and without a script to read.
cp "$helper_dir/desktop-helpers.sh" "$tmp/unreadable/"
serve_case "a script KWin cannot read" "$tmp/unreadable" "kwin-notices.js does not run" false

[ "$failed" -eq 0 ]
