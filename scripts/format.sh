#!/usr/bin/env bash
# format.sh - applies the tree's one C++ format (.clang-format at the top) to every C++ source
# and header of the project. With --check it changes nothing and fails, naming the files, when
# any of them is not formatted so (scripts/test.sh runs that first).
#
# The format is clang-format 14's, as Debian 12 has it; other versions may break lines a little
# differently, so clang-format-14 is used where it is installed.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ensure_packages clang-format
tool=$(command -v clang-format-14 || command -v clang-format)
cd "$VOLTARO_ROOT"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find app ui engine core clipboard framework tests bench -name '*.cpp' -o -name '*.h' | sort)
fi

if [ "${1:-}" = --check ]; then
    unformatted=()
    for file in "${files[@]}"; do
        "$tool" --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
    done
    if [ ${#unformatted[@]} -gt 0 ]; then
        log "not formatted (scripts/format.sh formats them): ${unformatted[*]}"
        exit 1
    fi
    log "all ${#files[@]} C++ files are formatted"
else
    "$tool" -i "${files[@]}"
    log "formatted ${#files[@]} C++ files"
fi
