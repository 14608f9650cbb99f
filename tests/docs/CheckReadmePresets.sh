#!/usr/bin/env bash
# Fails when the README names a preset that CMakePresets.json lacks: every
# name in "`cmake --preset A|B`", "`cmake --build --preset A|B`" and
# "`ctest --preset A|B`" must be a configure, build or test preset in turn;
# "<name>" stands for each name of the README's configure list.
#   CheckReadmePresets.sh SOURCE_DIR
set -u
cd "$1" || exit 1
# The names `cmake --list-presets=KIND` prints, one a line.
listed() { cmake --list-presets="$1" | sed -n -E 's/^  "([^"]+)".*/\1/p'; }
# The names the README gives after PATTERN, one a line.
named() { grep -o -E "\`$1 [a-z0-9_|<>-]+" README.md | sed -E "s/^\`$1 //" | tr '|' '\n' | sort -u; }
missing=0 checked=0
check() {  # check KIND PATTERN
  local names name
  names=$(named "$2")
  if grep -qx '<name>' <<<"$names"; then
    names=$( (grep -vx '<name>' <<<"$names"; named 'cmake --preset') | sort -u)
  fi
  for name in $names; do
    checked=$((checked + 1))
    if ! listed "$1" | grep -qx -- "$name"; then
      echo "README.md names the $1 preset '$name', which CMakePresets.json lacks" >&2
      missing=$((missing + 1))
    fi
  done
}
check configure 'cmake --preset'
check build 'cmake --build --preset'
check test 'ctest --preset'
[ "$checked" -gt 0 ] || { echo "README.md names no preset" >&2; exit 1; }
echo "$checked preset names checked, $missing missing"
[ "$missing" -eq 0 ]
