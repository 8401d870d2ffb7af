#!/usr/bin/env bash
# Fails when the checkout holds a symbolic link that points outside it (or nowhere): such a link
# names a path on the machine it was made on, dangles in every other clone and can make
# recursive tools loop. Build folders are not part of the checkout and are skipped.
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd -P)"

bad=0
while IFS= read -r -d '' link; do
    target="$(readlink -f -- "$link" || true)"
    case "$target" in
        "$root"/*) [ -e "$target" ] && continue ;;
    esac
    echo "symbolic link outside the checkout: ${link#"$root"/} -> $(readlink -- "$link")" >&2
    bad=1
done < <(find "$root" \( -path "$root/.git" -o -path "$root/build*" \) -prune -o -type l -print0)

exit "$bad"
