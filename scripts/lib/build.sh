# build.sh - the two build trees (native and MinGW-w64) and finding what they built.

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

