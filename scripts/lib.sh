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
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
}

# What building and testing need; running needs a subset but gets the same, to keep one list.
VOLTARO_PACKAGES=(
    cmake ninja-build make g++ clang libclang-rt-14-dev googletest libbenchmark-dev
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine64 fonts-wine xvfb xauth x11-utils xclip xdotool imagemagick
    python3 dict-freedict-ita-eng zip
)

# start_xvfb : starts Xvfb on a free display and exports DISPLAY; XVFB_PID is set.
start_xvfb() {
    local n
    for n in $(seq 90 199); do
        if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
            Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
            XVFB_PID=$!
            local i
            for i in $(seq 1 100); do
                if [ -e "/tmp/.X11-unix/X$n" ] && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
                    export DISPLAY=":$n"
                    log "Xvfb on $DISPLAY"
                    return 0
                fi
                kill -0 "$XVFB_PID" 2>/dev/null || break
                sleep 0.1
            done
            kill "$XVFB_PID" 2>/dev/null
        fi
    done
    log "could not start Xvfb"
    return 1
}

stop_xvfb() {
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=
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
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        log "creating Wine prefix (first run only, takes a minute)"
        mkdir -p "$WINEPREFIX"
        wine wineboot -i >/dev/null 2>&1
        wineserver -w
    fi
    if [ "${2:-}" = virtual-desktop ]; then
        wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
    else
        wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1
    fi
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    wineserver -p
    # Start Wine's background processes (services, the desktop) now, detached from any output
    # pipe: started from inside a test they would inherit its pipe and keep CTest waiting.
    wine cmd /c exit </dev/null >/dev/null 2>&1
    log "Wine prefix ready"
}

stop_wine() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
    [ -n "${WINEPREFIX:-}" ] && wineserver -w 2>/dev/null
    return 0
}

# configure_and_build DIR [cmake args...]
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$VOLTARO_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir"
}

build_windows() {
    configure_and_build "$VOLTARO_BUILD/win" \
        -DCMAKE_TOOLCHAIN_FILE="$VOLTARO_ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
}

build_native() {
    CC=clang CXX=clang++ configure_and_build "$VOLTARO_BUILD/native" -DCMAKE_BUILD_TYPE=Debug
}
