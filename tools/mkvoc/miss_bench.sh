#!/usr/bin/env bash
# miss_bench.sh - a lookup that finds nothing, over the whole default dictionary, beside grep.
#
#   tools/mkvoc/miss_bench.sh            (ROUNDS=30 by default)
#
# Builds bench/scan_cli in a Release tree without sanitizers ($VOLTARO_BUILD/release, as
# bench/compare.sh does), generates the default dictionary ($VOLTARO_BUILD/lem.voc) and times,
# side by side in one run (bench/timeside.py: every round runs each command once, in a shuffled
# order), one process per lookup:
#   scan - bench/scan_cli LEM.VOC QUERY: the program's scan, the dictionary opened as it opens it;
#   grep - grep -m1 '^QUERY' LEM.VOC with LC_ALL=C;
# for misses with a common initial (Casamatta, Ornitorinco) and a rare one (Kzar). Prints each
# median and the ratio scan / grep; the goal is at most 1.0.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/../../scripts/lib.sh"

ROUNDS=${ROUNDS:-30}
RELEASE=$VOLTARO_BUILD/release
ensure_packages cmake ninja-build clang "${VOLTARO_DICTIONARY_PACKAGES[@]}"

log "building $RELEASE (Release, no sanitizers)"
CC=clang CXX=clang++ build_scan_cli "$VOLTARO_ROOT" "$RELEASE"
make_dictionary
SCAN=$RELEASE/bench/scan_cli
WORK=$(mktemp -d -t voltaro-miss.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

export LC_ALL=C
log "$VOLTARO_VOC: $(wc -l <"$VOLTARO_VOC") lines, $(stat -c %s "$VOLTARO_VOC") bytes"
printf '| query | scan ms | grep ms | scan / grep |\n|---|---:|---:|---:|\n'
for query in Casamatta Ornitorinco Kzar; do
    if "$SCAN" "$VOLTARO_VOC" "$query" >/dev/null || grep -q "^$query" "$VOLTARO_VOC"; then
        log "the query $query is in the dictionary; pick another"
        exit 1
    fi
    python3 "$VOLTARO_ROOT/bench/timeside.py" --rounds "$ROUNDS" --warmup 3 --json "$WORK/r.json" \
        "scan=$SCAN $VOLTARO_VOC $query" "grep=grep -m1 ^$query $VOLTARO_VOC" >/dev/null
    python3 - "$WORK/r.json" "$query" <<'PY'
import json, sys
median = {r["label"]: r["median_s"] * 1e3 for r in json.load(open(sys.argv[1]))}
print("| %s | %.2f | %.2f | %.2f |" % (sys.argv[2], median["scan"], median["grep"], median["scan"] / median["grep"]))
PY
done
