#!/usr/bin/env bash
# Installs, from Debian's packages, every tool the build and the test suites
# use. Safe to run again; needs root (or sudo).
set -euo pipefail
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(cmake g++ make googletest libgtest-dev)
# Further packages for the cross-built and extra suites.
if [ -f "$(dirname "$0")/packages.txt" ]; then
  while read -r package; do
    case "$package" in ''|'#'*) ;; *) packages+=("$package") ;; esac
  done <"$(dirname "$0")/packages.txt"
fi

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
  as_root apt-get install -y -q "${missing[@]}"
fi
