#!/usr/bin/env bash
# package.sh - builds the distributable zip for Windows users: voltaro.exe, the generated
# dictionary lem.voc, and an Italian and English readme with the dictionary's licence.
# Prints the zip's path (build/voltaro-VERSION-win64.zip).
#
# lem.voc is GPL data (FreeDict), so the zip carries the GPL text and FreeDict's notice too.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ensure_packages "${VOLTARO_PACKAGES[@]}"
build_voltaro
make_dictionary

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$VOLTARO_BUILD/win/CMakeCache.txt")
dict_version=$(dpkg-query -W -f='${Version}' dict-freedict-ita-eng)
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
sed -e "s/@VERSION@/$version/" -e "s/@DICT_VERSION@/$dict_version/" "$VOLTARO_ROOT/packaging/LEGGIMI.txt" |
    to_windows_text >"$stage/LEGGIMI.txt"
to_windows_text </usr/share/common-licenses/GPL-2 >"$stage/GPL-2.txt"

# FreeDict's own notice (authors, licence, history) is the dictionary's "00databaseinfo" entry.
python3 - "$VOLTARO_ROOT/tools/mkvoc" "$dict_version" <<'EOF' | to_windows_text >"$stage/FREEDICT.txt"
import gzip, sys
sys.path.insert(0, sys.argv[1])
import mkvoc
with open(mkvoc.DEFAULT_INDEX, encoding="utf-8") as f:
    index = mkvoc.parse_index(f.read())
with open(mkvoc.DEFAULT_DICT, "rb") as f:
    data = gzip.decompress(f.read())
print("lem.voc was generated from the following dictionary (Debian package %s %s)." % (mkvoc.PACKAGE, sys.argv[2]))
print()
for headword, offset, length in index:
    if headword == "00databaseinfo":
        sys.stdout.write(data[offset:offset + length].decode("utf-8"))
EOF

(cd "$VOLTARO_BUILD/package" && zip -q -X -r "$zipfile" "$name")
log "contents:"
unzip -l "$zipfile" >&2
printf '%s\n' "$zipfile"
