#!/usr/bin/env bash
# Installs Debian packages from scripts/packages.txt; safe to run again;
# needs root (or sudo) only when something is missing.
#   scripts/install-deps.sh run    what building and running the program needs
#   scripts/install-deps.sh test   that and every tool the test suites use
#                                  (the default)
#   scripts/install-deps.sh bench  that and what scripts/bench.sh uses
set -euo pipefail
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

set_name=${1:-test}
# The run set leaves out what its packages only recommend (manual pages,
# fonts and image libraries that no build step uses).
case "$set_name" in
  run) sets=(run) apt_options=(--no-install-recommends) ;;
  test) sets=(run test) apt_options=() ;;
  bench) sets=(run test bench) apt_options=() ;;
  *) echo "usage: $0 [run|test|bench]" >&2; exit 2 ;;
esac

# The names under the [section] headers the chosen sets name.
packages=()
section=
while read -r line; do
  case "$line" in
    ''|'#'*) ;;
    '['*']') section=${line#[}; section=${section%]} ;;
    *) if [[ " ${sets[*]} " == *" $section "* ]]; then packages+=("$line"); fi ;;
  esac
done <"$(dirname "$0")/packages.txt"

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update -q
  as_root apt-get install -y -q "${apt_options[@]}" "${missing[@]}"
fi
