#!/usr/bin/env bash
# desktop-entry.sh install [--autostart] | remove - puts Voltaro into the application menu of the
# current user's Linux desktop, or takes it out again. No sudo: everything goes below the user's
# XDG folders.
#
#   install      the menu entry ($XDG_DATA_HOME/applications/voltaro.desktop, by default under
#                ~/.local/share) and the program's icon as PNG (icons/hicolor/NxN/apps/ there);
#                with --autostart also an entry that starts Voltaro at log-in
#                ($XDG_CONFIG_HOME/autostart/voltaro.desktop, by default under ~/.config);
#                without it, an autostart entry of an earlier install is removed.
#   remove       removes all of these.
#
# Both entries run scripts/launch.sh of this clone with this build tree (VOLTARO_BUILD), which
# starts Voltaro as scripts/run.sh does on a desktop. Their working folder (Path) follows run.sh's
# rule: the folder this command is run from if it holds a lem.voc, otherwise the build tree's
# run/ folder. Installing again (from another clone, too) replaces the entries.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ID=voltaro
ICON_SIZES=(16 32 48)

usage() {
    echo "usage: $0 install [--autostart] | remove" >&2
    exit 2
}

# xdg_home VARIABLE DEFAULT: the folder an XDG base-directory variable names; freedesktop.org's
# base-directory rules say to ignore a value that is not an absolute path.
xdg_home() {
    local value=${!1:-}
    case $value in
        /*) printf '%s\n' "$value" ;;
        *) printf '%s\n' "$2" ;;
    esac
}
DATA_HOME=$(xdg_home XDG_DATA_HOME "$HOME/.local/share")
CONFIG_HOME=$(xdg_home XDG_CONFIG_HOME "$HOME/.config")
MENU_ENTRY=$DATA_HOME/applications/$ID.desktop
AUTOSTART_ENTRY=$CONFIG_HOME/autostart/$ID.desktop
icon_file() { printf '%s\n' "$DATA_HOME/icons/hicolor/${1}x$1/apps/$ID.png"; }

# A desktop entry is UTF-8 text with one key per line: a path that is not UTF-8, or holds a
# control character such as a newline, cannot be written into one faithfully.
check_path() {
    if ! iconv -f UTF-8 -t UTF-8 <<<"$1" >/dev/null 2>&1 || [[ $1 == *[[:cntrl:]]* ]]; then
        log "cannot put this path into a desktop entry (not UTF-8, or a control character in it): $1"
        exit 1
    fi
}

# string_value TEXT: TEXT as a value of type string: a backslash is written \\, and a space at
# either end \s, since readers drop the blanks around a value.
string_value() {
    local s=${1//\\/\\\\}
    [[ $s == ' '* ]] && s="\\s${s# }"
    [[ $s == *' ' ]] && s="${s% }\\s"
    printf '%s' "$s"
}

# exec_argument TEXT: TEXT as one argument of the Exec key: in double quotes, with the four
# characters that stay special inside them (double quote, backtick, dollar, backslash) escaped
# by a backslash, and a percent sign doubled, since % starts a field code. The file's string
# escaping comes on top (string_value), so a backslash of the path is four in the file.
exec_argument() {
    local s=$1
    s=${s//\\/\\\\}
    s=${s//\"/\\\"}
    s=${s//\`/\\\`}
    s=${s//\$/\\\$}
    s=${s//%/%%}
    printf '"%s"' "$s"
}

# write_entry FILE WORKDIR: writes the desktop entry, checked with desktop-file-validate where that
# is installed, and puts it in place by a rename, so that a desktop watching the folder never
# reads half of it.
write_entry() {
    local file=$1 workdir=$2 launcher=$VOLTARO_ROOT/scripts/launch.sh
    local draft command
    # GLib (GNOME, and desktops built on it) and KDE look for the Exec program before they undo
    # %%, and hide an entry whose program they cannot find: a launcher path with a % in it is
    # therefore run by bash, and stays a mere argument.
    command=$(exec_argument "$launcher")
    [[ $launcher == *%* ]] && command="bash $command"
    draft=$(mktemp -d)
    cat >"$draft/$ID.desktop" <<EOF
[Desktop Entry]
Type=Application
Version=1.4
Name=Voltaro
GenericName=Dictionary on Ctrl+C
GenericName[it]=Dizionario al Ctrl+C
Comment=Shows the dictionary entry of every word you copy
Comment[it]=Mostra la voce del dizionario di ogni parola che copi
Keywords=dictionary;translation;Italian;English;clipboard;
Keywords[it]=dizionario;traduzione;italiano;inglese;appunti;
Icon=$ID
TryExec=$(string_value "$launcher")
Exec=$(string_value "$command $(exec_argument "$VOLTARO_BUILD")")
Path=$(string_value "$workdir")
Terminal=false
StartupNotify=false
StartupWMClass=voltaro.exe
Categories=Office;Dictionary;
EOF
    if command -v desktop-file-validate >/dev/null 2>&1 && ! desktop-file-validate "$draft/$ID.desktop" >&2; then
        rm -rf "$draft"
        log "desktop-file-validate rejected the entry for $file"
        exit 1
    fi
    mkdir -p "$(dirname "$file")"
    cp "$draft/$ID.desktop" "$file.new"
    rm -rf "$draft"
    mv -f "$file.new" "$file"
    log "wrote $file"
}

# GTK keeps a cache of an icon theme when one exists, and trusts it while the theme's folder is
# not newer than the cache.
touch_icon_theme() {
    [ -d "$DATA_HOME/icons/hicolor" ] && touch "$DATA_HOME/icons/hicolor"
    return 0
}

install_entries() {
    local autostart=$1
    # The absolute build tree, since the entries run from another folder.
    VOLTARO_BUILD=$(realpath -ms "$VOLTARO_BUILD")
    working_folder "$PWD"
    local workdir=$VOLTARO_WORKDIR
    check_path "$VOLTARO_ROOT"
    check_path "$VOLTARO_BUILD"
    check_path "$workdir"
    command -v python3 >/dev/null 2>&1 || { log "python3 is needed to draw the icon"; exit 1; }
    # A menu starts the entry in its Path, and cannot start it at all when that folder is missing.
    mkdir -p "$workdir"

    local n file
    for n in "${ICON_SIZES[@]}"; do
        file=$(icon_file "$n")
        mkdir -p "$(dirname "$file")"
        python3 "$VOLTARO_ROOT/ui/res/make_icon.py" --png "$n" "$file.new"
        mv -f "$file.new" "$file"
    done
    touch_icon_theme
    log "icons in $DATA_HOME/icons/hicolor/"
    write_entry "$MENU_ENTRY" "$workdir"
    if [ "$autostart" = yes ]; then
        write_entry "$AUTOSTART_ENTRY" "$workdir"
    elif [ -e "$AUTOSTART_ENTRY" ]; then
        rm -f "$AUTOSTART_ENTRY"
        log "removed $AUTOSTART_ENTRY (install with --autostart to keep it)"
    fi

    log "Voltaro is in the application menu; it runs in $workdir"
    if ! find_built voltaro.exe >/dev/null 2>&1 || [ ! -f "$VOLTARO_RUN_PREFIX/system.reg" ]; then
        log "before using it, run scripts/run.sh once: it builds Voltaro and prepares its Wine prefix"
    fi
}

remove_entries() {
    local n file
    for file in "$MENU_ENTRY" "$AUTOSTART_ENTRY"; do
        if [ -e "$file" ]; then
            rm -f "$file"
            log "removed $file"
        fi
    done
    for n in "${ICON_SIZES[@]}"; do
        file=$(icon_file "$n")
        rm -f "$file"
        # The folders the install may have made, if nothing else lives in them.
        rmdir "$(dirname "$file")" "$(dirname "$(dirname "$file")")" 2>/dev/null || true
    done
    rmdir "$DATA_HOME/icons/hicolor" 2>/dev/null || true
    touch_icon_theme
    log "Voltaro's menu entry, autostart entry and icons are gone"
}

case "${1:-}" in
    install)
        [ $# -le 2 ] || usage
        case "${2:-}" in
            '') install_entries no ;;
            --autostart) install_entries yes ;;
            *) usage ;;
        esac
        ;;
    remove)
        [ $# -eq 1 ] || usage
        remove_entries
        ;;
    *) usage ;;
esac
