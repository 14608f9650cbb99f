#!/usr/bin/env bash
# scripts/bench.sh on a machine where no package it checks is installed,
# run as root: in each mode it stops with exit 2 before building anything,
# names the missing packages and scripts/install-deps.sh bench, and calls no
# package tool (apt-get, dpkg, sudo); every package it names is one that
# scripts/install-deps.sh bench installs (scripts/packages.txt).
# Usage: BenchInstallsNothingTest.sh BENCH_SCRIPT PACKAGES_TXT
set -u
bench=$1 packages_txt=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-installs-nothing.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$bench" "$work/tree/scripts/bench.sh"
calls=$work/calls.txt
: >"$calls"
# Every package is missing; root; the package tools only note their call.
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\n[ "$1" = -u ] && echo 0 && exit 0\nexec /usr/bin/id "$@"\n' >"$work/bin/id"
for tool in apt-get apt dpkg sudo cmake; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$calls" >"$work/bin/$tool"
done
chmod +x "$work/bin/"*

# The names under [run], [test] and [bench] of packages.txt.
listed=" $(sed -n '/^\[/d; /^#/d; /^$/d; p' "$packages_txt" | tr '\n' ' ') "

failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
for mode in "" --quick --footprint; do
  output=$(cd "$work/tree" && PATH="$work/bin:$PATH" bash scripts/bench.sh $mode 2>&1)
  status=$?
  what="bench.sh ${mode:-(full)}"
  [ "$status" -eq 2 ] || fail "$what exited $status, not 2"
  grep -q 'scripts/install-deps.sh bench' <<<"$output" || fail "$what does not name install-deps.sh bench"
  names=$(sed -n 's/^bench: missing Debian packages: //p' <<<"$output")
  [ -n "$names" ] || fail "$what names no missing package:"$'\n'"$output"
  for name in $names; do
    [[ "$listed" == *" $name "* ]] || fail "$what needs $name, which packages.txt does not list"
  done
done
if [ -s "$calls" ]; then
  fail "bench.sh ran package tools or a build:"
  cat "$calls"
fi
[ "$failures" -eq 0 ] && echo "bench.sh installs nothing and names only packages install-deps.sh installs"
[ "$failures" -eq 0 ]
