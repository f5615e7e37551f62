#!/usr/bin/env bash
# launcher_test.sh [WINDOW_MANAGER] - the menu launcher on a desktop: scripts/desktop-entry.sh
# installs the entries and icons, a desktop starts Voltaro through the entry's own Exec line, and
# scripts/launch.sh says in a window what stops it. On a private Xvfb with a window manager
# (openbox by default; metacity or xfwm4), an xterm standing for the user's editor.
#
# Everything happens in a temporary folder: a copy of the clone's scripts and icon under a path
# full of what a desktop entry must quote or escape (space, ', ", $, backtick, backslash, %), a
# build tree holding a copy of the built voltaro.exe and its own Wine prefix, the XDG folders and
# HOME. The user's build tree, its prefix and their desktop are not touched.
#
# Needs voltaro.exe built: . scripts/lib.sh; build_voltaro
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib.sh"
entry_reader=(python3 "$here/desktop_entry.py")

wm=${1:-openbox}
exe=$(find_built voltaro.exe) || { echo "FAIL: build voltaro.exe first: . scripts/lib.sh; build_voltaro" >&2; exit 1; }
for tool in desktop-file-validate xdotool xclip xterm xmessage xprop xwininfo python3 Xvfb flock "$wm"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/lib/packages.tsv names its package)" >&2; exit 1; }
done

tmp=$(mktemp -d)
clone="$tmp/Voltaro's \"clone\" \$HOME \`id\` \\ 100%"
build="$tmp/build tree"
dict="$tmp/my dictionary, 100% \$HOME's"
prefix=$build/wine-run
launch_pids=()
xterm_pid=
cleanup() {
    set +e
    local pid p
    for pid in "${launch_pids[@]}" $xterm_pid; do
        kill "$pid" 2>/dev/null || true
    done
    # Only this test's own prefix, wherever a failed case left it.
    for p in "$prefix" "$prefix.away"; do
        [ -f "$p/system.reg" ] && WINEPREFIX=$p wineserver -k 2>/dev/null
    done
    stop_wm
    stop_xvfb
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
ok() { echo "ok: $*"; }
note() { echo "note: $*"; }
# missing_optional TOOL PACKAGE WHAT: a case this desktop cannot show; under CI, where the test
# command installs every package, it is a failure.
missing_optional() {
    [ -z "${CI:-}" ] || fail "$1 is missing (Debian package $2): $3"
    note "$1 is not installed (Debian package $2): $3"
}

# ---- The clone, the build tree, the desktop ----

mkdir -p "$clone/ui" "$dict" "$tmp/home"
cp -r "$VOLTARO_ROOT/scripts" "$VOLTARO_ROOT/desktop" "$clone/"
cp -r "$VOLTARO_ROOT/ui/res" "$clone/ui/"
# The working folder's dictionary; decoys where a launcher with the wrong folder would look.
printf 'Ornitorinco - platypus\r\n' >"$dict/lem.voc"
export HOME=$tmp/home XDG_DATA_HOME="$tmp/xdg data" XDG_CONFIG_HOME="$tmp/xdg config"
unset VOLTARO_BUILD WINEPREFIX
launcher=$clone/scripts/launch.sh
menu_entry=$XDG_DATA_HOME/applications/voltaro.desktop
autostart_entry=$XDG_CONFIG_HOME/autostart/voltaro.desktop

start_xvfb
start_wm "$wm"
xterm -geometry 200x80+0+0 -title editor &
xterm_pid=$!

# The environment of a program started from a desktop's menu: none of this test's settings.
launch_path=$PATH
desktop_env() {
    env -i HOME="$HOME" PATH="$launch_path" DISPLAY="$DISPLAY" XDG_DATA_HOME="$XDG_DATA_HOME" \
        XDG_CONFIG_HOME="$XDG_CONFIG_HOME" "$@"
}
install_entries() {
    desktop_env VOLTARO_BUILD="$build" "$clone/scripts/desktop-entry.sh" "$@" >"$tmp/install.log" 2>&1 ||
        { cat "$tmp/install.log" >&2; fail "desktop-entry.sh $* failed"; }
}

# exec_args ENTRY: sets argv to the arguments of the entry's Exec line, read by the Desktop Entry
# rules; fails when they cannot be read.
exec_args() {
    "${entry_reader[@]}" argv "$1" >"$tmp/argv" || fail "Exec of $1 breaks the Desktop Entry quoting rules"
    mapfile -d '' argv <"$tmp/argv"
}

# launch ENTRY LOG: starts the entry as a desktop does: the arguments of its Exec line read by the
# Desktop Entry rules, run in its Path. LAUNCH_PID is set.
launch() {
    local argv=() path
    exec_args "$1"
    path=$("${entry_reader[@]}" get "$1" Path) || fail "no Path in $1"
    (cd "$path" && desktop_env "${argv[@]}") >"$2" 2>&1 &
    LAUNCH_PID=$!
    launch_pids+=("$LAUNCH_PID")
}

# wait_window NAME SECONDS [--any]: prints the id of a viewable window named exactly NAME, once
# one is; with --any, mapped or not (a minimised window is not viewable).
wait_window() {
    local end=$((SECONDS + $2)) id visible=--onlyvisible
    [ "${3:-}" = --any ] && visible=
    while [ $SECONDS -le $end ]; do
        id=$(xdotool search $visible --name "^$1\$" 2>/dev/null | head -n 1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}

wait_gone() {
    local end=$((SECONDS + $2))
    while [ $SECONDS -le $end ]; do
        xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable' || return 0
        sleep 0.2
    done
    return 1
}

# wait_exit PID SECONDS: waits for a launcher to end; EXIT_STATUS is its status.
wait_exit() {
    local end=$((SECONDS + $2))
    while kill -0 "$1" 2>/dev/null; do
        [ $SECONDS -le $end ] || return 1
        sleep 0.2
    done
    EXIT_STATUS=0
    wait "$1" || EXIT_STATUS=$?
}

# toplevel ID: the root's child that holds window ID (its window manager's frame), in decimal.
toplevel() {
    local w=$1 parent root
    root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
    while parent=$(xwininfo -tree -id "$w" | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
          [ -n "$parent" ] && [ $((parent)) -ne $((root)) ]; do
        w=$parent
    done
    echo $((w))
}

# above A B: window A is higher than B in the X server's stacking of the root's children.
above() {
    local a b w
    a=$(toplevel "$1")
    b=$(toplevel "$2")
    # xwininfo lists the children top-most first.
    for w in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
        [ $((w)) -eq "$a" ] && return 0
        [ $((w)) -eq "$b" ] && return 1
    done
    return 1
}

# focus_editor: the user works in the editor: it is active, above everything else.
editor=$(wait_window editor 20) || fail "the xterm standing for the editor did not appear"
focus_editor() { xdotool windowactivate --sync "$editor" >/dev/null 2>&1 || fail "could not focus the editor"; }

# press WINDOW KEY: activates WINDOW and presses KEY, through the X server, as a user would.
press() { xdotool windowactivate --sync "$1" key --clearmodifiers "$2" >/dev/null 2>&1 || true; }

# close_window WINDOW: closes WINDOW as its title bar's close button does.
close_window() { python3 "$here/wm_close.py" "$1" || fail "could not ask $wm to close a window"; }

# expect_message ENTRY TITLE TEXT [WHO]: starts ENTRY over the focused editor and expects a window
# titled TITLE, above the editor, which the user closes with Return; then the launcher exits with
# status 1, having said TEXT. WHO (default: the entry's Exec read here) is how it is started.
expect_message() {
    local entry=$1 title=$2 text=$3 how=${4:-exec} log id
    log=$tmp/launch-$RANDOM.log
    focus_editor
    if [ "$how" = gio ]; then
        (cd "$tmp" && desktop_env gio launch "$entry") >"$log" 2>&1 &
        LAUNCH_PID=
    else
        launch "$entry" "$log"
    fi
    id=$(wait_window "$title" 20) || { cat "$log" >&2; fail "no window \"$title\" ($text)"; }
    above "$id" "$editor" || fail "the window \"$title\" is behind the editor"
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$id" ] || note "\"$title\" under $wm came up above the editor without the focus"
    if [ -n "$LAUNCH_PID" ]; then
        kill -0 "$LAUNCH_PID" 2>/dev/null || fail "the launcher ended before \"$title\" was closed"
    fi
    press "$id" Return
    wait_gone "$id" 10 || fail "Return did not close \"$title\""
    if [ -n "$LAUNCH_PID" ]; then
        wait_exit "$LAUNCH_PID" 10 || fail "the launcher went on after \"$title\" was closed"
        [ "$EXIT_STATUS" -ne 0 ] || fail "the launcher exited with status 0 after \"$title\""
        grep -qF "$text" "$log" || { cat "$log" >&2; fail "the launcher did not say \"$text\""; }
    fi
}

# The test's Wine prefix, made before the folders are compared: Wine adds folders of its own to
# XDG_DATA_HOME and XDG_CONFIG_HOME when it makes one.
echo "making the test's Wine prefix (a minute at most)"
(wine_prefix_new "$prefix" >/dev/null 2>&1 && stop_wine) || fail "could not make a Wine prefix"

# ---- Installing ----

"${entry_reader[@]}" selftest || fail "the test's own Exec reader is wrong"

# Files of other programs in the same folders, which install and remove must leave alone, and
# the folders as they are before install, to compare with after remove.
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_DATA_HOME/icons/hicolor/48x48/apps" "$XDG_CONFIG_HOME/autostart"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=true\n' >"$XDG_DATA_HOME/applications/other.desktop"
cp "$XDG_DATA_HOME/applications/other.desktop" "$XDG_CONFIG_HOME/autostart/other.desktop"
python3 "$clone/ui/res/make_icon.py" --png 48 "$XDG_DATA_HOME/icons/hicolor/48x48/apps/other.png"
(cd "$tmp/xdg data" && find . | sort) >"$tmp/data-before"
(cd "$tmp/xdg config" && find . | sort) >"$tmp/config-before"

# From a folder without a dictionary, the working folder is the build tree's run/.
(cd "$tmp" && install_entries install --autostart)
for entry in "$menu_entry" "$autostart_entry"; do
    [ "$("${entry_reader[@]}" get "$entry" Path)" = "$build/run" ] || fail "Path of $entry is not $build/run"
done
[ -d "$build/run" ] || fail "the working folder $build/run was not made (a desktop cannot start an entry whose Path is missing)"
ok "install from a folder without lem.voc: Path is the build tree's run/, which exists"
(cd "$dict" && install_entries install)
[ ! -e "$autostart_entry" ] || fail "install without --autostart kept the autostart entry"
[ "$("${entry_reader[@]}" get "$menu_entry" Path)" = "$dict" ] || fail "Path is not the folder holding lem.voc"
ok "install without --autostart takes an earlier autostart entry away"

(cd "$dict" && install_entries install --autostart)
for entry in "$menu_entry" "$autostart_entry"; do
    [ -f "$entry" ] || fail "no entry $entry"
    out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate $entry: $out"
    [ -z "$out" ] || fail "desktop-file-validate has remarks on $entry: $out"
    exec_args "$entry"
    # A launcher path with % in it is run by bash (GLib and KDE look for the program before undoing %%).
    [ "${argv[0]}" = bash ] && argv=("${argv[@]:1}")
    [ ${#argv[@]} -eq 2 ] && [ "${argv[0]}" = "$launcher" ] && [ "${argv[1]}" = "$build" ] ||
        fail "Exec of $entry reads as: $(printf '[%s] ' "${argv[@]}")"
    [ "$("${entry_reader[@]}" get "$entry" Path)" = "$dict" ] || fail "Path of $entry is not the folder holding lem.voc"
    [ "$("${entry_reader[@]}" get "$entry" TryExec)" = "$launcher" ] || fail "TryExec of $entry is not the launcher"
done
ok "menu and autostart entries pass desktop-file-validate; Exec, Path and TryExec read back as the launcher, the build tree and the dictionary's folder"
for n in 16 32; do
    "${entry_reader[@]}" same-icon "$clone/ui/res/Voltaro.ico" $n "$XDG_DATA_HOME/icons/hicolor/${n}x$n/apps/voltaro.png" ||
        fail "the ${n}x$n PNG is not the program's icon"
done
[ "$("${entry_reader[@]}" png-size "$XDG_DATA_HOME/icons/hicolor/48x48/apps/voltaro.png")" = 48x48 ] || fail "no 48x48 PNG icon"
[ "$("${entry_reader[@]}" get "$menu_entry" Icon)" = voltaro ] || fail "Icon is not the installed voltaro"
ok "icons: the 16x16 and 32x32 PNGs have the pixels of Voltaro.ico, and a 48x48 one is there"

# ---- Starting when Voltaro cannot start yet ----

# Nothing built in this build tree yet.
expect_message "$menu_entry" "Voltaro - not ready" "has not been built"
ok "not built: the launcher says so in a window above the editor and exits with status 1"
mkdir -p "$build/win/app"
cp "$exe" "$build/win/app/voltaro.exe"
printf 'Ornitorinco - DECOY beside the program\r\n' >"$build/win/app/lem.voc"

mv "$dict/lem.voc" "$dict/lem.voc.away"
expect_message "$menu_entry" "Voltaro - not ready" "no dictionary (lem.voc) in $build/run"
mv "$dict/lem.voc.away" "$dict/lem.voc"
ok "no dictionary in Path nor in the build tree's run/: said in a window"

mv "$prefix" "$prefix.away"
expect_message "$menu_entry" "Voltaro - not ready" "Wine prefix ($prefix) has not been made"
ok "no Wine prefix yet: said in a window"

# A desktop without zenity (the packages Voltaro installs bring xmessage).
if command -v zenity >/dev/null; then
    mkdir "$tmp/no-zenity"
    IFS=: read -ra path_dirs <<<"$PATH"
    for d in "${path_dirs[@]}"; do
        for f in "$d"/*; do
            name=${f##*/}
            [ "$name" = zenity ] || [ -e "$tmp/no-zenity/$name" ] || ln -s "$f" "$tmp/no-zenity/$name" 2>/dev/null || true
        done
    done
    launch_path=$tmp/no-zenity
    expect_message "$menu_entry" "Voltaro - not ready" "has not been made"
    launch_path=$PATH
    ok "without zenity, xmessage shows the window"
else
    missing_optional zenity zenity "only xmessage's windows were checked, not zenity's"
fi
# GLib's own launcher (GNOME's and others') reads the same Exec and Path.
if command -v gio >/dev/null; then
    expect_message "$menu_entry" "Voltaro - not ready" "" gio
    ok "GLib's launcher (gio launch) starts the entry too"
else
    missing_optional gio libglib2.0-bin "GLib's reading of the entry is not checked"
fi

# ---- Starting Voltaro ----

mv "$prefix.away" "$prefix"
printf 'Ornitorinco - DECOY in the run folder\r\n' >"$build/run/lem.voc"

focus_editor
launch "$menu_entry" "$tmp/voltaro.log"
voltaro_launcher=$LAUNCH_PID
main=$(wait_window Quirimel 90 --any) || { cat "$tmp/voltaro.log" >&2; fail "the main dialog \"Quirimel\" did not appear"; }
pid=$(xdotool getwindowpid "$main") || fail "no process for Quirimel"
[ "$(readlink "/proc/$pid/cwd")" = "$dict" ] || fail "Voltaro runs in $(readlink "/proc/$pid/cwd"), not in the entry's Path"
tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q 'voltaro\.exe' || fail "the Quirimel window is not voltaro.exe's"
wm_class=$("${entry_reader[@]}" get "$menu_entry" StartupWMClass)
xprop -id "$main" WM_CLASS | grep -qF "\"$wm_class\"" ||
    fail "StartupWMClass=$wm_class does not match the window's $(xprop -id "$main" WM_CLASS)"
ok "the entry's Exec started Voltaro: \"Quirimel\" appeared, its working folder is Path, its WM_CLASS is StartupWMClass"

sleep 1    # past the first tick, which only records what is on the clipboard
focus_editor
printf ornitorinco | xclip -selection clipboard 2>/dev/null
notice=$(wait_window "Traduci - Ornitorinco" 10) ||
    fail "no notice \"Traduci - Ornitorinco\" for the copied word (the working folder's dictionary was not used)"
# Where the notice comes out is another test's business; here it is only noted.
above "$notice" "$editor" || note "under $wm the notice came out behind the editor"
[ "$(xdotool getactivewindow 2>/dev/null)" = "$notice" ] || note "under $wm the notice did not get the focus"
close_window "$notice"
wait_gone "$notice" 10 || fail "the notice did not close when the window manager closed it"
ok "a copied word is looked up in the dictionary of the entry's Path"

# A second start while Voltaro runs: the other entry, as at a new log-in.
expect_message "$autostart_entry" "Voltaro - already running" "already running"
kill -0 "$pid" 2>/dev/null && xdotool search --name '^Quirimel$' >/dev/null ||
    fail "the second start ended the running Voltaro"
ok "already running: said in a window, and the running Voltaro goes on"

close_window "$main"
wait_exit "$voltaro_launcher" 30 || fail "Voltaro did not end when its window was closed"
[ "$EXIT_STATUS" -eq 0 ] || { cat "$tmp/voltaro.log" >&2; fail "the launcher exited with status $EXIT_STATUS"; }
! kill -0 "$pid" 2>/dev/null || fail "voltaro.exe still runs"
flock -n "$build/wine-run.lock" true || fail "the run prefix is still locked after Voltaro ended"
ok "closing Quirimel ends Voltaro and the launcher (status 0) and frees the run prefix"

# ---- Removing ----

(cd "$tmp" && install_entries remove)
(cd "$tmp/xdg data" && find . | sort) >"$tmp/data-after"
(cd "$tmp/xdg config" && find . | sort) >"$tmp/config-after"
diff "$tmp/data-before" "$tmp/data-after" >&2 || fail "remove left a difference in XDG_DATA_HOME (above)"
diff "$tmp/config-before" "$tmp/config-after" >&2 || fail "remove left a difference in XDG_CONFIG_HOME (above)"
(cd "$tmp" && install_entries remove)
ok "remove leaves the XDG folders as they were before install (other programs' files kept); a second remove is harmless"

# Without XDG_DATA_HOME and XDG_CONFIG_HOME the entries go below HOME; and from a clone whose path
# has no %, Exec runs the launcher itself.
plain="$tmp/plain clone"
mkdir -p "$plain/ui"
cp -r "$clone/scripts" "$clone/desktop" "$plain/"
cp -r "$clone/ui/res" "$plain/ui/"
(cd "$dict" && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME VOLTARO_BUILD="$build" \
    "$plain/scripts/desktop-entry.sh" install --autostart >"$tmp/install.log" 2>&1) || fail "install with default XDG folders"
for f in .local/share/applications/voltaro.desktop .config/autostart/voltaro.desktop \
         .local/share/icons/hicolor/32x32/apps/voltaro.png; do
    [ -f "$HOME/$f" ] || fail "no ~/$f"
done
exec_args "$HOME/.local/share/applications/voltaro.desktop"
[ ${#argv[@]} -eq 2 ] && [ "${argv[0]}" = "$plain/scripts/launch.sh" ] ||
    fail "Exec from a clone without % reads as: $(printf '[%s] ' "${argv[@]}")"
(cd "$tmp" && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME "$plain/scripts/desktop-entry.sh" remove >/dev/null 2>&1)
[ -z "$(find "$HOME" -name 'voltaro*')" ] || fail "remove left $(find "$HOME" -name 'voltaro*')"
ok "without XDG_*_HOME: installed under ~/.local/share and ~/.config, Exec the launcher itself, and removed"

echo "PASS: the desktop launcher under $wm"
