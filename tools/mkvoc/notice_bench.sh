#!/usr/bin/env bash
# notice_bench.sh - what the default dictionary's size costs a user under Wine: copy-to-notice
# time of words the dictionary lacks (each lookup reads the whole file), with the default made
# without Apertium's vocabulary (mkvoc.py --no-apertium, the default before it) and with the
# default, one after the other in one run, each beside the 7-line fixture dictionary
# (bench/wine_voltaro.py dictionary: voltaro.exe and probe.exe under Wine on a private Xvfb).
#
#   tools/mkvoc/notice_bench.sh [-n COPIES]      (default 20; on a shared machine, alone)
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/../../scripts/lib.sh"

copies=20
[ "${1:-}" = -n ] && copies=$2
ensure_packages "${VOLTARO_RUN_PACKAGES[@]}" xvfb xauth xclip
build_voltaro probe
make_dictionary
WORK=$(mktemp -d -t voltaro-notice.XXXXXX)
cleanup() {
    stop_display
    rm -rf "$WORK"
}
trap cleanup EXIT
python3 "$HERE/mkvoc.py" --no-apertium -o "$WORK/no-apertium.voc" >&2
start_xvfb
wine_prefix "$VOLTARO_BUILD/win/wineprefix" virtual-desktop
for voc in "$WORK/no-apertium.voc" "$VOLTARO_VOC"; do
    echo "== $(basename "$voc"): $(wc -l <"$voc") lines, $(stat -c %s "$voc") bytes (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
    python3 "$VOLTARO_ROOT/bench/wine_voltaro.py" --exe "$VOLTARO_EXE" --probe "$(find_built probe.exe)" \
        dictionary --dictionary "$voc" -n "$copies"
done
