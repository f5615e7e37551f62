# packages.sh - the Debian packages of each job (packages.tsv) and installing the missing ones.

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ensure_packages PKG... : installs the Debian packages that are missing, with one apt-get call.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in $(printf '%s\n' "$@" | sort -u); do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing: ${missing[*]}"
    # Another apt (an unattended upgrade, a second run) may hold dpkg's lock for a while: wait.
    as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
    # What it downloads is not kept once installed, the desktops' packages alone being large;
    # scripts/debian13.sh keeps them (VOLTARO_KEEP_DOWNLOADS=true) for its next fresh root.
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
        -o APT::Keep-Downloaded-Packages="${VOLTARO_KEEP_DOWNLOADS:-false}" install -y -qq "${missing[@]}" >&2
}

# job_packages JOB...: the packages packages.tsv names for any of the jobs, one a line.
job_packages() {
    awk -F '\t' -v jobs="$*" '
        BEGIN { n = split(jobs, wanted, " "); for (i = 1; i <= n; i++) want[wanted[i]] = 1 }
        /^#/ || NF < 2 { next }
        { m = split($2, has, ","); for (i = 1; i <= m; i++) if (has[i] in want) { print $1; next } }
    ' "$VOLTARO_ROOT/scripts/lib/packages.tsv"
}

# The lists of the jobs, each with those of the jobs it builds on (packages.tsv says which).
mapfile -t VOLTARO_BUILD_PACKAGES < <(job_packages build)
mapfile -t VOLTARO_DICTIONARY_PACKAGES < <(job_packages dictionary)
mapfile -t VOLTARO_DICTIONARY_DATA < <(job_packages data)
mapfile -t VOLTARO_RUN_PACKAGES < <(job_packages build dictionary run)
mapfile -t VOLTARO_DEMO_PACKAGES < <(job_packages build dictionary run demo)
mapfile -t VOLTARO_PACKAGE_PACKAGES < <(job_packages build dictionary package)
mapfile -t VOLTARO_WAYLAND_PACKAGES < <(job_packages build dictionary run demo wayland)
mapfile -t VOLTARO_TEST_PACKAGES < <(job_packages build dictionary run demo package test)
mapfile -t VOLTARO_DEBIAN13_PACKAGES < <(job_packages debian13)
