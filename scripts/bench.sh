#!/usr/bin/env bash
# Reproduces every figure of docs/PERFORMANCE.md and its plot, in one run:
# footprint of the release MinGW programs against a minimal C program (and
# of the Windows CE program against the MinGW one),
# the program's own allocations, the stand-in's benchmarks (dispatch, the
# string, the registry store against its read-and-write limit) and the
# dispatch timing under Wine, pinned with wineserver to one CPU.
#
#   scripts/bench.sh [--quick | --footprint | --calls]
#
# --quick stops the stores at 10^5 values and skips Wine; --footprint builds
# only the two MinGW trees and prints the footprint's figures; --calls builds
# the host and MinGW x86_64 trees and measures only the registry calls (their
# system calls, and their speed against Wine's registry). The figures, goal
# lines and the plot's data go to build/bench/ (WRENFIELD_JOBS sets the build
# jobs); the plot to
# docs/performance-store.png. Stores and the Wine prefix live in a
# temporary folder that is removed at the end. The script installs nothing:
# a missing Debian package (libbenchmark-dev, the MinGW compilers, wine) is
# named and the script stops; scripts/install-deps.sh bench installs them
# (scripts/packages.txt). Without gnuplot the plot is left as it was and
# every table is still written. Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/build/bench"
jobs=${WRENFIELD_JOBS:-$(nproc 2>/dev/null || echo 2)}
quick=0
footprint_only=0
[ "${1:-}" = "--quick" ] && quick=1
[ "${1:-}" = "--footprint" ] && footprint_only=1 && quick=1
calls_only=0
[ "${1:-}" = "--calls" ] && calls_only=1

# What this run needs, every name in scripts/packages.txt; the plotter,
# gnuplot-nox, is optional.
packages=(cmake g++ libbenchmark-dev util-linux binutils-mingw-w64-i686
          binutils-mingw-w64-x86-64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix)
[ $quick -eq 0 ] && packages+=(wine wine64 wine32:i386 xvfb)
[ $footprint_only -eq 1 ] && packages=(cmake binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
                                       g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix)
# The registry calls' system calls are counted under strace.
[ $footprint_only -eq 1 ] || packages+=(strace)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench: missing Debian packages: ${missing[*]}" >&2
  echo "bench: scripts/install-deps.sh bench installs them" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/wrenfield-bench.XXXXXX")
wineprefix="$scratch/wineprefix"
xvfb_pid=
cleanup() {
  if [ -d "$wineprefix" ]; then WINEPREFIX="$wineprefix" wineserver -k 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$out"
goals="$out/goals.txt"
: >"$goals"

build() {  # build DIR CMAKE_ARGS...
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DWRENFIELD_BUILD_TESTS=OFF \
    -DWRENFIELD_BUILD_BENCHMARKS=ON "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log" >&2; exit 1; }
  cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1 || { tail -n 40 "$dir.build.log" >&2; exit 1; }
}

# replace_block NAME FILE: puts FILE (its own markers included) in place of
# the block of docs/PERFORMANCE.md between "<!-- NAME table:" and
# "<!-- end of the NAME table -->".
replace_block() {
  local name=$1 block=$2 doc="$root/docs/PERFORMANCE.md"
  grep -q "^<!-- $name table:" "$doc" || return 0
  awk -v table="$block" -v start="^<!-- $name table:" -v end="^<!-- end of the $name table -->" '
    $0 ~ start { while ((getline line < table) > 0) print line; skipping = 1; next }
    $0 ~ end { skipping = 0; next }
    !skipping { print }' "$doc" >"$scratch/PERFORMANCE.md"
  cp "$scratch/PERFORMANCE.md" "$doc"
  echo "docs/PERFORMANCE.md: the $name table from this run"
}

# goal_rows PATTERN: the goal lines matching PATTERN as table rows. A goal
# line is "goal NAME... FIGURE BASELINE RATIO LIMIT RESULT", where LIMIT is
# an operator and a number, written together (">=0.95") or apart ("<= 2"),
# RATIO is "min/median/max" of the rounds (one figure when it is exact,
# a size or a count) and RESULT met, not met or unclear.
goal_rows() {
  grep "^goal $1" "$goals" | sed 's/^goal //' | awk '{
    op = 0
    for (i = 2; i <= NF; i++) if ($i ~ /^(<=|>=|==)/) { op = i; break }
    if (op < 5) next
    if ($op ~ /^(<=|>=|==)$/) { limit = $op " " $(op + 1); rest = op + 2 }
    else { limit = substr($op, 1, 2) " " substr($op, 3); rest = op + 1 }
    result = ""
    for (i = rest; i <= NF; i++) result = result (result == "" ? "" : " ") $i
    if (result == "not met") result = "**not met**"
    name = $1; for (i = 2; i <= op - 4; i++) name = name " " $i
    ratio = $(op - 1); gsub("/", " / ", ratio)
    printf "| %s | %s | %s | %s | %s | %s |\n", name, $(op - 3), $(op - 2), ratio, limit, result
  }'
}

run_line() {
  local cpu
  cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null)
  echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') on $(uname -sr), ${cpu:-unknown CPU}," \
    "$(nproc) CPUs$([ $quick -eq 1 ] && echo ', --quick (stores to 10^5 values, no Wine export)')."
}

# The registry calls' measurements (scripts/lib/registry-calls.sh).
. "$root/scripts/lib/registry-calls.sh"
if [ $calls_only -eq 1 ]; then
  echo "== build (release, -Oz, link-time optimisation): host, mingw x86_64"
  build "$out/host"
  build "$out/mingw-x86_64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-x86_64.cmake"
  registry_calls_count
  registry_calls_against_wine
  registry_calls_tables
  echo "== goals (figure, baseline, ratio, limit, result)"
  cat "$goals"
  exit 0
fi

echo "== build (release, -Oz, link-time optimisation): host, mingw i686, mingw x86_64"
mkdir -p "$out"
[ $footprint_only -eq 1 ] || build "$out/host"
for arch in i686 x86_64; do
  build "$out/mingw-$arch" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-$arch.cmake"
done
# The Windows CE program (the preset ce-x86's build): programs only, since its
# links take coredll alone.
cmake -S "$root" -B "$out/ce-x86" -DCMAKE_BUILD_TYPE=Release -DWRENFIELD_BUILD_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/ce-x86.cmake" >"$out/ce-x86.configure.log" 2>&1 &&
  cmake --build "$out/ce-x86" -j "$jobs" --target wrenfield >"$out/ce-x86.build.log" 2>&1 ||
  { tail -n 40 "$out/ce-x86.build.log" >&2; exit 1; }

echo "== footprint: stripped size, against the minimal C program"
# The footprint's rows of docs/PERFORMANCE.md, rewritten between its markers.
footprint_rows="$out/footprint.md"
printf '| figure | measured | baseline | ratio | goal | |\n|---|---|---|---|---|---|\n' >"$footprint_rows"
for arch in i686 x86_64; do
  dir="$out/mingw-$arch"
  strip="$arch-w64-mingw32-strip"
  objdump="$arch-w64-mingw32-objdump"
  "$strip" -o "$scratch/wrenfield.exe" "$dir/app/wrenfield.exe"
  "$strip" -o "$scratch/minimal.exe" "$dir/bench/minimal/wrenfield-minimal.exe"
  program=$(stat -c %s "$scratch/wrenfield.exe")
  minimal=$(stat -c %s "$scratch/minimal.exe")
  imports=$("$objdump" -p "$scratch/wrenfield.exe" | awk '/DLL Name/ {print $3}' | sort | tr '\n' ' ')
  # A runtime DLL would be anything beyond the system's own.
  runtime=$("$objdump" -p "$scratch/wrenfield.exe" | awk '/DLL Name/ {print tolower($3)}' |
            grep -v -E '^(kernel32|user32|advapi32|msvcrt)\.dll$' | tr '\n' ' ' || true)
  echo "footprint $arch wrenfield.exe $program minimal $minimal imports: $imports"
  awk -v a="$arch" -v p="$program" -v m="$minimal" 'BEGIN {
    r = p / m; printf "goal %-34s %12d %12d %8.3f %-6s %s\n", "size " a " vs minimal C", p, m, r,
    "<= 1.25", (r <= 1.25 ? "met" : "not met") }' | tee -a "$goals"
  printf 'goal %-34s %12s %12s %8s %-6s %s\n' "no runtime DLL $arch" "${runtime:-none}" "-" "-" \
    "none" "$([ -z "$runtime" ] && echo met || echo 'not met')" | tee -a "$goals"
  awk -v a="$arch" -v p="$program" -v m="$minimal" -v i="$imports" -v rt="${runtime:-none}" 'BEGIN {
    r = p / m
    printf "| release wrenfield.exe, %s, stripped | %d B | minimal C %d B | %.3f | <= 1.25 | %s |\n",
      a, p, m, r, (r <= 1.25 ? "met" : "**not met**")
    printf "| runtime DLLs beside the exe, %s | %s (imports %s) | | | none | %s |\n",
      a, rt, i, (rt == "none" ? "met" : "**not met**") }' >>"$footprint_rows"
done
# The CE program beside the MinGW one: the same code without the desktop's
# start-up and C run-time.
i686-w64-mingw32-strip -o "$scratch/wrenfield-ce.exe" "$out/ce-x86/app/wrenfield.exe"
i686-w64-mingw32-strip -o "$scratch/wrenfield.exe" "$out/mingw-i686/app/wrenfield.exe"
program=$(stat -c %s "$scratch/wrenfield-ce.exe")
mingw=$(stat -c %s "$scratch/wrenfield.exe")
imports=$(i686-w64-mingw32-objdump -p "$scratch/wrenfield-ce.exe" | awk '/DLL Name/ {print $3}' |
          sort | tr '\n' ' ')
echo "footprint ce-x86 wrenfield.exe $program mingw-i686 $mingw imports: $imports"
awk -v p="$program" -v m="$mingw" 'BEGIN {
  r = p / m; printf "goal %-34s %12d %12d %8.3f %-6s %s\n", "size CE x86 vs MinGW i686", p, m, r,
  "<= 0.5", (r <= 0.5 ? "met" : "not met") }' | tee -a "$goals"
awk -v p="$program" -v m="$mingw" -v i="$imports" 'BEGIN {
  r = p / m
  printf "| release wrenfield.exe, Windows CE x86 (imports %s), stripped | %d B | MinGW i686 %d B | %.3f | <= 0.5 | %s |\n",
    i, p, m, r, (r <= 0.5 ? "met" : "**not met**") }' >>"$footprint_rows"
doc="$root/docs/PERFORMANCE.md"
if grep -q '^<!-- footprint: ' "$doc" && grep -q '^<!-- end footprint -->' "$doc"; then
  awk -v rows="$footprint_rows" '
    /^<!-- end footprint -->/ { while ((getline line < rows) > 0) print line; skip = 0 }
    !skip { print }
    /^<!-- footprint: / { skip = 1 }' "$doc" >"$scratch/performance.md"
  cat "$scratch/performance.md" >"$doc"
  echo "docs/PERFORMANCE.md: footprint rows from this run"
fi

if [ $footprint_only -eq 1 ]; then
  echo "== goals (figure, baseline, ratio, limit, result)"
  cat "$goals"
  exit 0
fi

echo "== memory: the program's own allocations in one run (stub registry)"
"$out/host/bench/host/wrenfield-alloc-count" | tee "$out/alloc-count.txt" || true
grep '^goal' "$out/alloc-count.txt" >>"$goals" || true
mkdir -p "$scratch/alloc"
"$out/host/bench/host/wrenfield-alloc-stand-in" --store-dir="$scratch/alloc" |
  tee -a "$out/alloc-count.txt" || true

echo "== stand-in benchmarks (Google Benchmark)"
max_values=1000000
[ $quick -eq 1 ] && max_values=100000
mkdir -p "$scratch/stores"
# The store's real export: HKLM of a fresh Wine prefix, as `reg export`
# writes it (without --quick; the quick run uses a store laid out like one).
export_option=()
if [ $quick -eq 0 ]; then
  echo "== a fresh Wine prefix's HKLM, exported"
  export_prefix="$scratch/exportprefix"
  WINEPREFIX="$export_prefix" WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true
  if WINEPREFIX="$export_prefix" WINEDEBUG=-all wine reg export HKLM "$scratch/hklm.reg" /y \
       >/dev/null 2>&1 && [ -s "$scratch/hklm.reg" ]; then
    export_option=(--export="$scratch/hklm.reg")
    echo "export: $(stat -c %s "$scratch/hklm.reg") bytes"
    # `query HKLM /s` on that export: wrenfield-reg (the export as its
    # store, a lock file beside it) against Wine's reg, in 7 rounds that
    # time one of each in turn; the goal's ratio is taken round by round.
    reg_tool="$out/host/tools/wrenfield-reg"
    cp "$scratch/hklm.reg" "$scratch/query-store.reg" && : >"$scratch/query-store.reg.lock"
    seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
                awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'; }
    for _ in 1 2 3 4 5 6 7; do
      echo "$(seconds env WRENFIELD_REGISTRY="$scratch/query-store.reg" "$reg_tool" query HKLM /s)" \
        "$(seconds env WINEPREFIX="$export_prefix" WINEDEBUG=-all wine reg query HKLM /s)"
    done >"$out/query-rounds.txt"
    awk '{ printf "query HKLM /s round %d: wrenfield-reg %s s, Wine'"'"'s reg %s s\n", NR, $1, $2 }' \
      "$out/query-rounds.txt"
    awk -f "$root/scripts/lib/verdict.awk" -f "$root/scripts/lib/spread.awk" \
      -v name="reg query HKLM /s, Wine/tool" -v unit=s \
      -v limit=">=10" "$out/query-rounds.txt" | tee -a "$goals"
  fi
  WINEPREFIX="$export_prefix" wineserver -k 2>/dev/null || true
fi
"$out/host/bench/host/wrenfield-bench" --store-dir="$scratch/stores" \
  --store-data="$out/store.tsv" --max-values=$max_values "${export_option[@]}" \
  --benchmark_out="$out/host-bench.json" --benchmark_out_format=json \
  --benchmark_color=false | tee "$out/host-bench.txt"
grep '^goal ' "$out/host-bench.txt" | grep -v '(name)' >>"$goals" || true
rm -rf "$scratch/stores"

# The store's table in docs/PERFORMANCE.md, between its markers, from this
# run's goal lines: never typed in.
store_table() {
  echo "<!-- store table: written by scripts/bench.sh; do not edit -->"
  echo
  run_line
  echo "Times in ms (medians); the rewrites row counts renames of the store. Each ratio is"
  echo "taken per repetition, from its median round of each side (the run and its baseline"
  echo "timed in turn in the same rounds, the growth rows' two sizes too, or, for out-of-order"
  echo "against sorted and the sibling-key loads, their repetitions in the order they ran): met"
  echo "when every repetition is within the limit, not met when none is, unclear otherwise."
  echo
  echo "| goal | figure | baseline | ratio (min / median / max) | limit | result |"
  echo "|---|---|---|---|---|---|"
  goal_rows store
  grep '^info store' "$out/host-bench.txt" | sed 's/^info //; s/  */ /g' |
    awk '{ printf "\nAlso measured: %s\n", $0 }'
  echo
  echo "<!-- end of the store table -->"
}
store_table >"$scratch/store-table.md"
replace_block store "$scratch/store-table.md"

# The string's operations, medians of Google Benchmark's repetitions.
string_table() {
  echo "<!-- string table: written by scripts/bench.sh; do not edit -->"
  echo
  run_line
  echo
  echo "| operation | median |"
  echo "|---|---|"
  grep -E '^string/[^ ]+_median ' "$out/host-bench.txt" | awk '
    BEGIN {
      what["receive-1024-fresh"] = "receive buffer: new string, Reserve(1024), a short text, SetLength(-1)"
      what["reserve-1024-reused"] = "Reserve(1024) on a string already that large"
      what["setlength-scan-full-1024"] = "SetLength(-1) over 1,024 characters with no terminator (longest scan)"
      what["setlength-scan-short"] = "SetLength(-1) over a short text"
      what["copy-name-9"] = "copy of a 9-character name (\"Wrenfield\")"
      what["copy-name-13"] = "copy of a 13-character name (\"Platform type\")"
      what["assign-growing-9"] = "Assign of 9 characters over an empty name (grows: free + new)"
      what["assign-reused-9"] = "Assign of 9 characters into a string with room"
    }
    {
      name = $1; sub(/^string\//, "", name); sub(/_median$/, "", name); sub(/\/repeats:[0-9]+$/, "", name)
      printf "| %s | %s %s |\n", (name in what ? what[name] : name), $2, $3
    }'
  echo
  echo "<!-- end of the string table -->"
}
string_table >"$scratch/string-table.md"
replace_block string "$scratch/string-table.md"

echo "== plot"
if command -v gnuplot >/dev/null; then
  gnuplot -e "data='$out/store.tsv'; output='$root/docs/performance-store.png'" \
    "$root/bench/plot-store.gp"
  echo "docs/performance-store.png from $out/store.tsv"
else
  echo "bench: no gnuplot, so docs/performance-store.png is left as it was" \
    "(scripts/install-deps.sh bench installs gnuplot-nox); the tables are written"
fi

if [ $quick -eq 0 ]; then
  echo "== dispatch under Wine, pinned with wineserver to CPU 0"
  export WINEPREFIX="$wineprefix" WINEDEBUG=-all
  # The workload's window is a hidden top-level one, which Wine makes only
  # with its display driver: a virtual X server of the run's own, on the
  # first free display (-displayfd says which).
  Xvfb -displayfd 3 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
  [ -s "$scratch/display" ] || { echo "bench: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n 1 "$scratch/display")"
  # The wine server is started pinned, so everything it serves shares the CPU.
  # A fresh prefix (about 20 s), then a fresh pinned server without the
  # prefix set-up's processes, and one short warm-up run per program.
  taskset -c 0 wineboot -i >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
  taskset -c 0 wineserver -p 30
  for arch in i686 x86_64; do
    taskset -c 0 wine "$out/mingw-$arch/bench/wrenfield-dispatch-timing.exe" 2 >/dev/null || true
  done
  # Three processes of 300 rounds each (ten blocks of 30): a ratio that
  # moves between processes is seen to, so the goal's verdict comes from the
  # blocks of all three (scripts/lib/blocks.awk).
  for arch in i686 x86_64; do
    : >"$out/wine-dispatch-$arch.txt"
    for process in 1 2 3; do
      taskset -c 0 wine "$out/mingw-$arch/bench/wrenfield-dispatch-timing.exe" 300 |
        tr -d '\r' | sed "s/^dispatch /dispatch wine-$arch /; s/^goal wine dispatch /process $process: goal wine-$arch dispatch /" |
        tee -a "$out/wine-dispatch-$arch.txt" || true
    done
    for targets in one-window two-windows; do
      awk -f "$root/scripts/lib/verdict.awk" -f "$root/scripts/lib/blocks.awk" \
        -v arch="wine-$arch" -v targets="$targets" \
        -v limit=">=0.95" "$out/wine-dispatch-$arch.txt" | tee -a "$goals"
    done
  done
  wineserver -k || true
fi

# The dispatch and allocation goals' table, from this run's goal lines; a
# --quick run times nothing under Wine and leaves the table as it was.
if [ $quick -eq 0 ]; then
  {
    echo "<!-- goals table: written by scripts/bench.sh (a full run); do not edit -->"
    echo
    run_line
    echo
    echo "| goal | figure | baseline | ratio (min / median / max) | limit | result |"
    echo "|---|---|---|---|---|---|"
    goal_rows 'wine-'
    goal_rows 'allocations'
    echo
    echo "<!-- end of the goals table -->"
  } >"$scratch/goals-table.md"
  replace_block goals "$scratch/goals-table.md"
fi

# The registry calls: their system calls in every run, their speed against
# Wine's registry in a full one (scripts/lib/registry-calls.sh).
registry_calls_count
[ $quick -eq 1 ] || registry_calls_against_wine
registry_calls_tables

echo "== goals (figure, baseline, ratio, limit, result)"
cat "$goals"
awk '/ not met$/ {n++; next} / met$/ {m++; next} / unclear$/ {u++}
  END {printf "%d met, %d not met, %d unclear\n", m, n, u}' "$goals"
