# lib.sh - shared by the README's commands: packages, the X display and the Wine prefix.
# Source it; every function prints what it does to stderr and fails loudly.

VOLTARO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Where the two builds go; several people working in one tree each set their own.
VOLTARO_BUILD=${VOLTARO_BUILD:-$VOLTARO_ROOT/build}

log() { printf '[voltaro] %s\n' "$*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ensure_packages PKG... : installs the Debian packages that are missing, with one apt-get call.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in $(printf '%s\n' "$@" | sort -u); do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing: ${missing[*]}"
    # Another apt (an unattended upgrade, a second run) may hold dpkg's lock for a while: wait.
    as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >&2
}

# Debian packages, one list per job, so that each command installs only what it calls; a list
# holds the tools its job's commands call, and the test command installs every list.
#
# Building voltaro.exe (the MinGW-w64 cross compiler; -posix for GoogleTest's threads).
VOLTARO_BUILD_PACKAGES=(
    cmake ninja-build g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
)
# Generating the default dictionary (tools/mkvoc) from Debian's data: FreeDict, hunspell-it, and
# Apertium's Italian-Catalan and Catalan-English data, read with lttoolbox's lt-proc and lt-print.
VOLTARO_DICTIONARY_PACKAGES=(
    python3 dict-freedict-ita-eng dict-freedict-eng-ita hunspell-it
    apertium-cat-ita apertium-eng-cat lttoolbox lttoolbox-dev
)
# ... and the packages it only reads, fetched by fetch_dictionary_data and unpacked in the build
# tree, not installed (the translations would pull in LibreOffice and Firefox): SCOWL's word lists
# and WordNet for the order of English glosses, the Italian translations of LibreOffice and Firefox
# (with Firefox's British English) for the words of software, and Italian texts for the counts
# that order the readings of ambiguous forms. Each exists in Debian 12 and 13.
VOLTARO_DICTIONARY_DATA=(
    scowl wordnet-base libreoffice-l10n-it firefox-esr-l10n-it firefox-esr-l10n-en-gb
    debian-reference-it developers-reference-it aptitude-doc-it manpages-it fortunes-it
)
# Running Voltaro on the user's desktop (run.sh, the menu launcher): Wine and its fonts,
# x11-utils for xdpyinfo and xprop (is there a display, a window manager?) and xmessage,
# x11-xserver-utils for xrdb (the desktop's dpi), and for Wayland desktops
# (scripts/desktop-helpers.sh) xdotool to minimise the main dialog where the window manager did
# not, and for KDE Plasma gdbus (libglib2.0-bin) to load the KWin script (the clipboard bridge is
# Python's standard library only; python3 is above).
VOLTARO_RUN_PACKAGES=(
    "${VOLTARO_BUILD_PACKAGES[@]}" "${VOLTARO_DICTIONARY_PACKAGES[@]}" wine wine64 fonts-wine x11-utils
    x11-xserver-utils xdotool libglib2.0-bin
)
# The demonstration on a virtual display (run.sh without a desktop, demo.sh): Xvfb, copies with
# xclip, screenshots with ImageMagick's import.
VOLTARO_DEMO_PACKAGES=(
    "${VOLTARO_RUN_PACKAGES[@]}" xvfb xauth xclip imagemagick
)
# The zip for Windows users (package.sh).
VOLTARO_PACKAGE_PACKAGES=(
    "${VOLTARO_BUILD_PACKAGES[@]}" "${VOLTARO_DICTIONARY_PACKAGES[@]}" zip
)
# The Wayland tier (scripts/wayland.sh, not run by test.sh): what the demonstration needs (the
# build, Wine, Xvfb to make the Wine prefix, xclip, ImageMagick), headless GNOME Shell, KWin and
# Sway with Xwayland and D-Bus (xhost lets the tier's programs into Sway's Xwayland, which runs as
# another user under root), gnome-screenshot and grim (Sway's screenshots), python3-gi for
# the D-Bus calls that pass file descriptors (KWin's screenshots, GNOME's virtual keyboard),
# zenity as the Wayland editor, wl-clipboard to copy in it, and the run list's xdotool and
# x11-utils.
VOLTARO_WAYLAND_PACKAGES=(
    "${VOLTARO_DEMO_PACKAGES[@]}" gnome-shell kwin-wayland sway xwayland x11-xserver-utils dbus
    gnome-screenshot grim python3-gi zenity wl-clipboard
)
# Every test tier (test.sh): all of the above, the native build (clang with its sanitizer and
# libFuzzer runtimes, GoogleTest, Google Benchmark), the format check, and the desktop tier's
# window managers and X11 tools (xterm as the user's editor, xdotool and wmctrl to act as the
# user, zenity and gio for the menu launcher's windows and GLib's reading of its entry), the
# held-out texts of the dictionary's hand-check (debian-history, maint-guide-it), KWin on X11
# (kwin-x11) in a D-Bus session of its own (dbus-run-session, package dbus), and headless Sway and
# wl-clipboard for the clipboard bridge's test.
VOLTARO_TEST_PACKAGES=(
    "${VOLTARO_DEMO_PACKAGES[@]}" "${VOLTARO_PACKAGE_PACKAGES[@]}" debian-history maint-guide-it
    make g++ clang libclang-rt-dev clang-format googletest libbenchmark-dev hunspell-en-us
    xdotool wmctrl openbox metacity xfwm4 kwin-x11 dbus dbus-x11 xterm desktop-file-utils zenity
    libglib2.0-bin sway wl-clipboard
)
# The same tiers on a fresh Debian 13 root (debian13.sh): mmdebstrap makes it, git archive copies
# the commit into it.
VOLTARO_DEBIAN13_PACKAGES=(mmdebstrap git)

# start_xvfb : starts Xvfb on a free display and exports DISPLAY; XVFB_PID is set. Xvfb picks
# the display number itself (-displayfd) and says it once it serves it, so two runs starting at
# the same moment cannot end up on one display.
start_xvfb() {
    local fifo n=""
    fifo=$(mktemp -u "${TMPDIR:-/tmp}/voltaro-xvfb.XXXXXX")
    mkfifo "$fifo" || return 1
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    read -r -t 20 n <"$fifo" || true
    rm -f "$fifo"
    if [ -n "$n" ] && kill -0 "$XVFB_PID" 2>/dev/null && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
        export DISPLAY=":$n"
        log "Xvfb on $DISPLAY"
        return 0
    fi
    kill "$XVFB_PID" 2>/dev/null
    log "could not start Xvfb"
    return 1
}

stop_xvfb() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    XVFB_PID=
}

# start_wm NAME: starts a window manager (openbox, metacity, xfwm4 or kwin) on $DISPLAY and waits
# until it has announced itself on the root window; WM_PID is set. xfwm4 wants a D-Bus session,
# which a bare Xvfb lacks, so it gets one of its own. So does KWin (KDE Plasma's window manager on
# X11, without compositing as on a plain X server), and the programs of the display must reach
# that bus (Voltaro's desktop helpers load a KWin script over it): DBUS_SESSION_BUS_ADDRESS is set
# to it until stop_wm. KWin keeps its settings in a folder of its own, left with its defaults,
# never the user's. The manager runs in a process group of its own, so that stop_wm ends it
# together with its helpers.
WM_DIR=
start_wm() {
    local cmd attempt i
    case "$1" in
        openbox | metacity | xfwm4 | kwin) ;;
        *) log "unknown window manager $1"; return 1 ;;
    esac
    # Now and then a window manager (or xfwm4's D-Bus session) fails to come up on a fresh
    # display; a second try succeeds.
    for attempt in 1 2 3; do
        case "$1" in
            openbox) cmd=(openbox --sm-disable) ;;
            metacity) cmd=(metacity --sm-disable) ;;
            xfwm4) cmd=(dbus-run-session -- xfwm4 --sm-client-disable --compositor=off) ;;
            kwin)
                WM_DIR=$(mktemp -d "${TMPDIR:-/tmp}/voltaro-kwin.XXXXXX") || return 1
                cmd=(env KWIN_COMPOSE=N XDG_CONFIG_HOME="$WM_DIR/config" XDG_CACHE_HOME="$WM_DIR/cache"
                    XDG_DATA_HOME="$WM_DIR/data" dbus-run-session -- sh -c
                    'printf "%s\n" "$DBUS_SESSION_BUS_ADDRESS" >"$0.tmp" && mv "$0.tmp" "$0" && exec kwin_x11'
                    "$WM_DIR/bus")
                ;;
        esac
        setsid "${cmd[@]}" >/dev/null 2>&1 &
        WM_PID=$!
        for i in $(seq 1 300); do
            if wm_running && { [ "$1" != kwin ] || kwin_bus; }; then
                log "$1 running on $DISPLAY"
                return 0
            fi
            kill -0 "$WM_PID" 2>/dev/null || break
            sleep 0.1
        done
        stop_wm
    done
    log "could not start $1"
    return 1
}

# wm_running: a window manager has announced itself on $DISPLAY and its check window exists.
wm_running() {
    local id
    id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
    [ -n "$id" ] && xprop -id "$id" _NET_WM_NAME >/dev/null 2>&1
}

# kwin_bus: KWin's own D-Bus session is up and KWin's scripting answers on it (Voltaro's helpers
# load their script there); DBUS_SESSION_BUS_ADDRESS is set to it (the address it replaces is kept
# for stop_wm).
kwin_bus() {
    local address
    address=$(cat "$WM_DIR/bus" 2>/dev/null) && [ -n "$address" ] || return 1
    DBUS_SESSION_BUS_ADDRESS=$address gdbus call --session --timeout 5 --dest org.kde.KWin --object-path /Scripting \
        --method org.kde.kwin.Scripting.isScriptLoaded voltaro-none >/dev/null 2>&1 || return 1
    if [ -z "${VOLTARO_OUTER_BUS+set}" ]; then
        VOLTARO_OUTER_BUS=${DBUS_SESSION_BUS_ADDRESS-}
    fi
    export DBUS_SESSION_BUS_ADDRESS=$address
}

# (Under "set -e" a manager that ends on SIGTERM with a failure status must not end the caller.)
stop_wm() {
    if [ -n "${WM_PID:-}" ]; then
        kill -- "-$WM_PID" 2>/dev/null || true
        wait "$WM_PID" 2>/dev/null || true
    fi
    WM_PID=
    if [ -n "${WM_DIR:-}" ]; then
        rm -rf "$WM_DIR"
        WM_DIR=
    fi
    if [ -n "${VOLTARO_OUTER_BUS+set}" ]; then
        if [ -n "$VOLTARO_OUTER_BUS" ]; then
            export DBUS_SESSION_BUS_ADDRESS=$VOLTARO_OUTER_BUS
        else
            unset DBUS_SESSION_BUS_ADDRESS
        fi
        unset VOLTARO_OUTER_BUS
    fi
}

# stop_display: ends what a script started for its display, whichever of it runs: Wine, the window
# manager, Xvfb. Safe to call again, as an exit trap after a script has stopped them itself.
stop_display() {
    stop_wine
    stop_wm
    stop_xvfb
}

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

# (Safe to call twice: with no server left, wineserver -k fails, which must not end a caller
# under "set -e", an exit trap included.)
stop_wine() {
    if [ -n "${WINEPREFIX:-}" ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    return 0
}

# configure DIR [cmake args...]: configures the build tree DIR (Ninja).
configure() {
    cmake -S "$VOLTARO_ROOT" -B "$1" -G Ninja "${@:2}" >/dev/null
}

# configure_windows: configures the Windows tree, $VOLTARO_BUILD/win (MinGW-w64, Release).
configure_windows() {
    configure "$VOLTARO_BUILD/win" \
        -DCMAKE_TOOLCHAIN_FILE="$VOLTARO_ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
}

build_windows() {
    configure_windows || return 1
    cmake --build "$VOLTARO_BUILD/win"
}

build_native() {
    CC=clang CXX=clang++ configure "$VOLTARO_BUILD/native" -DCMAKE_BUILD_TYPE=Debug || return 1
    cmake --build "$VOLTARO_BUILD/native"
}

# build_voltaro [TARGET...]: configures the Windows tree as build_windows does but builds only the
# program (and the TARGETs named, e.g. the end-to-end probe), not the test tiers; sets
# VOLTARO_EXE to the path of voltaro.exe.
build_voltaro() {
    local t targets=(--target voltaro)
    for t in "$@"; do targets+=(--target "$t"); done
    configure_windows || return 1
    cmake --build "$VOLTARO_BUILD/win" "${targets[@]}" >&2
    VOLTARO_EXE=$(find_built voltaro.exe) || return 1
}

# build_scan_cli SOURCE TREE: builds bench/scan_cli of the sources in SOURCE, in TREE, as Release
# and without sanitizers (a sanitized scan's timings mean nothing), with the compilers CC and
# CXX name (clang by default). The program is TREE/bench/scan_cli.
build_scan_cli() {
    CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVOLTARO_SANITIZE=OFF >/dev/null
    cmake --build "$2" --target scan_cli >/dev/null
}

# export_revision REV DIR: the files of git revision REV in DIR, a plain copy (no worktree that
# a killed run would leave registered in the repository).
export_revision() {
    local commit
    commit=$(git -C "$VOLTARO_ROOT" rev-parse --verify "$1^{commit}") || return 1
    rm -rf "$2"
    mkdir -p "$2"
    git -C "$VOLTARO_ROOT" archive "$commit" | tar -x -C "$2"
}

# find_built NAME: prints the path of the executable NAME built in the Windows tree.
find_built() {
    local path
    path=$(find "$VOLTARO_BUILD/win" -name "$1" -type f -not -path '*/CMakeFiles/*' -print -quit)
    if [ -z "$path" ]; then
        log "$1 was not built"
        return 1
    fi
    printf '%s\n' "$path"
}

# fetch_dictionary_data: fetches the packages of VOLTARO_DICTIONARY_DATA as apt's candidates (apt
# checks them against the archive's signed indexes) into $VOLTARO_BUILD/dictionary-data/debs and
# unpacks them into $VOLTARO_BUILD/dictionary-data/root, again whenever a candidate changes; exports
# VOLTARO_DICTIONARY_ROOT, where the dictionary generator reads them.
fetch_dictionary_data() {
    local dir=$VOLTARO_BUILD/dictionary-data uris names name missing=() pkg
    mkdir -p "$dir/debs" "$dir/probe"
    # (in an empty folder: apt leaves out of the list the files that the current folder holds)
    uris=$(cd "$dir/probe" && apt-get download --print-uris "${VOLTARO_DICTIONARY_DATA[@]}" 2>/dev/null) || {
        # apt knows none of them yet (no "apt-get update" since the machine was made)
        as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
        uris=$(cd "$dir/probe" && apt-get download --print-uris "${VOLTARO_DICTIONARY_DATA[@]}") || {
            log "apt cannot fetch the dictionary's data packages (${VOLTARO_DICTIONARY_DATA[*]})"
            return 1
        }
    }
    names=$(awk '{print $2}' <<<"$uris" | sort)
    for pkg in "${VOLTARO_DICTIONARY_DATA[@]}"; do
        name=$(grep -m1 "^${pkg}_" <<<"$names") || { log "apt knows no package $pkg"; return 1; }
        [ -f "$dir/debs/$name" ] || missing+=("$pkg")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        log "fetching the dictionary's data: ${missing[*]}"
        (cd "$dir/debs" && apt-get download -q "${missing[@]}" 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2) ||
            true
        for pkg in "${missing[@]}"; do
            name=$(grep -m1 "^${pkg}_" <<<"$names")
            [ -f "$dir/debs/$name" ] || { log "could not fetch $pkg ($name)"; return 1; }
        done
    fi
    if [ "$(cat "$dir/root.packages" 2>/dev/null)" != "$names" ] || [ ! -d "$dir/root" ]; then
        log "unpacking the dictionary's data into $dir/root"
        rm -rf "$dir/root" "$dir/root.packages"
        mkdir -p "$dir/root"
        while IFS= read -r name; do
            dpkg-deb -x "$dir/debs/$name" "$dir/root" || { log "cannot unpack $name"; return 1; }
        done <<<"$names"
        printf '%s\n' "$names" >"$dir/root.packages"
        # earlier versions of the packages
        (cd "$dir/debs" && for name in *.deb; do grep -qxF "$name" <<<"$names" || rm -f "$name"; done)
    fi
    export VOLTARO_DICTIONARY_ROOT=$dir/root
}

# make_dictionary: generates the default dictionary (tools/mkvoc) into $VOLTARO_BUILD/lem.voc when
# it is missing or when any of its inputs changed since: the generator, its supplement, and the
# files of the Debian packages it is made from (fetch_dictionary_data fetches those it only reads).
# A digest of the inputs is kept beside it, in lem.voc.inputs. Sets VOLTARO_VOC. (GPL data: it lives
# in the build tree and is never committed.)
make_dictionary() {
    VOLTARO_VOC=$VOLTARO_BUILD/lem.voc
    local mkvoc=$VOLTARO_ROOT/tools/mkvoc/mkvoc.py digest
    fetch_dictionary_data || return 1
    # A missing input makes no digest: the generator then says what to install.
    digest=$(set -o pipefail; python3 "$mkvoc" --print-inputs | xargs -d '\n' sha256sum 2>/dev/null | sha256sum) ||
        digest=
    digest=${digest%% *}
    if [ -f "$VOLTARO_VOC" ] && [ -n "$digest" ] && [ "$(cat "$VOLTARO_VOC.inputs" 2>/dev/null)" = "$digest" ]; then
        return 0
    fi
    log "generating the default dictionary $VOLTARO_VOC"
    mkdir -p "$VOLTARO_BUILD"
    rm -f "$VOLTARO_VOC.inputs"
    python3 "$mkvoc" -o "$VOLTARO_VOC" >&2 || return 1
    printf '%s\n' "$digest" >"$VOLTARO_VOC.inputs"
}

# install_dictionary DIR: puts the default dictionary into DIR/lem.voc. A copy already there is
# replaced when it is an unedited default: the one this function last copied (its digest is kept
# in DIR/.lem.voc.sha256) or one that an earlier version copied before that record was kept
# (tools/mkvoc/earlier-defaults.sha256, or the list VOLTARO_EARLIER_DEFAULTS names). Any other
# file there was edited, or is the user's own, and stays.
install_dictionary() {
    local voc=$1/lem.voc record=$1/.lem.voc.sha256 new old
    local earlier=${VOLTARO_EARLIER_DEFAULTS:-$VOLTARO_ROOT/tools/mkvoc/earlier-defaults.sha256}
    new=$(sha256sum <"$VOLTARO_VOC") && new=${new%% *} || return 1
    mkdir -p "$1"
    if [ ! -e "$voc" ]; then
        log "copying the default dictionary to $voc"
    else
        old=$(sha256sum <"$voc") && old=${old%% *} || return 1
        if [ "$old" = "$new" ]; then
            printf '%s\n' "$new" >"$record"
            log "using $voc (the current default dictionary)"
            return 0
        fi
        if [ "$old" != "$(cat "$record" 2>/dev/null)" ] &&
            ! grep -qx "$old" "$earlier"; then
            log "using $voc as it is: it was edited since it was copied (or is your own), so the new"
            log "default dictionary does not replace it; delete it to get the new default"
            return 0
        fi
        log "replacing the unedited earlier default dictionary $voc with the new one"
    fi
    cp "$VOLTARO_VOC" "$voc.tmp" && mv "$voc.tmp" "$voc" || return 1
    printf '%s\n' "$new" >"$record"
}

# check_dictionary FILE: runs the dictionary checker (tools/mkvoc/checkvoc.py) on FILE and says what
# it found; entries that can never be shown are reported, not refused.
check_dictionary() {
    local out status=0
    out=$(python3 "$VOLTARO_ROOT/tools/mkvoc/checkvoc.py" "$1") || status=$?
    while IFS= read -r line; do log "$line"; done <<<"$out"
    if [ "$status" -eq 1 ]; then
        log "Voltaro can never show some entries of $1 (errors above); to list every finding:"
        log "  python3 $VOLTARO_ROOT/tools/mkvoc/checkvoc.py --all $1"
    elif [ "$status" -ne 0 ]; then
        log "could not check $1"
    fi
    return 0
}

# The Wine prefix in which scripts/run.sh, demo.sh and screenshots.sh start Voltaro; the tests
# keep theirs apart, so a test run never ends the user's Voltaro.
VOLTARO_RUN_PREFIX=$VOLTARO_BUILD/wine-run

# lock_run_prefix: claims the run prefix for this script and what it starts (descriptor 9);
# fails, saying why, while another run holds it. wine_prefix restarts the prefix's wineserver,
# which would end a Voltaro already running there.
lock_run_prefix() {
    mkdir -p "$VOLTARO_BUILD"
    exec 9>"$VOLTARO_BUILD/wine-run.lock"
    if ! flock -n 9; then
        log "Voltaro is already running from scripts/run.sh, its menu launcher, demo.sh or screenshots.sh; close it first"
        log "(if none is running, end its Wine with: WINEPREFIX=$VOLTARO_RUN_PREFIX wineserver -k)"
        return 1
    fi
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

# probe ARGS...: asks the end-to-end probe ($PROBE, a Win32 console program) one question.
probe() { wine "$PROBE" "$@" 2>/dev/null; }

# value KEY DESCRIPTION: one key=value line of the probe's description of a window.
value() { sed -n "s/^$1=//p" <<<"$2" | head -n 1; }

# ---- Voltaro on the user's desktop: scripts/run.sh and the menu launcher (scripts/launch.sh) ----

# working_folder START_DIR: sets VOLTARO_WORKDIR to the folder Voltaro runs in (it opens lem.voc in
# its current directory): START_DIR, the folder the command was started from, when it holds a
# lem.voc (the user's own dictionary; VOLTARO_OWN_DICTIONARY=yes); otherwise the build tree's run/
# folder, where run.sh installs the default dictionary (VOLTARO_OWN_DICTIONARY=no).
working_folder() {
    if [ -f "$1/lem.voc" ]; then
        VOLTARO_WORKDIR=$1
        VOLTARO_OWN_DICTIONARY=yes
    else
        VOLTARO_WORKDIR=$VOLTARO_BUILD/run
        VOLTARO_OWN_DICTIONARY=no
    fi
}

# run_on_desktop WORKDIR: runs voltaro.exe ($VOLTARO_EXE) under Wine on $DISPLAY, in the run prefix
# and in WORKDIR, until it ends, and sets VOLTARO_STATUS to its exit status (a status, not a
# failure, so that a caller under "set -e" still stops when preparing the prefix fails). The
# caller holds the prefix's lock (lock_run_prefix) and ends Wine when it exits (stop_wine).
run_on_desktop() {
    local workdir=$1
    # With a window manager Wine's windows are ordinary desktop windows, which is what the user
    # wants: notices pop up over the editor. On a bare X server, Wine's own virtual desktop avoids
    # a wait of about two seconds inside Wine each time a notice closes.
    local desktop=${VOLTARO_VIRTUAL_DESKTOP:-}
    if [ -z "$desktop" ]; then
        if wm_running; then
            desktop=no
        else
            desktop=yes
            log "no window manager found: Voltaro runs inside Wine's virtual desktop"
        fi
    fi
    if [ "$desktop" = yes ]; then
        wine_prefix "$VOLTARO_RUN_PREFIX" virtual-desktop
        follow_desktop_dpi
        log "starting Voltaro in $workdir"
        log "it starts minimised, as a small \"Quirimel\" bar at the bottom left of Wine's desktop window."
    else
        wine_prefix "$VOLTARO_RUN_PREFIX"
        follow_desktop_dpi
        log "starting Voltaro in $workdir"
        log "it starts minimised: \"Quirimel\" in the taskbar."
    fi
    log "Copy a word in any program (Ctrl+C) and its entry pops up. Close the Quirimel window"
    log "(or press Ctrl+C here) to end Voltaro."
    VOLTARO_STATUS=0
    start_desktop_helpers
    (cd "$workdir" && exec wine "$VOLTARO_EXE") || VOLTARO_STATUS=$?
    stop_desktop_helpers
}

# start_desktop_helpers: on a desktop that needs them (a Wayland session), starts the helpers of
# scripts/desktop-helpers.sh and waits until they are ready; they end with stop_desktop_helpers or,
# at the latest, half a second after this shell ends, however it ends. They do not get the run
# lock (descriptor 9): one of them left running by a killed run would keep Voltaro from starting.
DESKTOP_HELPERS_PID=
start_desktop_helpers() {
    local line= fd
    "$VOLTARO_ROOT/scripts/desktop-helpers.sh" needed || return 0
    exec {fd}< <(exec "$VOLTARO_ROOT/scripts/desktop-helpers.sh" serve $$ 9>&-)
    DESKTOP_HELPERS_PID=$!
    read -r -t 20 line <&"$fd" || true
    exec {fd}<&-
    [ "$line" = ready ] || log "the desktop helpers did not start"
}

stop_desktop_helpers() {
    if [ -n "${DESKTOP_HELPERS_PID:-}" ]; then
        kill "$DESKTOP_HELPERS_PID" 2>/dev/null || true
        wait "$DESKTOP_HELPERS_PID" 2>/dev/null || true
    fi
    DESKTOP_HELPERS_PID=
}

# ---- Voltaro on a virtual display: scripts/demo.sh and scripts/screenshots.sh ----

# Numbers these scripts send to Voltaro's windows through the probe: system commands (winuser.h),
# the About item's command and the controls' identifiers (ui/res/resource.h; IDOK is the OK button
# of every dialog and message box).
SC_RESTORE=0xF120
SC_CLOSE=0xF060
IDM_ABOUTBOX=0x10
IDOK=1
IDC_HOWTO=1002

VOLTARO_PID=
VOLTARO_XCLIP_PIDS=()

# copy_text TEXT: puts TEXT on the X11 clipboard, as Ctrl+C in a Linux program does. xclip stays in
# the background serving it until the next copy takes the clipboard over, or end_shown ends it.
copy_text() {
    printf '%s' "$1" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
    VOLTARO_XCLIP_PIDS+=($!)
}

# start_shown WORKDIR [LOG]: starts voltaro.exe ($VOLTARO_EXE) under Wine in WORKDIR in the
# background, its output to LOG (default: none), and waits for its main dialog; sets VOLTARO_PID
# and MAIN_HWND. Returns once the first poll tick, which only records the clipboard, has surely
# run (a tick comes every 200 ms), so that a copy from then on is looked up.
start_shown() {
    (cd "$1" && exec wine "$VOLTARO_EXE" >"${2:-/dev/null}" 2>&1) &
    VOLTARO_PID=$!
    MAIN_HWND=$(probe wait-window Quirimel 30000) || { log "Voltaro's window did not appear"; return 1; }
    sleep 1
}

# close_shown: closes Voltaro as its close box does and waits up to 5 s for its process to end;
# fails when it has not (end_shown then ends it).
close_shown() {
    local i
    probe syscommand "$MAIN_HWND" "$SC_CLOSE" >/dev/null
    for i in $(seq 1 50); do
        if ! kill -0 "$VOLTARO_PID" 2>/dev/null; then
            VOLTARO_PID=
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# end_shown: the EXIT trap of these scripts: ends whatever is left of xclip, Voltaro, Wine, the
# window manager and Xvfb.
end_shown() {
    local pid
    for pid in "${VOLTARO_XCLIP_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    VOLTARO_XCLIP_PIDS=()
    if [ -n "$VOLTARO_PID" ]; then
        kill "$VOLTARO_PID" 2>/dev/null || true
        VOLTARO_PID=
    fi
    stop_display
}

# wine_desktop_geometry: WIDTHxHEIGHT+X+Y of Wine's virtual desktop window on the X screen, the
# window that holds all of Voltaro's windows (empty when there is none).
wine_desktop_geometry() {
    xwininfo -root -tree | sed -n 's/.*"Default - Wine desktop".* \([0-9]*x[0-9]*+[0-9]*+[0-9]*\) .*/\1/p' | head -n 1
}
