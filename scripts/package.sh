#!/usr/bin/env bash
# package.sh - builds the distributable zip for Windows users: voltaro.exe, the generated
# dictionary lem.voc, and an Italian and English readme with the dictionary's licence.
# Prints the zip's path (build/voltaro-VERSION-win64.zip).
#
# lem.voc is GPL data: FreeDict's Italian-English dictionary and the Italian words of its
# English-Italian one (GPL-2 or later), Apertium's Italian-Catalan (GPL-2 or later) and
# Catalan-English (GPL-3 or later) data, and word forms made from hunspell-it (GPL-3), so as a
# whole it is distributed under the GPL, version 3; its interface terms from the Italian translations
# of LibreOffice and Firefox (MPL-2.0, which allows them in a larger work under the GPL) are also
# available under the MPL-2.0. The zip carries the licence texts, the notices of the sources, and
# the dictionary's own source (the generator and its supplement, in source/mkvoc/), and says where
# the sources' sources are.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ensure_packages "${VOLTARO_PACKAGE_PACKAGES[@]}"
build_voltaro
make_dictionary

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$VOLTARO_BUILD/win/CMakeCache.txt")
dict_version=$(dpkg-query -W -f='${Version}' dict-freedict-ita-eng)
hunspell_version=$(dpkg-query -W -f='${Version}' hunspell-it)
hunspell_source=$(dpkg-query -W -f='${source:Package}' hunspell-it)
cat_ita_version=$(dpkg-query -W -f='${Version}' apertium-cat-ita)
eng_cat_version=$(dpkg-query -W -f='${Version}' apertium-eng-cat)
# (the packages the generator only reads are unpacked under $VOLTARO_DICTIONARY_ROOT)
data_version() { zcat "$VOLTARO_DICTIONARY_ROOT/usr/share/doc/$1/changelog.Debian.gz" | sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p'; }
lo_version=$(data_version libreoffice-l10n-it)
ff_version=$(data_version firefox-esr-l10n-it)
name=voltaro-$version-win64
stage=$VOLTARO_BUILD/package/$name
zipfile=$VOLTARO_BUILD/$name.zip
rm -rf "$VOLTARO_BUILD/package" "$zipfile"
mkdir -p "$stage"

# Without its symbol table the program is a fraction of the size; nothing else changes.
x86_64-w64-mingw32-strip -o "$stage/voltaro.exe" "$VOLTARO_EXE"
cp "$VOLTARO_VOC" "$stage/lem.voc"

# Text files as Windows editors expect them: CR LF, and UTF-8 marked by a byte-order mark
# (which every Notepad honours) for the Italian accents.
to_windows_text() {
    printf '\xef\xbb\xbf'
    sed 's/\r$//; s/$/\r/'
}
sed -e "s/@VERSION@/$version/" -e "s/@DICT_VERSION@/$dict_version/" \
    -e "s/@HUNSPELL_VERSION@/$hunspell_version/" -e "s/@HUNSPELL_SOURCE@/$hunspell_source/" \
    -e "s/@APERTIUM_CAT_ITA_VERSION@/$cat_ita_version/" -e "s/@APERTIUM_ENG_CAT_VERSION@/$eng_cat_version/" \
    -e "s/@LIBREOFFICE_L10N_VERSION@/$lo_version/" -e "s/@FIREFOX_L10N_VERSION@/$ff_version/" \
    "$VOLTARO_ROOT/packaging/LEGGIMI.txt" | to_windows_text >"$stage/LEGGIMI.txt"
to_windows_text </usr/share/common-licenses/GPL-2 >"$stage/GPL-2.txt"
to_windows_text </usr/share/common-licenses/GPL-3 >"$stage/GPL-3.txt"
to_windows_text </usr/share/common-licenses/MPL-2.0 >"$stage/MPL-2.0.txt"

# The translations' notices: the parts of their Debian copyright files that cover the translations
# ("Files: *", MPL-2.0). No part may carry the MPL's Exhibit B ("Incompatible With Secondary
# Licenses"), which would forbid the GPL whole.
{
    printf 'lem.voc holds interface terms of the Italian translations of LibreOffice (Debian package\n'
    printf 'libreoffice-l10n-it %s) and Firefox (firefox-esr-l10n-it %s, paired with firefox-esr-l10n-en-gb),\n' \
        "$lo_version" "$ff_version"
    printf 'under the Mozilla Public License, version 2.0 (MPL-2.0.txt). By its section 3.3 they are part of\n'
    printf 'this larger work under the GNU General Public License, version 3, and are also available under\n'
    printf 'the MPL-2.0; their source is in Debian'"'"'s source packages libreoffice and firefox-esr.\n'
    for package in libreoffice-l10n-it firefox-esr-l10n-it; do
        printf '\n===== %s: /usr/share/doc/%s/copyright (the part for all files) =====\n\n' "$package" "$package"
        awk '/^Files: \*$/ {on = 1} on && /^$/ {exit} on' "$VOLTARO_DICTIONARY_ROOT/usr/share/doc/$package/copyright"
    done
} | to_windows_text >"$stage/L10N.txt"
[ "$(grep -c '^License: MPL-2.0' "$stage/L10N.txt")" -eq 2 ] ||
    { log "the translations' copyright files changed: check L10N.txt"; exit 1; }
if grep -qi "Incompatible With Secondary Licenses" "$stage/L10N.txt" \
    "$VOLTARO_DICTIONARY_ROOT"/usr/share/doc/{libreoffice-l10n-it,firefox-esr-l10n-it}/copyright; then
    log "a translation is now marked incompatible with secondary licences (MPL-2.0 Exhibit B)"
    exit 1
fi

# The English word lists that order the glosses and choose the lines of English words: their
# Debian copyright files, whole (SCOWL's and WordNet's licences ask for their notices).
{
    printf 'The order of the English glosses in lem.voc, their labels and its lines of English words come\n'
    printf "from SCOWL's word lists and WordNet 3.0 (Debian packages scowl %s and wordnet-base %s).\n" \
        "$(data_version scowl)" "$(data_version wordnet-base)"
    for package in scowl wordnet-base; do
        printf '\n===== %s: /usr/share/doc/%s/copyright =====\n\n' "$package" "$package"
        cat "$VOLTARO_DICTIONARY_ROOT/usr/share/doc/$package/copyright"
    done
} | to_windows_text >"$stage/ENGLISH.txt"

# hunspell-it's notice: the part of Debian's copyright file about the Italian dictionary.
{
    printf 'lem.voc holds word forms made from the Italian hunspell dictionary (Debian package hunspell-it %s,\n' "$hunspell_version"
    printf 'source package %s), under the GNU General Public License, version 3.\n\n' "$hunspell_source"
    awk '/^Files: dictionaries\/it_IT\/\*/ {on = 1} on && /^$/ {exit} on' /usr/share/doc/hunspell-it/copyright
} | to_windows_text >"$stage/HUNSPELL-IT.txt"
grep -q "License: GPL-3" "$stage/HUNSPELL-IT.txt" || { log "hunspell-it's copyright file changed: check HUNSPELL-IT.txt"; exit 1; }

# Apertium's notices: the Debian copyright files of the two pairs whose bilingual data and Italian
# analyser make lem.voc's glosses, whole (their "Files: *" parts name the authors of the data).
{
    printf 'lem.voc holds English glosses of Italian words composed from the bilingual dictionaries of
'
    printf "Apertium's Italian-Catalan and Catalan-English pairs, and links word forms to their lemmas
"
    printf "with Apertium's Italian analyser (Debian packages apertium-cat-ita %s and apertium-eng-cat %s).
" \
        "$cat_ita_version" "$eng_cat_version"
    for package in apertium-cat-ita apertium-eng-cat; do
        printf '\n===== %s: /usr/share/doc/%s/copyright =====\n\n' "$package" "$package"
        cat "/usr/share/doc/$package/copyright"
    done
} | to_windows_text >"$stage/APERTIUM.txt"
grep -q "License: GPL-2+" "$stage/APERTIUM.txt" && grep -q "License: GPL-3+" "$stage/APERTIUM.txt" ||
    { log "Apertium's copyright files changed: check APERTIUM.txt"; exit 1; }
if grep -q "^License: GPL-2$" "$stage/APERTIUM.txt"; then
    log "a copyright file of Apertium's data now names GPL-2 alone, which GPL-3 data cannot be combined with"
    exit 1
fi

# The dictionary's source as Voltaro makes it: the generator and its supplement.
mkdir -p "$stage/source/mkvoc"
for file in $(python3 "$VOLTARO_ROOT/tools/mkvoc/mkvoc.py" --print-inputs | grep "^$VOLTARO_ROOT/tools/mkvoc/"); do
    cp "$file" "$stage/source/mkvoc/"
done

# FreeDict's own notices (authors, licence, history): each dictionary's "00databaseinfo" entry,
# for the Italian-English data and the English-Italian data whose Italian words it adds.
python3 - "$VOLTARO_ROOT/tools/mkvoc" <<'EOF' | to_windows_text >"$stage/FREEDICT.txt"
import gzip, subprocess, sys
sys.path.insert(0, sys.argv[1])
import mkvoc
print("lem.voc was generated from the following dictionaries.")
for pair in ("ita-eng", "eng-ita"):
    index_path, dict_path, package = mkvoc.pair_files(pair)
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True,
                             text=True, check=True).stdout
    with open(index_path, encoding="utf-8") as f:
        index = mkvoc.parse_index(f.read())
    with open(dict_path, "rb") as f:
        data = gzip.decompress(f.read())
    print()
    print("== Debian package %s %s" % (package, version))
    print()
    for headword, offset, length in index:
        if headword == "00databaseinfo":
            sys.stdout.write(data[offset:offset + length].decode("utf-8"))
EOF

(cd "$VOLTARO_BUILD/package" && zip -q -X -r "$zipfile" "$name")
log "contents:"
unzip -l "$zipfile" >&2
printf '%s\n' "$zipfile"
