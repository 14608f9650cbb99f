# Sourced by scripts/test.sh: the Windows CE build (the preset ce-x86) and its
# programs run under Wine through the project's coredll.dll. Checks, each
# counted:
# - format: every program is a CE executable (subsystem 9, version 4.20)
#   whose only DLL is coredll.dll;
# - refusals: a program whose own code makes a call outside the list
#   (tests/imports/probes) fails to link, the call named; one that makes
#   none links;
# - runs, in one fresh Wine prefix under xvfb-run (as wine.sh sets one up):
#   wrenfield writes CE's answers, the device's own and those the settings
#   give, read back with `wine reg query`; the ticker ends with 7 and
#   leaves its text; the start-up's probe (tests/ce) writes what its
#   start-up passed to WinMain and the order of its static constructors.
# CE on x86 is 32-bit only, so there is one architecture: i686, in the
# 64-bit prefix's 32-bit half.

ce_packages="wine wine32:i386 g++-mingw-w64-i686 xvfb xauth"
ce_suite_file=${BASH_SOURCE[0]}

# ce_check NAME COMMAND...: runs a check and records its verdict.
ce_check() {
  local name=$1
  shift
  if "$@" >>"$ce_log" 2>&1; then
    ce_passed=$((ce_passed + 1))
  else
    ce_failed=$((ce_failed + 1))
    note "ce-x86: $name failed (see $ce_log)"
  fi
  echo "ce-x86 check: $name" >>"$ce_log"
}

# ce_format EXE: a CE GUI executable of version 4.20 importing coredll.dll alone.
ce_format() {
  local header
  header=$(i686-w64-mingw32-objdump -p "$1") || return 1
  grep -Eq '^Subsystem[[:space:]]+00000009' <<<"$header" &&
    grep -Eq '^MajorSubsystemVersion[[:space:]]+4$' <<<"$header" &&
    grep -Eq '^MinorSubsystemVersion[[:space:]]+20$' <<<"$header" &&
    [ "$(awk '/DLL Name:/ {print $3}' <<<"$header")" = coredll.dll ]
}

# ce_refused DIR PROBE CALL: the probe's link fails and names CALL with the list.
ce_refused() {
  local output
  output=$(cmake --build "$1" --target "import_probe_$2" 2>&1)
  echo "$output" | tail -n 5
  ! grep -q "Built target import_probe_$2" <<<"$output" &&
    grep -Fq "ce-x86 link: $3 is not among the calls Windows CE's core library offers" <<<"$output" &&
    grep -Fq "tests/imports/coredll.txt" <<<"$output"
}

# ce_value KEY NAME: the REG_SZ text of HKLM\KEY's value NAME, as Wine's reg prints it.
ce_value() {
  wine reg query "HKLM\\$1" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n -E "s/^ +$2 +REG_SZ +(.*)$/\1/p"
}

# ce_run EXPECTED_EXIT KEY NAME=TEXT... -- ENVIRONMENT... -- PROGRAM ARGS...:
# runs PROGRAM with ENVIRONMENT after deleting KEY; checks its exit code and
# each value it leaves.
ce_run() {
  local expected=$1 key=$2 values=() settings=() status pair got ok=0
  shift 2
  while [ "$1" != -- ]; do values+=("$1"); shift; done
  shift
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  wine reg delete "HKLM\\$key" /f >/dev/null 2>&1
  env "${settings[@]}" wine "$@"
  status=$?
  echo "$* ${settings[*]}: exit $status (expected $expected)"
  [ "$status" -eq "$expected" ] || ok=1
  for pair in "${values[@]}"; do
    got=$(ce_value "$key" "${pair%%=*}")
    echo "  ${pair%%=*}: \"$got\" (expected \"${pair#*=}\")"
    [ "$got" = "${pair#*=}" ] || ok=1
  done
  return $ok
}

# The runs, inside one Wine session; each check's verdict goes to RESULTS.
# The start-up's probe: the instance is the program's image, the command
# line is the device's (without the program's name), the show command is
# SW_SHOWNORMAL (Wine's start-up information names none), and the static
# constructors ran as GCC's list means them to, from its end: the
# init_priority object first, then the others in the order the link-time
# optimiser merged them (here the later translation unit's first).
ce_session_steps() {
  local bin=$1 probes=$2 results=$3
  ce_step() { local name=$1; shift; if "$@"; then echo "ok $name"; else echo "failed $name"; fi >>"$results"; }
  ce_step run.wrenfield.device ce_run 0 Wrenfield "OEM info=Wrenfield Emulated Handheld" \
    "Platform type=PocketPC" "SysVer=4.20" -- -- "$bin/wrenfield.exe"
  ce_step run.wrenfield.settings ce_run 0 Wrenfield "OEM info=Acme Field Unit 7" \
    "Platform type=Jornada" "SysVer=5.1" -- "WRENFIELD_OEM_INFO=Acme Field Unit 7" \
    WRENFIELD_PLATFORM_TYPE=Jornada WRENFIELD_OS_VERSION=5.1.2 -- "$bin/wrenfield.exe"
  ce_step run.ticker ce_run 7 WrenfieldTicker "Result=window deleted at idle" -- -- \
    "$bin/wrenfield-ticker.exe"
  ce_step run.startup ce_run 0 WrenfieldCeStartup "Instance=module" 'CommandLine=alpha "b c"' \
    "Show=1" "Order=PBA" -- -- "$probes/ce_startup_probe.exe" alpha "b c"
}

ce_suite() {
  local name=ce-x86 dir="$root/build/ce-x86" probes="$root/build/ce-x86-probes"
  if ! command -v i686-w64-mingw32-g++-posix >/dev/null || ! command -v i686-w64-mingw32-dlltool >/dev/null ||
     ! command -v wine >/dev/null || ! command -v xvfb-run >/dev/null || ! command -v xauth >/dev/null ||
     [ ! -e /usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll ]; then
    skip "$name" "$ce_packages"
    return
  fi
  ce_log="$logs/$name.log"
  ce_passed=0
  ce_failed=0
  : >"$ce_log"
  note "== $name: configure and build ($dir)"
  if ! cmake --preset ce-x86 >>"$ce_log" 2>&1 || ! cmake --build --preset ce-x86 -j "$jobs" >>"$ce_log" 2>&1; then
    tail -n 40 "$ce_log" >&2
    record "$name" 0 1 "build failed, see $ce_log"
    return
  fi
  local program
  for program in wrenfield wrenfield-ticker; do
    ce_check "format.$program" ce_format "$dir/bin/$program.exe"
  done
  note "== $name: calls outside the list refused at link time ($probes)"
  if cmake -S "$root" -B "$probes" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/ce-x86.cmake" \
       -DCMAKE_BUILD_TYPE=Release -DWRENFIELD_BUILD_TESTS=OFF -DWRENFIELD_IMPORT_PROBES=ON \
       -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$probes/bin" >>"$ce_log" 2>&1; then
    local probe call
    for probe in abort:abort fputs:fputs exit:exit startup_info:GetStartupInfoW "terminate:std::terminate()"; do
      call=${probe#*:}
      ce_check "refused.${probe%%:*}" ce_refused "$probes" "${probe%%:*}" "$call"
    done
    ce_check linked.none cmake --build "$probes" --target import_probe_none
    ce_check linked.startup_probe cmake --build "$probes" --target ce_startup_probe coredll
  else
    ce_check "probes configured" false
  fi
  note "== $name: run under Wine through the project's coredll.dll"
  local results="$logs/$name.runs"
  : >"$results"
  # wine.sh's session sources only its own file: the steps source this one.
  wine_session bash -c '. "$0"; ce_session_steps "$@"' "$ce_suite_file" "$dir/bin" "$probes/bin" \
    "$results" >>"$ce_log" 2>&1
  local verdict check
  for check in run.wrenfield.device run.wrenfield.settings run.ticker run.startup; do
    verdict=$(awk -v c="$check" '$2 == c {print $1}' "$results")
    if [ "$verdict" = ok ]; then
      ce_passed=$((ce_passed + 1))
    else
      ce_failed=$((ce_failed + 1))
      note "ce-x86: $check ${verdict:-did not run} (see $ce_log)"
    fi
  done
  record "$name" "$ce_passed" "$ce_failed"
}

extra_suites+=(ce_suite)
