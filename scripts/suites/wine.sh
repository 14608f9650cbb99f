# Sourced by scripts/test.sh: the Win32 builds (MinGW-w64, i686 and x86_64)
# with their tests under Wine, the end-to-end tests against the Linux build,
# and the conformance check that the stand-in and Wine agree.
#
# Each Win32 suite runs in one fresh, temporary Wine prefix under one X
# server (xvfb-run), so tests that need a display get one and no Wine
# process outlives the run.

wine_packages="wine wine64 wine32:i386 g++-mingw-w64-i686 g++-mingw-w64-x86-64 xvfb xauth"
# The executables whose tests the stand-in and Wine must agree on.
wine_suite_file=${BASH_SOURCE[0]}
wine_launch=$(cd "$(dirname "$wine_suite_file")/../../cmake/toolchains" && pwd)/wine-launch.sh
conformance_tests="platform/window/window_conformance_tests platform/registry/registry_conformance_tests platform/system/system_conformance_tests"

wine_tools_present() {  # wine_tools_present ARCH
  command -v "$1-w64-mingw32-g++-posix" >/dev/null && command -v wine >/dev/null &&
    command -v wineserver >/dev/null && command -v xvfb-run >/dev/null && command -v xauth >/dev/null &&
    { [ "$1" != i686 ] || [ -e /usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll ]; }
}

# The steps inside one Wine session: the tests, then the end-to-end tests
# (the test presets mingw-ARCH and mingw-ARCH-e2e, each leaving its JUnit
# report in LOGS), then each conformance executable's own report for the
# conformance suite, the three side by side (they share no key or window).
# Now and then Wine itself crashes as a process ends, after the program
# has run and reported (gtest's "[  PASSED  ]" followed by a segmentation
# fault of the wine process). The launcher never starts a program twice, as
# the run may have counted itself; a test that fails is run once more
# whole instead (--repeat until-pass:2), from the fresh state each test
# makes for itself, so a fault of the program's own must fail twice.
wine_session_steps() {
  local dir=$1 jobs=$2 logs=$3 arch=$4 test
  ctest --preset "mingw-$arch" -j "$jobs" --repeat until-pass:2 \
    --output-junit "$logs/win32-$arch.junit.xml" >"$logs/win32-$arch.test.log" 2>&1
  ctest --preset "mingw-$arch-e2e" -j "$jobs" --repeat until-pass:2 \
    --output-junit "$logs/e2e-$arch.junit.xml" >"$logs/e2e-$arch.log" 2>&1
  mkdir -p "$dir/conformance"
  for test in $conformance_tests; do
    "$wine_launch" "$dir/tests/$test.exe" >"$dir/conformance/${test##*/}.txt" 2>&1 &
  done
  wait
}
# wine_session FUNCTION ARGS...: runs FUNCTION (of this file) in a new Wine
# prefix under xvfb-run, then ends the prefix's Wine processes and removes it.
wine_session() {
  local prefix
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/wrenfield-wine.XXXXXX") || return 1
  (
    export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
    # No Mono or Gecko installer prompts while the prefix is created.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    trap 'wineserver -k >/dev/null 2>&1; rm -rf "$WINEPREFIX"' EXIT
    # A persistent wineserver serves every test; a single first process
    # starts the desktop before the parallel tests begin.
    # Sessions start side by side (the lanes of scripts/test.sh): each
    # looks for a free display from a number of its own.
    xvfb-run -a -n $((100 + BASHPID % 800)) bash -c '
      . "$0"
      wineboot -i >/dev/null 2>&1 && wineserver -w && wineserver -p &&
        wine cmd /c exit >/dev/null 2>&1 || { echo "Wine prefix could not be created" >&2; exit 1; }
      "$@"
      status=$?
      wineserver -k
      exit $status' "$wine_suite_file" "$@"
  )
}

# win32_suite ARCH: build with MinGW (the presets mingw-ARCH), with the Linux
# build the end-to-end tests use beside it (debug), then test under Wine.
win32_suite() {
  local arch=$1 name="win32-$1" dir="$root/build/mingw-$1"
  if ! wine_tools_present "$arch"; then
    skip "$name" "$wine_packages"
    skip "e2e-$arch" "$wine_packages"
    return
  fi
  local log="$logs/$name.log"
  note "== $name: configure and build ($dir)"
  if ! cmake --preset "mingw-$arch" >"$log" 2>&1 ||
     ! cmake --build --preset "mingw-$arch" -j "$jobs" >>"$log" 2>&1 ||
     ! with_build_lock debug cmake --preset debug >>"$log" 2>&1 ||
     ! with_build_lock debug cmake --build --preset debug -j "$jobs" \
         --target wrenfield wrenfield-reg e2e_sample_writer >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    record "$name" 0 1 "build failed, see $log"
    record "e2e-$arch" 0 1 "build failed, see $log"
    return
  fi
  note "== $name: test under Wine"
  # A session that cannot start leaves no report of an earlier run behind.
  rm -rf "$logs/$name.junit.xml" "$logs/e2e-$arch.junit.xml" "$dir/conformance"
  if ! wine_session wine_session_steps "$dir" "$jobs" "$logs" "$arch" >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
  fi
  record_ctest "$name" "$logs/$name.junit.xml" "$logs/$name.test.log"
  record_ctest "e2e-$arch" "$logs/e2e-$arch.junit.xml" "$logs/e2e-$arch.log"
}

# gtest_results REPORT: "NAME OK" or "NAME FAILED" for each test in a
# GoogleTest report (Wine's copy has CRLF line ends).
gtest_results() {
  tr -d '\r' <"$1" |
    sed -n -E 's/^\[ +(OK|FAILED) +\] ([A-Za-z0-9_./]+) \([0-9]+ ms\)$/\2 \1/p'
}

# The conformance tests, held to agreement: every test of the three
# executables passes against the stand-in (its desktop platform) and under
# both Wine builds.
conformance_suite() {
  local homes=() home test name failed=0 passed=0 report
  for arch in i686 x86_64; do
    wine_tools_present "$arch" && homes+=("$arch")
  done
  if [ ${#homes[@]} -eq 0 ]; then
    skip conformance "$wine_packages"
    return
  fi
  note "== conformance: the stand-in against Wine (${homes[*]})"
  local work="$logs/conformance"
  rm -rf "$work" && mkdir -p "$work"
  for test in $conformance_tests; do
    name=${test##*/}
    # The conformance tests pin the desktop: the stand-in runs as the desktop.
    WRENFIELD_PLATFORM=desktop "$root/build/debug/tests/$test" >"$work/$name.txt" 2>&1
    gtest_results "$work/$name.txt" >"$work/$name.results.stand-in"
    for home in "${homes[@]}"; do
      report="$root/build/mingw-$home/conformance/$name.txt"
      if [ -f "$report" ]; then gtest_results "$report"; fi >"$work/$name.results.$home"
    done
  done
  # One line per test: its name and its result in each home ("-" when it
  # did not run there).
  local table="$work/table.txt"
  for test in $conformance_tests; do
    name=${test##*/}
    cat "$work/$name".results.* | cut -d' ' -f1 | sort -u | while read -r case_name; do
      printf '%s' "$case_name"
      for home in stand-in "${homes[@]}"; do
        printf ' %s=%s' "$home" "$(awk -v n="$case_name" '$1 == n {print $2}' "$work/$name.results.$home" | head -n 1)"
      done
      printf '\n'
    done
  done | sed -E 's/=( |$)/=-\1/g' >"$table"
  passed=$(grep -c -v -E '=(FAILED|-)( |$)' "$table")
  failed=$(grep -c -E '=(FAILED|-)( |$)' "$table")
  if [ "$failed" -ne 0 ]; then
    note "conformance: tests that do not pass in every home:"
    grep -E '=(FAILED|-)( |$)' "$table" >&2
  fi
  if [ "$passed" -eq 0 ] && [ "$failed" -eq 0 ]; then
    record conformance 0 1 "no conformance test ran, see $work"
  else
    record conformance "$passed" "$failed"
  fi
}

win32_i686_suite() { win32_suite i686; }
win32_x86_64_suite() { win32_suite x86_64; }
extra_suites+=(win32_i686_suite win32_x86_64_suite conformance_suite)
