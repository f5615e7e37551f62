#!/usr/bin/env bash
# debian13.sh - runs scripts/test.sh on a fresh Debian 13 (trixie): a new root made from the archive
# with mmdebstrap (minbase: what every Debian has, nothing of this project's), this commit copied
# into it with git archive, and test.sh run inside as root, installing its packages as on a new
# machine. Prints test.sh's summary and exits with its status.
#
#   scripts/debian13.sh              # test.sh
#   scripts/debian13.sh --wayland    # test.sh, then scripts/wayland.sh (GNOME Shell and KWin)
#   scripts/debian13.sh --wayland-only
#   scripts/debian13.sh --shell      # a shell in the root, as the tests see it
#
# The root is BUILD/debian13/root; it stays after the run (for a look inside) and is made anew by
# the next one. It runs in namespaces of its own: its mounts (/proc, /sys, a private /dev with
# /dev/pts and /dev/shm, tmpfs /tmp and /run) exist only for it, and whatever it started is ended
# with it, however the run ends. Kept between runs, in BUILD/debian13:
#   - base.tar, the bare Debian 13 the root is unpacked from: never changed by a run; made anew
#     when a week old, or with --new-base;
#   - archives/, apt's downloaded packages, so that a second run need not fetch them again (apt
#     checks each against the archive's signed index before it installs it).
# --reuse keeps the root of the last run with what it installed (faster, but no fresh machine).
# Needs root (mounts, chroot) and Debian's mmdebstrap, which it installs.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

suite=trixie
mirror=http://deb.debian.org/debian
run_tests=yes run_wayland=no shell=no reuse=no new_base=no
for arg in "$@"; do
    case "$arg" in
        --wayland) run_wayland=yes ;;
        --wayland-only) run_wayland=yes run_tests=no ;;
        --shell) shell=yes run_tests=no ;;
        --reuse) reuse=yes ;;
        --new-base) new_base=yes ;;
        *) log "usage: $0 [--wayland | --wayland-only | --shell] [--reuse] [--new-base]"; exit 2 ;;
    esac
done
if [ "$(id -u)" -ne 0 ]; then
    log "this needs root (it mounts file systems and chroots); run it with sudo"
    exit 1
fi
ensure_packages "${VOLTARO_DEBIAN13_PACKAGES[@]}"

dir=$VOLTARO_BUILD/debian13
# (VOLTARO_DEBIAN13_ROOT puts the root elsewhere, so that two runs can go side by side.)
root=${VOLTARO_DEBIAN13_ROOT:-$dir/root}
base=$dir/base.tar
# (A second root keeps its own: apt locks the folder while it works.)
archives=$dir/archives
[ "$root" = "$dir/root" ] || archives=$root.archives
src=/root/voltaro
mkdir -p "$dir" "$archives"
exec 8>"$root.lock"
if ! flock -n 8; then
    log "another debian13.sh run uses $root; wait for it to end"
    exit 1
fi

elapsed() { printf '%dm%02ds' $((($(date +%s) - $1) / 60)) $((($(date +%s) - $1) % 60)); }

# mounted_under DIR: something is mounted at or below DIR (as this namespace sees it).
mounted_under() { findmnt -rn -o TARGET | awk -v d="$1" '$0 == d || index($0, d "/") == 1' | grep -q .; }

exec 7>"$dir/base.lock"
flock 7
if [ "$new_base" = yes ] || [ ! -f "$base" ] || [ -n "$(find "$base" -mtime +6)" ]; then
    t=$(date +%s)
    log "making a bare Debian 13 from $mirror (mmdebstrap, minbase)"
    mmdebstrap --variant=minbase --mode=root --format=tar "$suite" "$base.partial" \
        "deb $mirror $suite main" "deb $mirror $suite-updates main" \
        "deb ${mirror}-security $suite-security main" >"$dir/mmdebstrap.log" 2>&1 ||
        { tail -n 20 "$dir/mmdebstrap.log" >&2; log "mmdebstrap failed (log: $dir/mmdebstrap.log)"; exit 1; }
    mv -f "$base.partial" "$base"
    log "base made in $(elapsed "$t")"
fi
flock -u 7

if mounted_under "$root"; then
    log "something is still mounted under $root; not touching it"
    exit 1
fi
if [ "$reuse" = yes ] && [ -d "$root$src" ]; then
    log "reusing the root of the last run, with what it installed: not a fresh machine"
    find "$root$src" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf --one-file-system {} +
else
    t=$(date +%s)
    rm -rf --one-file-system "$root"
    mkdir -p "$root"
    tar -x -C "$root" -f "$base"
    # What a first boot does: a machine id (D-Bus wants one), the name server, localhost.
    od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$root/etc/machine-id"
    echo >>"$root/etc/machine-id"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    [ -s "$root/etc/hosts" ] || printf '127.0.0.1 localhost\n::1 localhost\n' >"$root/etc/hosts"
    log "fresh root $root in $(elapsed "$t")"
fi
mkdir -p "$root$src"
if [ -n "$(git -C "$VOLTARO_ROOT" status --porcelain --untracked-files=no)" ]; then
    log "note: uncommitted changes are not copied; the root gets commit $(git -C "$VOLTARO_ROOT" rev-parse --short HEAD)"
fi
git -C "$VOLTARO_ROOT" archive HEAD | tar -x -C "$root$src"

# The commands run in the root: a clean environment (nothing of this desktop's DISPLAY or
# WAYLAND_DISPLAY), as root, from the clone.
inner=("cd $src")
# With --wayland the Wayland tier runs whatever test.sh said; the status is the first failure's.
inner+=("status=0")
[ "$run_tests" = yes ] && inner+=("t=\$(date +%s); scripts/test.sh 2>&1 | tee /root/test.log; s=\${PIPESTATUS[0]}; echo \"test.sh: \$((\$(date +%s) - t)) s, status \$s\"; status=\$s")
[ "$run_wayland" = yes ] && inner+=("t=\$(date +%s); scripts/wayland.sh 2>&1 | tee /root/wayland.log; s=\${PIPESTATUS[0]}; echo \"wayland.sh: \$((\$(date +%s) - t)) s, status \$s\"; [ \$status -ne 0 ] || status=\$s")
[ "$shell" = yes ] && inner+=("exec bash -i")
inner+=("exit \$status")
script=$(printf '%s\n' "set -o pipefail" "${inner[@]}")

# Inside new mount and PID namespaces: the file systems the programs need, then the commands. When
# the namespace's first process ends (the run is over, or this script was ended and took it
# along: --kill-child), the kernel ends every process left in it and drops its mounts.
setup='
set -e
r=$1
mount -t proc proc "$r/proc"
mount --rbind /sys "$r/sys"
mount -o remount,bind,ro "$r/sys"
mount -t tmpfs -o mode=755,nosuid devtmp "$r/dev"
for n in null zero full random urandom tty; do : >"$r/dev/$n"; mount --bind "/dev/$n" "$r/dev/$n"; done
mkdir -p "$r/dev/pts" "$r/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620,gid=5 devpts "$r/dev/pts"
ln -s pts/ptmx "$r/dev/ptmx"
ln -s /proc/self/fd "$r/dev/fd"
ln -s /proc/self/fd/0 "$r/dev/stdin"; ln -s /proc/self/fd/1 "$r/dev/stdout"; ln -s /proc/self/fd/2 "$r/dev/stderr"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$r/dev/shm"
mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$r/tmp"
# (As systemd-tmpfiles makes them at boot: mutter refuses a /tmp/.X11-unix that others cannot write.)
mkdir -m 1777 "$r/tmp/.X11-unix" "$r/tmp/.ICE-unix"
mount -t tmpfs -o mode=755,nosuid,nodev run "$r/run"
mkdir -p "$r/run/lock" && chmod 1777 "$r/run/lock"
mount --bind "$2" "$r/var/cache/apt/archives"
set +e
chroot "$r" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 VOLTARO_KEEP_DOWNLOADS=true ${VOLTARO_WAYLAND_COPIES:+VOLTARO_WAYLAND_COPIES=$VOLTARO_WAYLAND_COPIES} /bin/bash -c "$3"
'
t=$(date +%s)
ns_pid=
# (unshare --fork ignores SIGTERM and SIGINT itself, leaving them to the commands inside: only
# SIGKILL ends it, and --kill-child then ends the namespace's first process.)
end_namespace() {
    if [ -n "$ns_pid" ]; then
        kill -KILL "$ns_pid" 2>/dev/null || true
        wait "$ns_pid" 2>/dev/null || true
    fi
    ns_pid=
}
trap end_namespace EXIT
trap 'log "interrupted"; exit 130' INT
trap 'log "terminated"; exit 143' TERM
# (An explicit <&0: a command started with & would otherwise read from /dev/null.)
unshare --mount --propagation private --pid --fork --kill-child -- bash -c "$setup" setup "$root" "$archives" "$script" <&0 &
ns_pid=$!
status=0
wait "$ns_pid" || status=$?
ns_pid=
log "in the Debian 13 root: $(elapsed "$t") in all, status $status (root: $root)"
if [ "$run_tests" = yes ] && [ "$run_wayland" = yes ] && [ -f "$root/root/test.log" ]; then
    sed -n '/^summary:$/,$p' "$root/root/test.log"
fi
exit "$status"
