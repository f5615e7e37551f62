#!/usr/bin/env bash
# test.sh - builds both trees and runs every test tier: native (sanitizers, fuzzer, the dictionary
# tools), the Windows and end-to-end tiers under Wine on a private X display, and the desktop tier
# under real window managers. One scenario of each driver tier also runs with a stand-in that
# shows nothing in voltaro.exe's place, and must fail then, by the driver's verdict alone. Ends
# with one line per tier and "N passed, M failed"; fails when anything failed, when a tier ran no
# test, or when a test was run by no tier.
#
# The tiers run in two rounds of two streams side by side, each stream with its X display, window
# manager and Wine prefix of its own: the native tiers beside the Wine ones, then openbox (with the
# long runs) beside metacity, xfwm4 and KWin. A stream's output is shown when its round ends.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

export VOLTARO_TEST_STARTED=${VOLTARO_TEST_STARTED:-$(date +%s)}
ensure_packages "${VOLTARO_TEST_PACKAGES[@]}"
fetch_dictionary_data   # the dictionary tools' tests read them (VOLTARO_DICTIONARY_ROOT)

# A full run writes about 900 MB, most of it the Wine prefix; on a fuller disk tests fail at random.
mkdir -p "$VOLTARO_BUILD"
room=$(df -Pm "$VOLTARO_BUILD" | awk 'NR == 2 { print $4 }')
[ "${room:-0}" -ge 1500 ] || log "warning: only ${room:-?} MB free for $VOLTARO_BUILD; a full run writes about 900 MB"

# Everything the tests need is installed above, so under this command a test that would be skipped
# for want of a tool or data fails instead, naming what is missing.
export CI=${CI:-true}

results=$VOLTARO_BUILD/test-results
rm -rf "$results"
mkdir -p "$results"
steps=$results/steps.tsv
: >"$steps"

# run_ctest ARGS...: CTest in a session of its own, waited for in the background. A Ctrl+C then
# reaches only this script, whose trap ends CTest with every test program it runs: CTest itself
# takes a Ctrl+C as one test's failure and goes on with the next, and bash, seeing its foreground
# command end normally, would go on too.
ctest_pid=
run_ctest() {
    local rc=0
    setsid ctest "$@" &
    ctest_pid=$!
    wait "$ctest_pid" || rc=$?
    ctest_pid=
    return "$rc"
}

# tier NAME TREE CTEST-ARGS...: runs the tests CTEST-ARGS select in the build tree TREE; their
# counts go to the summary under NAME.
tier() {
    local name=$1 tree=$2 report started=$SECONDS
    report=$results/$(tr -c 'a-zA-Z0-9\n' - <<<"$name").xml
    log "$name"
    run_ctest --test-dir "$tree" --output-on-failure --output-junit "$report" "${@:3}" || true
    printf 'ctest\t%s\t%s\t%s\n' "$name" "$report" $((SECONDS - started)) >>"$steps"
}

# check NAME pass|fail TEXT: a step of this script's own, in the summary.
check() {
    printf 'check\t%s\t%s\t%s\n' "$1" "$2" "$3" >>"$steps"
    [ "$2" = pass ] || log "FAILED: $1: $3"
}

# must_fail NAME VERDICT STATUS LOG [FAILURE]: the verdict on a run that must fail (STATUS not 0):
# it must have failed by the driver's own verdict that the program is not there (VERDICT), and
# by nothing else. Each failure the driver reports (a line of LOG matching FAILURE, by default a
# driver's "FAIL " line) must come with that verdict: a fault of the harness, which would fail
# with any program, does not count as the tier failing without the program.
must_fail() {
    local name=$1 verdict=$2 rc=$3 out=$4 failure=${5:-^FAIL } failures verdicts
    failures=$(grep -cE "$failure" "$out" || true)
    verdicts=$(grep -cE "$verdict" "$out" || true)
    if [ "$rc" -eq 0 ]; then
        check "$name" fail "passed where it must fail: the tier cannot fail"
    elif [ "$failures" -eq 0 ] || [ "$verdicts" -ne "$failures" ]; then
        sed 's/^/    /' "$out" >&2
        check "$name" fail "failed, but not only by the verdict \"$verdict\" ($failures failures, $verdicts with it)"
    else
        check "$name" pass "fails as it must: $(grep -m1 -oE "$verdict.{0,60}" "$out")"
    fi
}

# fails_without_program NAME VERDICT FAILURE CTEST-ARGS...: runs the tests CTEST-ARGS select with
# the stand-in as the program under test (VOLTARO_PROGRAM, which the drivers start in
# voltaro.exe's place; the program tests have a registration of their own with it). They must
# fail, each failure (FAILURE) by VERDICT.
fails_without_program() {
    local name=$1 verdict=$2 failure=$3 out=$results/standin-$(tr -c 'a-zA-Z0-9\n' - <<<"$1").log rc=0
    log "$name: a stand-in that shows nothing in voltaro.exe's place (must fail)"
    VOLTARO_PROGRAM=$standin run_ctest --test-dir "$VOLTARO_BUILD/win" --output-on-failure "${@:4}" >"$out" 2>&1 ||
        rc=$?
    must_fail "$name" "$verdict" "$rc" "$out" "$failure"
}

# fails_without_helpers NAME VERDICT CTEST-ARGS...: runs the desktop tests CTEST-ARGS select with
# Voltaro started without its desktop helpers. They must fail, each by VERDICT.
fails_without_helpers() {
    local name=$1 verdict=$2 out=$results/nohelpers.log rc=0
    log "$name: Voltaro without its desktop helpers (must fail)"
    VOLTARO_DESKTOP_HELPERS=none run_ctest --test-dir "$VOLTARO_BUILD/win" --output-on-failure "${@:3}" \
        >"$out" 2>&1 || rc=$?
    must_fail "$name" "$verdict" "$rc" "$out"
}

# What the drivers say when the program is not there: no main dialog (the Windows tier: nor its
# template), no notice.
no_program='the main dialog "Quirimel" did not appear'
gtest_failure=': Failure$'

# ---- Streams: tiers side by side

# start_stream NAME FUNCTION: runs FUNCTION in a subshell in the background, its output to a log
# of its own and its summary rows to a file of its own; wait_streams waits for those started.
# Ended early, a stream ends its CTest and its display.
stream_pids=()
stream_names=()
start_stream() {
    local name=$1
    (
        steps=$results/steps-$name.tsv
        : >"$steps"
        end_stream() {
            if [ -n "$ctest_pid" ]; then
                kill -TERM -- "-$ctest_pid" 2>/dev/null || true
                wait "$ctest_pid" 2>/dev/null || true
            fi
            stop_display
        }
        trap end_stream EXIT
        trap 'exit 143' TERM INT
        # A stream ends only the Wine it started: without this, one that uses none would end, as it
        # finished, the Wine of the prefix made above, which another stream is running its tests in.
        unset WINEPREFIX
        "$2"
    ) >"$results/stream-$name.log" 2>&1 &
    stream_pids+=($!)
    stream_names+=("$name")
}

wait_streams() {
    local i
    for i in "${!stream_pids[@]}"; do
        wait "${stream_pids[$i]}" || check "stream ${stream_names[$i]}" fail "ended with status $?"
    done
    for i in "${!stream_names[@]}"; do
        log "---- ${stream_names[$i]} ----"
        cat "$results/stream-${stream_names[$i]}.log"
        cat "$results/steps-${stream_names[$i]}.tsv" >>"$steps"
    done
    stream_pids=()
    stream_names=()
}

finish() {
    local pid
    for pid in "${stream_pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${stream_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    if [ -n "$ctest_pid" ]; then
        kill -TERM -- "-$ctest_pid" 2>/dev/null || true
        wait "$ctest_pid" 2>/dev/null || true
    fi
    stop_display
}
trap finish EXIT
trap 'log "interrupted"; exit 130' INT
trap 'log "terminated"; exit 143' TERM

# ---- Building

log "format (.clang-format)"
if "$VOLTARO_ROOT/scripts/format.sh" --check; then
    check "format" pass "every C++ file formatted"
else
    check "format" fail "C++ files not formatted (scripts/format.sh formats them)"
fi

log "native build (clang, AddressSanitizer + UndefinedBehaviorSanitizer)"
build_native
log "Windows build (MinGW-w64)"
build_windows
cmake --build "$VOLTARO_BUILD/win" --target standin
standin=$(find_built standin.exe)

# Wine starts a Linux program but returns 0 whatever it exits with, so a Python or shell driver
# registered through the cross-compiling emulator could never fail.
through_wine=$(ctest --test-dir "$VOLTARO_BUILD/win" -N -V |
    sed -n 's/^[0-9]*: Test command: //p' | grep -E '^"?[^ "]*wine(64)?"? ' | grep -vE '^"?[^ "]*wine(64)?"? +"?[^ "]*\.exe"?( |$)' || true)
if [ -n "$through_wine" ]; then
    check "registration" fail "Linux programs run through Wine, which hides their status: $through_wine"
else
    check "registration" pass "only Windows programs run through Wine"
fi
# (The Wayland tier is scripts/wayland.sh's, not this command's; the stand-in's tests are run by
# the checks that the tiers fail without the program.)
for tree in native win; do
    ctest --test-dir "$VOLTARO_BUILD/$tree" -N -LE '^(wayland|standin)$' | sed -n 's/^ *Test *#[0-9]*: //p'
done >"$results/registered.txt"

# The Wine prefix every stream's own is copied from (making one takes a minute); the tests that
# need a new prefix, as a first run makes it, copy it too.
prefix=$VOLTARO_BUILD/win/wineprefix
start_xvfb
wine_prefix "$prefix"
stop_display
export VOLTARO_PREFIX_TEMPLATE=$prefix

# ---- Round 1: the native tiers beside the Wine ones

native_tiers() {
    tier "native: scan and folding, fuzzer" "$VOLTARO_BUILD/native" -L '^(native|fuzz)$'
    tier "native: dictionary tools" "$VOLTARO_BUILD/native" -L '^mkvoc$'
}

wine_tiers() {
    start_xvfb
    tier "clipboard bridge (headless Sway, Xvfb)" "$VOLTARO_BUILD/native" -L '^bridge$'
    wine_prefix "$prefix" virtual-desktop
    keep_wine_desktop
    tier "Windows (Wine)" "$VOLTARO_BUILD/win" -L '^windows$'
    tier "end to end (Wine)" "$VOLTARO_BUILD/win" -L '^e2e$'
    # (The program tests of the start state and a template read back from the file, registered
    # with the stand-in as their program.)
    fails_without_program "Windows tier, stand-in" "^($no_program|no main dialog template in the program)" \
        "$gtest_failure" -L '^standin$'
    fails_without_program "end-to-end tier, stand-in" "^FAIL road: $no_program" '^FAIL ' -R '^e2e_road$'
}

start_stream native native_tiers
start_stream wine wine_tiers
wait_streams

# ---- Round 2: the desktop tier

# desktop_tiers PREFIX WM...: the desktop tier under each window manager in turn, each on a display
# of its own, Wine's windows managed by it as on a user's desktop, in the Wine prefix PREFIX (a copy
# of the first one's); the long runs (soak, another program copying, the menu launcher) under
# openbox, and under KWin (KDE Plasma's window manager on X11) its own tests: the helpers' KWin
# script and 100 copies each seen on a screenshot.
desktop_tiers() {
    local own=$1 wm labels
    [ -f "$own/system.reg" ] || wine_prefix_copy "$prefix" "$own"
    for wm in "${@:2}"; do
        case $wm in
            openbox) labels='^desktop(-once)?$' ;;
            kwin) labels='^desktop(-kwin)?$' ;;
            *) labels='^desktop$' ;;
        esac
        start_xvfb
        if start_wm "$wm"; then
            wine_prefix "$own"
            keep_wine_desktop
            tier "desktop, $wm" "$VOLTARO_BUILD/win" -L "$labels"
            case $wm in
                openbox) fails_without_program "desktop tier, stand-in" "^FAIL above: $no_program" '^FAIL ' \
                    -R '^desktop_above$' ;;
                kwin)
                    fails_without_program "desktop tier under KWin, stand-in" "^FAIL above: $no_program" '^FAIL ' \
                        -R '^desktop_above$'
                    # KWin minimises the notices of the minimised main dialog unless the helpers'
                    # script keeps them shown: without it, the tier must see them not shown.
                    fails_without_helpers "desktop tier under KWin, no KWin script" \
                        '^FAIL above: "Traduci - Casa" is not shown .*WM_STATE Iconic' -R '^desktop_above$'
                    ;;
            esac
        else
            check "desktop, $wm" fail "could not start $wm"
        fi
        stop_display
    done
}

openbox_tiers() { desktop_tiers "$prefix-openbox" openbox; }
other_desktop_tiers() { desktop_tiers "$prefix-desktop" metacity xfwm4 kwin; }

start_stream openbox openbox_tiers
start_stream desktops other_desktop_tiers
wait_streams

python3 "$VOLTARO_ROOT/scripts/test_summary.py" "$steps" "$results/registered.txt"
