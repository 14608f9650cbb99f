#!/usr/bin/env bash
# scripts/test.sh runs suites of different lanes side by side and adds up
# what each lane recorded: two suites, each in a lane of its own, wait for
# each other (each leaves a mark, then waits up to 20 s for the other's),
# so run one after the other the first would give up and fail. One of them
# also records a failure, which must reach the last line and the exit code.
# Usage: SuiteLanesTest.sh SCRIPTS_DIR
set -u
scripts=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/suite-lanes-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts/suites" "$work/scripts/lib"
cp "$scripts/test.sh" "$work/scripts/"
cp "$scripts/lib/junit.sh" "$work/scripts/lib/"
cat >"$work/scripts/suites/pair.sh" <<'SUITES'
meet() {  # meet MINE THEIRS: leaves MINE, then waits for THEIRS
  : >"$root/build/$1"
  for _ in $(seq 200); do
    [ -e "$root/build/$2" ] && return 0
    sleep 0.1
  done
  return 1
}
alpha_suite() { if meet alpha beta; then record alpha 2 0; else record alpha 0 1 "ran alone"; fi; }
beta_suite() { if meet beta alpha; then record beta 3 1; else record beta 0 1 "ran alone"; fi; }
extra_suites+=(alpha_suite beta_suite)
SUITES

output=$(WRENFIELD_SUITES="alpha_suite beta_suite" bash "$work/scripts/test.sh" 2>&1)
status=$?
problem=""
[ "$status" -eq 1 ] || problem+=" exit $status, expected 1;"
[[ "$output" == *"alpha: 2 passed, 0 failed"* ]] || problem+=" alpha did not pass;"
[[ "$output" == *"beta: 3 passed, 1 failed"* ]] || problem+=" beta's line is missing;"
[[ "$output" == *$'\n'"5 passed, 1 failed" ]] || problem+=" the last line is not the sum;"
grep -q '^alpha_suite [0-9]' "$work/build/logs/suite-times.txt" 2>/dev/null ||
  problem+=" no time for alpha_suite;"
if [ -n "$problem" ]; then
  printf '%s\n%s\n' "$problem" "$output" >&2
  echo "1 case, 1 failed"
  exit 1
fi
echo "1 case, 0 failed"
