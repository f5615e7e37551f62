#!/bin/bash
# compare.sh - whole-process timings of a dictionary lookup beside grep and cat.
#
#   bench/compare.sh [SIZE_MB ...]        (default: 1 10 50 160 500)
#
# Builds a Release tree without sanitizers ($VOLTARO_BUILD/release), writes dictionaries of the
# given sizes with CR LF line ends into a temporary folder (one at a time, deleted after use),
# and times, side by side in one run (bench/timeside.py: every round runs each command once, in a
# shuffled order):
#   scan  - bench/scan_cli: the dictionary opened as the lookup opens it, and FindEntry;
#   lines - bench/scan_cli --reference: the plain line-by-line reading, for scale;
#   grep  - grep -m1 '^Query' (LC_ALL=C, its fastest);
#   cat   - cat of the file to /dev/null: the bare read.
# for a miss (a query with a common initial), a miss with a rare initial (grep's best case), a hit
# in the last line and a hit in the third line. The page cache is warm (warm-up rounds first).
#
# Results go to $VOLTARO_BUILD/bench: results.tsv, a Markdown table (table.md) and a plot
# (throughput.png). ROUNDS (default 15) sets the number of rounds.
#
# BASE=REV (a git revision, e.g. main) adds, in the same rounds,
#   base  - bench/scan_cli built the same way from REV's tree ($VOLTARO_BUILD/base),
# and a second table (base.md) of scan against base, wall and CPU time: how a change to the scan
# moves its speed, measured side by side rather than against figures of another day.
# COMPILER=gcc builds both with gcc and g++ instead of clang ($VOLTARO_BUILD/release-gcc,
# base-gcc, results in bench-gcc): the Windows program is built by MinGW's g++, whose code for the scan
# can differ from clang's.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/../scripts/lib.sh"

SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(1 10 50 160 500)
ROUNDS=${ROUNDS:-15}
case ${COMPILER:-clang} in
clang) CC_BENCH=clang CXX_BENCH=clang++ TREE_SUFFIX= ;;
gcc) CC_BENCH=gcc CXX_BENCH=g++ TREE_SUFFIX=-gcc ;;
*)
    log "COMPILER is clang or gcc"
    exit 2
    ;;
esac
RELEASE=$VOLTARO_BUILD/release$TREE_SUFFIX
OUT=$VOLTARO_BUILD/bench$TREE_SUFFIX

ensure_packages cmake ninja-build clang g++ python3 gnuplot-nox dict-freedict-ita-eng

log "building $RELEASE (Release, no sanitizers)"
CC=$CC_BENCH CXX=$CXX_BENCH build_scan_cli "$VOLTARO_ROOT" "$RELEASE"
SCAN=$RELEASE/bench/scan_cli

BASE_COMMAND=()
if [ -n "${BASE:-}" ]; then
    base_tree=$VOLTARO_BUILD/base$TREE_SUFFIX
    log "building scan_cli of $BASE in $base_tree (Release, no sanitizers)"
    export_revision "$BASE" "$base_tree/src"
    CC=$CC_BENCH CXX=$CXX_BENCH build_scan_cli "$base_tree/src" "$base_tree/release"
    BASE_SCAN=$base_tree/release/bench/scan_cli
fi

WORK=$(mktemp -d -t voltaro-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"

# The entries: the real dictionary built by tools/mkvoc, repeated; the queries below must not
# occur in it except where placed.
python3 "$VOLTARO_ROOT/tools/mkvoc/mkvoc.py" -o "$WORK/base.voc" >&2
MISS=Casamatta
MISS_RARE=Kzar
for word in "$MISS" "$MISS_RARE" Voltaro; do
    if grep -q "^$word" "$WORK/base.voc"; then
        log "the query $word occurs in the dictionary; pick another"
        exit 1
    fi
done
START=$(sed -n 3p "$WORK/base.voc" | cut -d' ' -f1) # the third entry's headword

export LC_ALL=C
printf 'size_mb\tbytes\tcase\tquery\ttool\tmedian_ms\tq1_ms\tq3_ms\tcpu_ms\n' >"$OUT/results.tsv"
for mb in "${SIZES[@]}"; do
    dict=$WORK/dict-$mb.voc
    log "dictionary of $mb MB"
    python3 "$HERE/make_dictionary.py" "$WORK/base.voc" "$mb" "$dict"
    bytes=$(stat -c %s "$dict")
    for case in miss miss-rare hit-end hit-start; do
        case $case in
        miss) query=$MISS ;;
        miss-rare) query=$MISS_RARE ;;
        hit-end) query=Voltaro ;;
        hit-start) query=$START ;;
        esac
        rounds=$ROUNDS
        [ -z "${BASE:-}" ] || BASE_COMMAND=("base=$BASE_SCAN $dict $query")
        [ "$mb" -ge 160 ] && [ "$case" != hit-start ] && rounds=$(((ROUNDS + 1) / 2))
        log "  $case ($query), $rounds rounds"
        python3 "$HERE/timeside.py" --rounds "$rounds" --warmup 2 --json "$WORK/r.json" \
            "scan=$SCAN $dict $query" "lines=$SCAN --reference $dict $query" \
            "grep=grep -m1 ^$query $dict" "cat=cat $dict" "${BASE_COMMAND[@]}" >&2
        python3 - "$WORK/r.json" "$mb" "$bytes" "$case" "$query" >>"$OUT/results.tsv" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))
for r in results:
    print('\t'.join(sys.argv[2:6] + [r['label']] + ['%.2f' % (r[k] * 1e3) for k in ('median_s', 'q1_s', 'q3_s')]
                    + ['%.2f' % ((r['user_s'] + r['system_s']) * 1e3)]))
EOF
    done
    rm -f "$dict"
done

# The tables: medians, throughput and the ratios that matter; and, with BASE, the scan against
# the base's wall and CPU medians in the same rounds.
python3 - "$OUT/results.tsv" "$OUT/table.md" "$OUT/base.md" "${BASE:-}" <<'EOF'
import csv, math, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter='\t'))
cell = {(r['size_mb'], r['case'], r['tool']): r for r in rows}
cases = []
for r in rows:
    if (r['size_mb'], r['case']) not in [(c['size_mb'], c['case']) for c in cases]:
        cases.append(r)

def get(case, tool, column='median_ms'):
    return float(cell[(case['size_mb'], case['case'], tool)][column])

with open(sys.argv[2], 'w') as out:
    print('| size | case | scan ms | grep ms | cat ms | line-by-line ms | scan MB/s | scan / grep | scan / cat |', file=out)
    print('|---:|---|---:|---:|---:|---:|---:|---:|---:|', file=out)
    for c in cases:
        mbps = float(c['bytes']) / 1e6 / (get(c, 'scan') / 1e3)
        print('| %s MB | %s | %.1f | %.1f | %.1f | %.1f | %.0f | %.2f | %.2f |' % (
            c['size_mb'], c['case'], get(c, 'scan'), get(c, 'grep'), get(c, 'cat'), get(c, 'lines'), mbps,
            get(c, 'scan') / get(c, 'grep'), get(c, 'scan') / get(c, 'cat')), file=out)
if sys.argv[4]:
    walls, cpus = [], []
    with open(sys.argv[3], 'w') as out:
        print('| size | case | base (%s) ms | scan ms | scan / base | base CPU ms | scan CPU ms | CPU scan / base |'
              % sys.argv[4], file=out)
        print('|---:|---|---:|---:|---:|---:|---:|---:|', file=out)
        for c in cases:
            walls.append(get(c, 'scan') / get(c, 'base'))
            cpus.append(get(c, 'scan', 'cpu_ms') / get(c, 'base', 'cpu_ms'))
            print('| %s MB | %s | %.1f | %.1f | %.3f | %.1f | %.1f | %.3f |' % (
                c['size_mb'], c['case'], get(c, 'base'), get(c, 'scan'), walls[-1], get(c, 'base', 'cpu_ms'),
                get(c, 'scan', 'cpu_ms'), cpus[-1]), file=out)
        geomean = lambda xs: math.exp(sum(math.log(x) for x in xs) / len(xs))
        print('| all | geometric mean | | | %.3f | | | %.3f |' % (geomean(walls), geomean(cpus)), file=out)
EOF
cat "$OUT/table.md"
[ -z "${BASE:-}" ] || cat "$OUT/base.md"

# The plot: throughput of a miss against the dictionary's size, per tool.
python3 - "$OUT/results.tsv" "$WORK/plot.dat" <<'EOF'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter='\t'))
series = [('miss', 'scan'), ('miss', 'grep'), ('miss', 'cat'), ('miss', 'lines'), ('miss-rare', 'scan'),
          ('miss-rare', 'grep')]
sizes = sorted({int(r['size_mb']) for r in rows})
with open(sys.argv[2], 'w') as out:
    for mb in sizes:
        line = [str(mb)]
        for case, tool in series:
            r = next(r for r in rows if int(r['size_mb']) == mb and r['case'] == case and r['tool'] == tool)
            line.append('%.1f' % (float(r['bytes']) / 1e6 / (float(r['median_ms']) / 1e3)))
        out.write(' '.join(line) + '\n')
EOF
gnuplot <<EOF
set terminal pngcairo size 900,560 font "sans,11" noenhanced
set output "$OUT/throughput.png"
set title "Dictionary lookup that finds nothing: whole process, warm page cache"
set xlabel "dictionary size (MB)"
set ylabel "throughput (MB/s)"
set logscale x
set key top left
set grid
plot "$WORK/plot.dat" using 1:2 with linespoints lw 2 lc rgb "#1f77b4" title "scan_cli (FindEntry), $MISS", \
     "" using 1:6 with linespoints lw 2 dt 2 lc rgb "#1f77b4" title "scan_cli (FindEntry), $MISS_RARE", \
     "" using 1:3 with linespoints lw 2 lc rgb "#2ca02c" title "grep -m1 '^$MISS'", \
     "" using 1:7 with linespoints lw 2 dt 2 lc rgb "#2ca02c" title "grep -m1 '^$MISS_RARE'", \
     "" using 1:4 with linespoints lw 2 lc rgb "#7f7f7f" title "cat (bare read)", \
     "" using 1:5 with linespoints lw 2 lc rgb "#d62728" title "line by line (reference reader), $MISS"
EOF
log "results in $OUT (results.tsv, table.md, throughput.png)"
