#!/usr/bin/env bash
# Builds the program for the Linux stand-in, runs it against the default
# store (or the file WRENFIELD_REGISTRY names), and shows what it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
cmake --preset release >/dev/null
cmake --build "$build" --target wrenfield wrenfield-reg -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
"$build/app/wrenfield"
echo "wrenfield exited with code $?"
"$build/tools/wrenfield-reg" query 'HKEY_LOCAL_MACHINE\Wrenfield'
