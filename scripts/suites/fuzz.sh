# Sourced by scripts/test.sh: the fuzz harnesses built with libFuzzer (the
# `fuzz` preset, clang 14 with ASan, UBSan and implicit-integer-truncation),
# the seed corpus replayed file by file, then each harness fuzzed with fixed
# seeds for a fixed number of executions, from fresh copies of the seed
# corpus, so a run does the same work however loaded the machine is. A
# harness's executions are shared by a few runs with seeds of their own
# (fuzz_shards); all runs go side by side, as many at once as
# WRENFIELD_JOBS allows.
# The gcc builds replay the corpus as ctest tests too. The same clang build
# runs the string and registry wrapper tests, where a 16-bit count that
# wraps silently would be reported. Long runs with a random seed:
# scripts/fuzz.sh HARNESS SECONDS; this suite's run of one harness:
# scripts/fuzz.sh HARNESS suite.

fuzz_packages="clang libclang-rt-14-dev"
# shellcheck source=scripts/lib/fuzz-settings.sh
. "$root/scripts/lib/fuzz-settings.sh"

# True when clang 14 links a libFuzzer program on this machine.
fuzz_tools_present() {
  local probe
  command -v clang++-14 >/dev/null || return 1
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe/probe.cpp"
  clang++-14 -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
    >/dev/null 2>&1
  local status=$?
  rm -rf "$probe"
  return $status
}

# fuzz_start COMMAND...: runs COMMAND in the background once fewer than
# WRENFIELD_JOBS of this suite's runs are going.
fuzz_start() {
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  "$@" &
}

fuzz_suite() {
  if ! fuzz_tools_present; then
    skip fuzz "$fuzz_packages"
    return
  fi
  local dir=$root/build/fuzz log=$logs/fuzz.log harness
  local results=$dir/suite/results
  note "== fuzz: configure and build ($dir)"
  if ! cmake --preset fuzz >"$log" 2>&1 || ! cmake --build --preset fuzz -j "$jobs" >>"$log" 2>&1 ||
     ! cmake --build "$dir" -j "$jobs" --target support_tests registry_wrapper_tests >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    record fuzz 0 1 "build failed, see $log"
    return
  fi
  rm -rf "$results" && mkdir -p "$results"
  note "== fuzz: $(fuzz_plan), replay and the clang sanitizer tests, $jobs at a time"
  # The longest runs start first.
  local shard
  for harness in $fuzz_harnesses; do
    for shard in $(seq "$(fuzz_shards "$harness")"); do
      fuzz_start fuzz_one "$harness" "$shard" "$results/fuzz-$harness-$shard"
    done
  done
  local tests
  for tests in support_tests registry_wrapper_tests; do
    fuzz_start fuzz_clang_tests "$tests" "$results/clang-$tests"
  done
  for harness in $fuzz_harnesses; do
    fuzz_start fuzz_replay "$harness" "$results/replay-$harness"
  done
  wait
  # Recorded in a fixed order, whichever run ended first.
  for tests in support_tests registry_wrapper_tests; do
    fuzz_record "clang sanitizers $tests" "$results/clang-$tests"
  done
  local passed=0 failed=0 counts
  for harness in $fuzz_harnesses; do
    counts=$(cat "$results/replay-$harness" 2>/dev/null) || counts="0 1"
    set -- $counts
    passed=$((passed + $1)) failed=$((failed + $2))
  done
  record fuzz_replay "$passed" "$failed"
  for harness in $fuzz_harnesses; do
    fuzz_record_shards "$harness" "$results"
  done
}

# fuzz_record_shards HARNESS RESULTS: one record for the harness's runs:
# passed when every run made its count, with each run's figures.
fuzz_record_shards() {
  local harness=$1 shard line notes="" failed=0
  for shard in $(seq "$(fuzz_shards "$harness")"); do
    line=$(cat "$2/fuzz-$harness-$shard" 2>/dev/null) || line="failed the run left no result"
    case "$line" in
      "passed "*) notes+="${notes:+; }seed $((fuzz_seed + shard - 1)): ${line#passed }" ;;
      *) failed=1 notes+="${notes:+; }seed $((fuzz_seed + shard - 1)): ${line#failed }" ;;
    esac
  done
  if [ "$failed" -eq 0 ]; then
    record "fuzz $harness" 1 0 "$notes"
  else
    record "fuzz $harness" 0 1 "$notes"
  fi
}

# fuzz_plan: the executions each harness gets, for the suite's note.
fuzz_plan() {
  local harness plan=""
  for harness in $fuzz_harnesses; do
    plan="$plan${plan:+, }$harness $(fuzz_shards "$harness") x $(fuzz_shard_runs "$harness") executions"
  done
  printf 'seeds from %s, %s' "$fuzz_seed" "$plan"
}

# fuzz_record NAME RESULT: records what a background run left in RESULT,
# "passed NOTE" or "failed NOTE" (a missing file is a failure).
fuzz_record() {
  local line
  line=$(cat "$2" 2>/dev/null) || line="failed the run left no result"
  case "$line" in
    "passed "*) record "$1" 1 0 "${line#passed }" ;;
    "passed") record "$1" 1 0 ;;
    *) record "$1" 0 1 "${line#failed }" ;;
  esac
}

# fuzz_clang_tests TESTS RESULT: one unit test executable of the clang build.
fuzz_clang_tests() {
  local tests=$1 log=$logs/clang-$1.log
  if ASAN_OPTIONS=$fuzz_asan_options UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$root/build/fuzz/tests/support/$tests" >"$log" 2>&1; then
    echo passed >"$2"
  else
    echo "failed see $log" >"$2"
  fi
}

# fuzz_replay HARNESS RESULT: every corpus file of HARNESS once, each as its
# own run; RESULT gets "PASSED FAILED".
fuzz_replay() {
  local harness=$1 log=$logs/fuzz-replay-$1.log passed=0 failed=0 input
  : >"$log"
  for input in "$root/tests/fuzz/corpus/$harness"/*; do
    if "$root/build/fuzz/tests/fuzz/$harness" "$input" >>"$log" 2>&1; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      note "fuzz replay: $harness fails on $input (see $log)"
    fi
  done
  echo "$passed $failed" >"$2"
}

# fuzz_one HARNESS SHARD RESULT: fuzzes HARNESS for its run SHARD's fixed
# number of executions, with its seed; RESULT gets the figures. A run that
# stops short of its count (the time bound, a crash) fails.
fuzz_one() {
  local harness=$1 shard=$2 dir=$root/build/fuzz
  local work=$dir/suite/$harness-$shard artifacts=$dir/suite/$harness-$shard-artifacts
  local log=$logs/fuzz-$harness-$shard.log runs seed=$((fuzz_seed + $2 - 1))
  set -- "$1" "$3"
  runs=$(fuzz_shard_runs "$harness")
  rm -rf "$work" "$artifacts"
  mkdir -p "$work" "$artifacts"
  cp "$root/tests/fuzz/corpus/$harness/"* "$work/"
  local dictionary=() status=0
  fuzz_reads_store "$harness" && dictionary=(-dict="$fuzz_dictionary")
  "$dir/tests/fuzz/$harness" "${fuzz_options[@]}" -seed="$seed" -runs="$runs" \
    -max_total_time="$fuzz_time_bound" "${dictionary[@]}" \
    -artifact_prefix="$artifacts/" "$work" >"$log" 2>&1 || status=$?
  local executed speed cov
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  local figures="${executed:-?} executions, ${speed:-?} exec/s, ${cov:-cov: ?}, corpus $(find "$work" -type f | wc -l) files"
  if [ "$status" -ne 0 ]; then
    grep -a -m 3 -E 'property failed|ERROR: |runtime error' "$log" >&2
    echo "failed $figures; find saved in $artifacts, see $log" >"$2"
  elif [ "${executed:-0}" != "$runs" ]; then
    echo "failed $figures, not the $runs asked for (stopped at the $fuzz_time_bound s bound?), see $log" >"$2"
  else
    echo "passed $figures" >"$2"
  fi
}

extra_suites+=(fuzz_suite)
