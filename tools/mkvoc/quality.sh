#!/usr/bin/env bash
# quality.sh - the quality report: how the dictionary answers the words of real Italian text,
# copied one by one (tools/mkvoc/quality.py), on two corpora from two Debian packages:
#   fortunes  - fortunes-it: Italian fortune cookies (jokes, quotes, dialogue), everyday prose
#               written mostly in plain ASCII ("perche'", "e'"); the generator was tuned on it;
#   reference - debian-reference-it: the Debian Reference translated to Italian, technical
#               documentation; held out for the first defaults, but its figures and misses
#               have been read since, so it no longer counts as held out;
# and on two texts chosen before the vocabulary from Apertium was built, and never tuned on:
#   history   - debian-history: the Italian "Breve storia del progetto Debian" with the Debian
#               manifesto and the release dedications, narrative prose (the .it pages and texts);
#   guide     - maint-guide-it: the Debian New Maintainers' Guide in Italian, a manual.
#
#   tools/mkvoc/quality.sh [LEM.VOC ...]
#
# Without arguments it reports the default dictionary ($VOLTARO_BUILD/lem.voc, generated when
# needed) and, for comparison, the bare conversion of FreeDict that the first release's default was
# (mkvoc.py --plain) and the default without Apertium's vocabulary (mkvoc.py --no-apertium, the
# default before it). The generator never reads these texts.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/../../scripts/lib.sh"

ensure_packages "${VOLTARO_DICTIONARY_PACKAGES[@]}" hunspell fortunes-it debian-reference-it debian-history maint-guide-it

vocs=("$@")
if [ ${#vocs[@]} -eq 0 ]; then
    make_dictionary
    mkdir -p "$VOLTARO_BUILD/quality"
    python3 "$HERE/mkvoc.py" --plain -o "$VOLTARO_BUILD/quality/plain.voc" >/dev/null 2>&1
    python3 "$HERE/mkvoc.py" --no-apertium -o "$VOLTARO_BUILD/quality/no-apertium.voc" >/dev/null 2>&1
    vocs=("$VOLTARO_BUILD/quality/plain.voc" "$VOLTARO_BUILD/quality/no-apertium.voc" "$VOLTARO_VOC")
fi

fortunes=()
# (Debian 12 keeps them in it/; Debian 13 beside the other languages', as the files of fortunes-it)
if [ -d /usr/share/games/fortunes/it ]; then
    candidates=(/usr/share/games/fortunes/it/*)
else
    mapfile -t candidates < <(dpkg -L fortunes-it | grep '^/usr/share/games/fortunes/.')
fi
for f in "${candidates[@]}"; do
    # the plain files; *.dat are fortune's indexes and *.u8 links to the same files
    [ -f "$f" ] || continue
    case $f in *.dat | *.u8) ;; *) fortunes+=("$f") ;; esac
done
reference=(/usr/share/debian-reference/debian-reference.it.txt.gz)
[ -f "${reference[0]}" ] || reference=(/usr/share/doc/debian-reference-common/docs/debian-reference.it.txt.gz)
history=(/usr/share/doc/debian-history/docs/*.it.html /usr/share/doc/debian-history/dedication/*.it.txt)
guide=(/usr/share/doc/maint-guide-it/html/*.it.html)

# The first table splits words at apostrophes, as the issue's figures were taken; the second
# counts only the words a double-click selects with an apostrophe inside (l'acqua, c'è).
for split in words apostrophes; do
    if [ $split = apostrophes ]; then
        printf '\nWords copied with an apostrophe inside (a double-click selects "l'"'"'acqua" whole):\n\n'
    fi
    echo "| corpus, dictionary | words | useful | own | lemma | no gloss | wrong | not Italian | missing |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
    for corpus in fortunes reference history guide; do
        declare -n texts=$corpus
        for voc in "${vocs[@]}"; do
            label="$corpus, $(realpath --relative-to="$PWD" "$voc")"
            option=()
            [ $split = words ] || option=(--apostrophes)
            python3 "$HERE/quality.py" "${option[@]}" --row "$label" "$voc" "${texts[@]}"
        done
        unset -n texts
    done
done
