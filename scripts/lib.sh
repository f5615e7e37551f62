# lib.sh - what the README's commands share, one file per concern in scripts/lib/:
#   packages.sh    the Debian packages of each job (packages.tsv), installing the missing ones
#   display.sh     a private X display and the window managers
#   wine.sh        the Wine prefixes, their fonts, dpi and focus model
#   build.sh       the two build trees
#   dictionary.sh  the default dictionary: its data, generation, installation, check
#   desktop.sh     Voltaro on the user's desktop (run.sh, the menu launcher) and its helpers
#   shown.sh       Voltaro on a virtual display (demo.sh, screenshots.sh)
# Source it; every function prints what it does to stderr and fails loudly.

VOLTARO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Where the two builds go; several people working in one tree each set their own.
VOLTARO_BUILD=${VOLTARO_BUILD:-$VOLTARO_ROOT/build}

log() { printf '[voltaro] %s\n' "$*" >&2; }

for part in packages display wine build dictionary desktop shown; do
    . "$VOLTARO_ROOT/scripts/lib/$part.sh"
done
unset part
