# dictionary.sh - the default dictionary: its data, generating it, installing it, checking it.

# fetch_dictionary_data: fetches the packages of VOLTARO_DICTIONARY_DATA as apt's candidates (apt
# checks them against the archive's signed indexes) into $VOLTARO_BUILD/dictionary-data/debs and
# unpacks them into $VOLTARO_BUILD/dictionary-data/root, again whenever a candidate changes; exports
# VOLTARO_DICTIONARY_ROOT, where the dictionary generator reads them.
fetch_dictionary_data() {
    local dir=$VOLTARO_BUILD/dictionary-data uris names name missing=() pkg
    mkdir -p "$dir/debs" "$dir/probe"
    # (in an empty folder: apt leaves out of the list the files that the current folder holds)
    uris=$(cd "$dir/probe" && apt-get download --print-uris "${VOLTARO_DICTIONARY_DATA[@]}" 2>/dev/null) || {
        # apt knows none of them yet (no "apt-get update" since the machine was made)
        as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
        uris=$(cd "$dir/probe" && apt-get download --print-uris "${VOLTARO_DICTIONARY_DATA[@]}") || {
            log "apt cannot fetch the dictionary's data packages (${VOLTARO_DICTIONARY_DATA[*]})"
            return 1
        }
    }
    names=$(awk '{print $2}' <<<"$uris" | sort)
    for pkg in "${VOLTARO_DICTIONARY_DATA[@]}"; do
        name=$(grep -m1 "^${pkg}_" <<<"$names") || { log "apt knows no package $pkg"; return 1; }
        [ -f "$dir/debs/$name" ] || missing+=("$pkg")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        log "fetching the dictionary's data: ${missing[*]}"
        (cd "$dir/debs" && apt-get download -q "${missing[@]}" 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2) ||
            true
        for pkg in "${missing[@]}"; do
            name=$(grep -m1 "^${pkg}_" <<<"$names")
            [ -f "$dir/debs/$name" ] || { log "could not fetch $pkg ($name)"; return 1; }
        done
    fi
    if [ "$(cat "$dir/root.packages" 2>/dev/null)" != "$names" ] || [ ! -d "$dir/root" ]; then
        log "unpacking the dictionary's data into $dir/root"
        rm -rf "$dir/root" "$dir/root.packages"
        mkdir -p "$dir/root"
        while IFS= read -r name; do
            dpkg-deb -x "$dir/debs/$name" "$dir/root" || { log "cannot unpack $name"; return 1; }
        done <<<"$names"
        printf '%s\n' "$names" >"$dir/root.packages"
        # earlier versions of the packages
        (cd "$dir/debs" && for name in *.deb; do grep -qxF "$name" <<<"$names" || rm -f "$name"; done)
    fi
    export VOLTARO_DICTIONARY_ROOT=$dir/root
}

# make_dictionary: generates the default dictionary (tools/mkvoc) into $VOLTARO_BUILD/lem.voc when
# it is missing or when any of its inputs changed since: the generator, its supplement, and the
# files of the Debian packages it is made from (fetch_dictionary_data fetches those it only reads).
# A digest of the inputs is kept beside it, in lem.voc.inputs. Sets VOLTARO_VOC. (GPL data: it lives
# in the build tree and is never committed.)
make_dictionary() {
    VOLTARO_VOC=$VOLTARO_BUILD/lem.voc
    local mkvoc=$VOLTARO_ROOT/tools/mkvoc/mkvoc.py digest
    fetch_dictionary_data || return 1
    # A missing input makes no digest: the generator then says what to install.
    digest=$(set -o pipefail; python3 "$mkvoc" --print-inputs | xargs -d '\n' sha256sum 2>/dev/null | sha256sum) ||
        digest=
    digest=${digest%% *}
    if [ -f "$VOLTARO_VOC" ] && [ -n "$digest" ] && [ "$(cat "$VOLTARO_VOC.inputs" 2>/dev/null)" = "$digest" ]; then
        return 0
    fi
    log "generating the default dictionary $VOLTARO_VOC"
    mkdir -p "$VOLTARO_BUILD"
    rm -f "$VOLTARO_VOC.inputs"
    python3 "$mkvoc" -o "$VOLTARO_VOC" >&2 || return 1
    printf '%s\n' "$digest" >"$VOLTARO_VOC.inputs"
}

# install_dictionary DIR: puts the default dictionary into DIR/lem.voc. A copy already there is
# replaced when it is an unedited default: the one this function last copied (its digest is kept
# in DIR/.lem.voc.sha256) or one that an earlier version copied before that record was kept
# (tools/mkvoc/earlier-defaults.sha256, or the list VOLTARO_EARLIER_DEFAULTS names). Any other
# file there was edited, or is the user's own, and stays.
install_dictionary() {
    local voc=$1/lem.voc record=$1/.lem.voc.sha256 new old
    local earlier=${VOLTARO_EARLIER_DEFAULTS:-$VOLTARO_ROOT/tools/mkvoc/earlier-defaults.sha256}
    new=$(sha256sum <"$VOLTARO_VOC") && new=${new%% *} || return 1
    mkdir -p "$1"
    if [ ! -e "$voc" ]; then
        log "copying the default dictionary to $voc"
    else
        old=$(sha256sum <"$voc") && old=${old%% *} || return 1
        if [ "$old" = "$new" ]; then
            printf '%s\n' "$new" >"$record"
            log "using $voc (the current default dictionary)"
            return 0
        fi
        if [ "$old" != "$(cat "$record" 2>/dev/null)" ] &&
            ! grep -qx "$old" "$earlier"; then
            log "using $voc as it is: it was edited since it was copied (or is your own), so the new"
            log "default dictionary does not replace it; delete it to get the new default"
            return 0
        fi
        log "replacing the unedited earlier default dictionary $voc with the new one"
    fi
    cp "$VOLTARO_VOC" "$voc.tmp" && mv "$voc.tmp" "$voc" || return 1
    printf '%s\n' "$new" >"$record"
}

# check_dictionary FILE: runs the dictionary checker (tools/mkvoc/checkvoc.py) on FILE and says what
# it found; entries that can never be shown are reported, not refused.
check_dictionary() {
    local out status=0
    out=$(python3 "$VOLTARO_ROOT/tools/mkvoc/checkvoc.py" "$1") || status=$?
    while IFS= read -r line; do log "$line"; done <<<"$out"
    if [ "$status" -eq 1 ]; then
        log "Voltaro can never show some entries of $1 (errors above); to list every finding:"
        log "  python3 $VOLTARO_ROOT/tools/mkvoc/checkvoc.py --all $1"
    elif [ "$status" -ne 0 ]; then
        log "could not check $1"
    fi
    return 0
}

