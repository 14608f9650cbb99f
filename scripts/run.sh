#!/usr/bin/env bash
# Builds the program for the Linux stand-in, runs it against the default
# store (or the file WRENFIELD_REGISTRY names), and shows what it wrote.
# Exits with the program's code. WRENFIELD_JOBS sets the build jobs
# (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/program
cmake --preset program >/dev/null
cmake --build "$build" -j "${WRENFIELD_JOBS:-$(nproc 2>/dev/null || echo 2)}" >/dev/null
status=0
"$build/app/wrenfield" || status=$?
echo "wrenfield exited with code $status"
[ "$status" -eq 0 ] || exit "$status"
"$build/tools/wrenfield-reg" query 'HKEY_LOCAL_MACHINE\Wrenfield'
