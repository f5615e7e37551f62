#!/usr/bin/env bash
# package.sh - builds the distributable zip for Windows users: voltaro.exe, the generated
# dictionary lem.voc, and an Italian and English readme with the dictionary's licence.
# Prints the zip's path (build/voltaro-VERSION-win64.zip).
#
# lem.voc is GPL data: FreeDict's Italian-English dictionary and the Italian words of its
# English-Italian one (GPL-2 or later), Apertium's Italian-Catalan (GPL-2 or later) and
# Catalan-English (GPL-3 or later) data, and word forms made from hunspell-it (GPL-3), so as a
# whole it is distributed under the GPL, version 3. The zip carries both licence texts, the
# notices of the sources, and the dictionary's own source (the generator and its supplement, in
# source/mkvoc/), and says where the sources' sources are.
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
    "$VOLTARO_ROOT/packaging/LEGGIMI.txt" | to_windows_text >"$stage/LEGGIMI.txt"
to_windows_text </usr/share/common-licenses/GPL-2 >"$stage/GPL-2.txt"
to_windows_text </usr/share/common-licenses/GPL-3 >"$stage/GPL-3.txt"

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
for file in $(python3 "$VOLTARO_ROOT/tools/mkvoc/mkvoc.py" --print-inputs | grep "^$VOLTARO_ROOT/"); do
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
