# wine.sh - the Wine prefixes: making one, its fonts, the dpi Wine draws at, its focus model.

# wine_prefix DIR [virtual-desktop]: exports a private WINEPREFIX in DIR, creating it on first
# use, and keeps a wineserver running so that each program starts in a fraction of a second.
# With "virtual-desktop", Wine draws its windows inside one desktop window of 1024x768: on a
# bare X server without a window manager this spares Wine a wait of about two seconds each
# time a window closes.
wine_prefix() {
    export WINEPREFIX="$1"
    export WINEDEBUG=-all
    export WINEARCH=win64
    # No Mono/Gecko install prompts: the program needs neither.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # Wine takes its 8-bit code page from the locale; C.UTF-8 gives code page 1252, the one the
    # default dictionary is written in, whatever the user's language. The desktop process
    # started below makes the clipboard's 8-bit text, so it must start with this locale too.
    export LC_ALL=C.UTF-8
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        log "creating Wine prefix (first run only, takes a minute)"
        mkdir -p "$WINEPREFIX"
        wine wineboot -i >/dev/null 2>&1
        wineserver -w
    fi
    wine_fonts
    wine_focus_model "${2:-}"
    if [ "${2:-}" = virtual-desktop ]; then
        wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
    else
        wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
    fi
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    wineserver -p
    # Start Wine's background processes (services, the desktop) now, detached from any output
    # pipe: started from inside a test they would inherit its pipe and keep CTest waiting.
    wine cmd /c exit </dev/null >/dev/null 2>&1
    log "Wine prefix ready"
}

# wine_prefix_copy FROM TO: TO becomes a prefix of its own made from the prefix FROM (whose Wine
# should not be running, so that its registry is whole on disk), in about 15 MB instead of 700.
# Wine's programs and libraries (system32 holds a copy of every one) are shared as hard links:
# Wine writes them only when it updates a prefix to a new version, and then writes new files.
# Everything else is copied, the registry above all: wineserver saves a registry file that has
# other links into the file itself, and would change FROM's. Where TO cannot link to FROM (another
# file system), all is copied.
wine_prefix_copy() {
    local from=$1 to=$2 images=()
    local image
    for image in dll exe drv sys ocx cpl acm ax tlb ds com msstyles; do
        images+=(-o -iname "*.$image")
    done
    images=("${images[@]:1}")
    rm -rf "$to"
    mkdir -p "$to"
    if (cd "$from" && find . -type f \( "${images[@]}" \) -print0 | xargs -0r cp -al --parents -t "$to") 2>/dev/null; then
        (cd "$from" && find . ! -type d ! \( -type f \( "${images[@]}" \) \) -print0 | xargs -0r cp -a --parents -t "$to") &&
            (cd "$from" && find . -type d -empty -print0 | xargs -0r cp -a --parents -t "$to")
    else
        rm -rf "$to" && cp -a "$from" "$to"
    fi
}

# wine_prefix_new DIR: a new prefix in DIR, as wine_prefix makes it on a first run. Under the test
# command, which names its own prefix in VOLTARO_PREFIX_TEMPLATE, it is a copy of that one: made in
# a second, not a minute.
wine_prefix_new() {
    if [ -f "${VOLTARO_PREFIX_TEMPLATE:-}/system.reg" ]; then
        wine_prefix_copy "$VOLTARO_PREFIX_TEMPLATE" "$1" || return
    fi
    wine_prefix "$1"
}

# ---- The dpi Wine draws at ----
#
# Wine draws at the dpi of its prefix's registry (LogPixels, which winecfg's Graphics tab sets):
# 96 unless set. A DPI-aware program (Voltaro is one) lays its dialogs out at that dpi; the
# window manager and the other programs of a HiDPI desktop draw at the desktop's.

# wine_dpi: the dpi set in $WINEPREFIX's registry, or nothing when none is set.
wine_dpi() {
    local hex
    hex=$(wine reg query 'HKCU\Control Panel\Desktop' /v LogPixels 2>/dev/null |
        sed -n 's/.*LogPixels[[:space:]]*REG_DWORD[[:space:]]*0x\([0-9a-fA-F]*\).*/\1/p' | head -n 1)
    [ -n "$hex" ] && printf '%d\n' "0x$hex"
    return 0
}

# set_wine_dpi DPI: Wine draws at DPI in $WINEPREFIX, from the next program it starts on.
set_wine_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

# valid_dpi TEXT: TEXT rounded to a whole dpi, when it is a number Wine can draw at (48 to 480).
valid_dpi() {
    local n
    [[ $1 =~ ^[0-9]+(\.[0-9]+)?$ ]] || return 1
    n=$(printf '%.0f' "$1")
    [ "$n" -ge 48 ] && [ "$n" -le 480 ] && printf '%s\n' "$n"
}

# desktop_dpi: the dpi the desktop on $DISPLAY asks X11 programs to draw at: its Xft.dpi resource
# (xrdb), which GNOME, KDE Plasma and Xfce set from their scale and font settings, or else
# GDK_SCALE times 96, which sessions without such settings export; nothing when it says neither.
desktop_dpi() {
    local xft
    if command -v xrdb >/dev/null 2>&1; then
        xft=$(xrdb -query 2>/dev/null | sed -n 's/^Xft\.dpi:[[:space:]]*\([0-9.]*\).*/\1/p' | head -n 1)
        valid_dpi "$xft" && return 0
    fi
    [[ ${GDK_SCALE:-} =~ ^[1-4]$ ]] && printf '%s\n' $((GDK_SCALE * 96))
    return 0
}

# follow_desktop_dpi: makes Wine draw at the desktop's dpi in $WINEPREFIX (run.sh and the menu
# launcher), unless the user chose another: VOLTARO_DPI=N, which wins, or a LogPixels of their own
# in the prefix (winecfg), which stays. The value written last is kept in the prefix's
# .voltaro-dpi, so that a LogPixels that differs from it is known to be the user's. A desktop that
# says no dpi gets 96, Wine's own.
follow_desktop_dpi() {
    local record=$WINEPREFIX/.voltaro-dpi current want why
    current=$(wine_dpi)
    if [ -n "${VOLTARO_DPI:-}" ]; then
        want=$(valid_dpi "$VOLTARO_DPI") || {
            log "VOLTARO_DPI=$VOLTARO_DPI is no dpi from 48 to 480; leaving Wine's dpi as it is"
            return 0
        }
        why="VOLTARO_DPI"
    elif [ -n "$current" ] && [ "$current" != "$(cat "$record" 2>/dev/null)" ]; then
        log "Wine draws at ${current} dpi, as set in its prefix (winecfg); VOLTARO_DPI=N sets another"
        return 0
    else
        want=$(desktop_dpi)
        why="the desktop's"
        [ -n "$want" ] || { want=96; why="the desktop sets none"; }
    fi
    if [ "$want" != "$current" ]; then
        set_wine_dpi "$want" || { log "could not set Wine's dpi"; return 0; }
    fi
    printf '%s\n' "$want" >"$record"
    log "Wine draws at $want dpi ($why)"
}

# wine_focus_model [virtual-desktop]: Wine 10 gives no keyboard to a window that the window manager
# restores from minimised (as a taskbar does): it drops the window manager's offer of the keyboard,
# which comes before Wine has applied the restore (tests/desktop/restore_keys.cpp shows it with a
# plain window), so a "Quirimel" restored from the taskbar would take no keys until clicked. In the
# X11 driver's other focus model (UseTakeFocus=N) the window manager gives the keyboard itself.
# Wine 10 and later get that where a window manager manages Wine's windows; Wine 8, and Wine's
# virtual desktop, where Wine hands out the keyboard itself, keep Wine's default.
wine_focus_model() {
    local major
    major=$(wine --version 2>/dev/null | sed -n 's/^wine-\([0-9]*\).*/\1/p')
    if [ "${major:-0}" -ge 10 ] && [ "${1:-}" != virtual-desktop ]; then
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v UseTakeFocus /d N /f >/dev/null 2>&1
    else
        wine reg delete 'HKCU\Software\Wine\X11 Driver' /v UseTakeFocus /f >/dev/null 2>&1 || true
    fi
}

# keep_wine_desktop: keeps Wine's desktop process (explorer, with its clipboard manager) running
# in $WINEPREFIX until stop_wine, with a probe that waits for nothing. Wine ends that process a
# second after its last program and starts it anew with the next one, so a test's first Wine
# program would start while it goes or comes up (and its clipboard manager empties the clipboard
# as it comes up); kept, every test meets it as a user's session has it.
keep_wine_desktop() {
    local probe
    probe=$(find_built probe.exe) || return 1
    wine "$probe" wait-window "(test run: keeps Wine's desktop)" 86400000 </dev/null >/dev/null 2>&1 &
}

# (Safe to call twice: with no server left, wineserver -k fails, which must not end a caller
# under "set -e", an exit trap included.)
stop_wine() {
    if [ -n "${WINEPREFIX:-}" ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    return 0
}

# wine_fonts: copies Wine's own fonts (Debian's fonts-wine, /usr/share/wine/fonts) into the
# prefix's Fonts folder. Debian's Wine 8 looks for them beside, not inside, that folder, and
# without them dialogs fall back to other fonts and the caption buttons show letters ("r")
# instead of Marlett's glyphs. Call after wine_prefix; programs started afterwards see them.
wine_fonts() {
    local dir=$WINEPREFIX/drive_c/windows/Fonts
    mkdir -p "$dir"
    cp -n /usr/share/wine/fonts/* "$dir/" 2>/dev/null || true
}

