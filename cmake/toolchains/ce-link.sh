#!/usr/bin/env bash
# The CE build's link launcher: runs the link it is given; when the link
# fails on calls it cannot resolve, names each one once and says where the
# calls a CE program may make are listed. A program links coredll.dll
# alone, so an unresolved call is one the device's core library does not
# offer (or one the list does not hold yet).
list=$(cd "$(dirname "$0")/../.." && pwd)/tests/imports/coredll.txt
errors=$(mktemp "${TMPDIR:-/tmp}/ce-link.XXXXXX") || exit 1
trap 'rm -f "$errors"' EXIT
"$@" 2> >(tee "$errors" >&2)
status=$?
wait
if [ "$status" -ne 0 ]; then
  # ld: "undefined reference to `_imp__GetStartupInfoW@4'", "`fputs'",
  # "`std::terminate()'" (C names already without i686's underscore): the
  # name as the program spells it, without the import prefix or the
  # stdcall suffix.
  sed -n -E "s/.*undefined reference to \`([^']+)'.*/\1/p" "$errors" |
    sed -E 's/^_imp__//; s/^__imp_//; s/@[0-9]+$//' | sort -u |
    while read -r call; do
      echo "ce-x86 link: $call is not among the calls Windows CE's core library offers (the coredll entries of $list)" >&2
    done
fi
exit "$status"
