# Sourced by scripts/test.sh: the gcc debug build's program and its string
# and registry unit tests under valgrind memcheck. Each run must end with
# "ERROR SUMMARY: 0 errors" and no byte in any leak kind. The program runs
# against a store of its own, once as the emulated device reports and once
# with GetVersionExW failing. Stress and fuzz runs stay out: too slow here.

# Valgrind replaces operator new even in the executable; the project's own
# (platform/common/Heap.cpp, on top of malloc, which memcheck still tracks)
# must stay, or the tests' allocation failures never happen.
valgrind_options=(--leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all
                  --track-origins=yes --error-exitcode=1 --soname-synonyms=somalloc=nouserintercepts)

# valgrind_run NAME COMMAND...: one memcheck run, recorded as passed or failed.
valgrind_run() {
  local name=$1 log=$logs/valgrind-$1.log
  shift
  local status=0
  valgrind "${valgrind_options[@]}" --log-file="$log" "$@" >"$log.out" 2>&1 || status=$?
  local leaked
  leaked=$(grep -E '(definitely|indirectly|possibly) lost:|still reachable:' "$log" |
           grep -Ev ' 0 bytes in 0 blocks' || true)
  if [ "$status" -eq 0 ] && grep -q 'ERROR SUMMARY: 0 errors' "$log" && [ -z "$leaked" ]; then
    record "valgrind $name" 1 0
  else
    grep -E 'ERROR SUMMARY|lost:|reachable:' "$log" >&2
    record "valgrind $name" 0 1 "exit $status, see $log"
  fi
}

valgrind_suite() {
  if ! command -v valgrind >/dev/null; then
    skip valgrind valgrind
    return
  fi
  local dir=$root/build/debug log=$logs/valgrind-build.log
  local targets=(wrenfield support_tests system_text_tests registry_wrapper_tests)
  with_build_lock debug cmake --preset debug >"$log" 2>&1
  # The registry's conformance tests join when their target exists.
  if cmake --build "$dir" --target help 2>/dev/null | grep -q 'registry_conformance_tests'; then
    targets+=(registry_conformance_tests)
  fi
  if ! with_build_lock debug cmake --build "$dir" -j "$jobs" --target "${targets[@]}" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    record valgrind 0 1 "build failed, see $log"
    return
  fi
  local store
  store=$(mktemp -d)
  WRENFIELD_REGISTRY=$store/registry.reg valgrind_run program "$dir/app/wrenfield"
  rm -rf "$store"
  valgrind_run support_tests "$dir/tests/support/support_tests"
  # A failing GetVersionExW is a test's device only: the text tests make it fail.
  valgrind_run system_text_tests "$dir/tests/support/system_text_tests"
  valgrind_run registry_wrapper_tests "$dir/tests/support/registry_wrapper_tests"
  if [[ " ${targets[*]} " == *" registry_conformance_tests "* ]]; then
    # The conformance tests pin the desktop's behaviour, as under Wine.
    WRENFIELD_PLATFORM=desktop valgrind_run registry_conformance_tests \
      "$dir/tests/platform/registry/registry_conformance_tests"
  fi
}

extra_suites+=(valgrind_suite)
