# Sourced by scripts/test.sh: the fuzz harnesses built with libFuzzer (the
# `fuzz` preset, clang 14 with ASan, UBSan and implicit-integer-truncation),
# the seed corpus replayed file by file, then each harness fuzzed for 60 s
# with a fixed seed so the run is repeatable. The gcc builds replay the
# corpus as ctest tests too. The same clang build runs the string and
# registry wrapper tests, where a 16-bit count that wraps silently would be
# reported. Long runs with a random seed: scripts/fuzz.sh HARNESS SECONDS.

fuzz_packages="clang libclang-rt-14-dev"
fuzz_harnesses="fuzz_store_bytes fuzz_store_text fuzz_registry_ops"
fuzz_seconds=60
fuzz_asan_options=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1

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

fuzz_suite() {
  if ! fuzz_tools_present; then
    skip fuzz "$fuzz_packages"
    return
  fi
  local dir=$root/build/fuzz log=$logs/fuzz.log harness
  note "== fuzz: configure and build ($dir)"
  if ! cmake --preset fuzz >"$log" 2>&1 || ! cmake --build --preset fuzz -j "$jobs" >>"$log" 2>&1 ||
     ! cmake --build "$dir" -j "$jobs" --target support_tests registry_wrapper_tests >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    record fuzz 0 1 "build failed, see $log"
    return
  fi
  local tests
  for tests in support/support_tests support/registry_wrapper_tests; do
    if ASAN_OPTIONS=$fuzz_asan_options UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$dir/tests/$tests" >"$logs/clang-${tests#*/}.log" 2>&1; then
      record "clang sanitizers ${tests#*/}" 1 0
    else
      record "clang sanitizers ${tests#*/}" 0 1 "see $logs/clang-${tests#*/}.log"
    fi
  done
  # Replay: every corpus file once, each as its own run.
  local passed=0 failed=0 input
  for harness in $fuzz_harnesses; do
    for input in "$root/tests/fuzz/corpus/$harness"/*; do
      if "$dir/tests/fuzz/$harness" "$input" >>"$log" 2>&1; then
        passed=$((passed + 1))
      else
        failed=$((failed + 1))
        note "fuzz replay: $harness fails on $input (see $log)"
      fi
    done
  done
  record fuzz_replay "$passed" "$failed"
  # Fuzzing: a fixed seed, from a fresh copy of the seed corpus.
  for harness in $fuzz_harnesses; do
    fuzz_one "$harness"
  done
}

# fuzz_one HARNESS: fuzzes for fuzz_seconds and records the figures.
fuzz_one() {
  local harness=$1 dir=$root/build/fuzz
  local work=$dir/suite/$harness artifacts=$dir/suite/$harness-artifacts
  local log=$logs/fuzz-$harness.log
  rm -rf "$work" "$artifacts"
  mkdir -p "$work" "$artifacts"
  cp "$root/tests/fuzz/corpus/$harness/"* "$work/"
  local dictionary=()
  [ "$harness" = fuzz_registry_ops ] || dictionary=(-dict="$root/tests/fuzz/store.dict")
  note "== fuzz: $harness for $fuzz_seconds s"
  local status=0
  "$dir/tests/fuzz/$harness" -seed=1 -max_total_time=$fuzz_seconds -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 "${dictionary[@]}" \
    -artifact_prefix="$artifacts/" "$work" >"$log" 2>&1 || status=$?
  local runs speed cov
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  local figures="${runs:-?} executions, ${speed:-?} exec/s, ${cov:-cov: ?}, corpus $(find "$work" -type f | wc -l) files"
  if [ "$status" -eq 0 ]; then
    record "fuzz $harness" 1 0 "$figures"
  else
    grep -a -m 3 -E 'property failed|ERROR: |runtime error' "$log" >&2
    record "fuzz $harness" 0 1 "$figures; find saved in $artifacts, see $log"
  fi
}

extra_suites+=(fuzz_suite)
