#!/usr/bin/env bash
# Fuzzes one harness for as long as asked, with a random seed:
#   scripts/fuzz.sh HARNESS SECONDS [LIBFUZZER_OPTION...]
# or exactly as one of the test command's runs of it does (its seed and
# number of executions, from a fresh copy of the seed corpus in
# build/fuzz/work-suite/HARNESS-N; FUZZ_SHARD=N picks the run, default 1):
#   scripts/fuzz.sh HARNESS suite [LIBFUZZER_OPTION...]
# HARNESS is fuzz_store_bytes, fuzz_store_text or fuzz_registry_ops. A timed
# run starts from the seed corpus in tests/fuzz/corpus/HARNESS and grows a
# copy in build/fuzz/work/HARNESS (FUZZ_SEED sets its seed); a crash or a
# broken property is saved under build/fuzz/artifacts/ and minimised there
# (crash-*.min). Merging the grown corpus (-merge=1) prints its size before
# and after. Needs clang-14 and libclang-rt-14-dev (see
# scripts/install-deps.sh). WRENFIELD_JOBS sets the build jobs (default:
# every core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=scripts/lib/fuzz-settings.sh
. "$root/scripts/lib/fuzz-settings.sh"

if [ $# -lt 2 ]; then
  echo "usage: $0 HARNESS SECONDS|suite [LIBFUZZER_OPTION...]" >&2
  exit 2
fi
harness=$1 length=$2
shift 2
if ! runs=$(fuzz_runs "$harness"); then
  echo "$0: unknown harness $harness (one of: $fuzz_harnesses)" >&2
  exit 2
fi
case "$length" in
  suite) ;;
  *[!0-9]*|'') echo "$0: $length is neither a number of seconds nor 'suite'" >&2; exit 2 ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${WRENFIELD_JOBS:-$(nproc 2>/dev/null || echo 2)}" >/dev/null
binary=$root/build/fuzz/tests/fuzz/$harness
dictionary=()
fuzz_reads_store "$harness" && dictionary=(-dict="$fuzz_dictionary")
if [ "$length" = suite ]; then
  # The suite's runs of the harness, one at a time: FUZZ_SHARD (1 to
  # fuzz_shards HARNESS, default 1) picks which, with its seed and count.
  shard=${FUZZ_SHARD:-1}
  work=$root/build/fuzz/work-suite/$harness-$shard
  artifacts=$root/build/fuzz/artifacts-suite/$harness-$shard
  rm -rf "$work" "$artifacts"
  seed=$((fuzz_seed + shard - 1))
  runs=$(fuzz_shard_runs "$harness")
  bound=(-runs="$runs" -max_total_time="$fuzz_time_bound")
  echo "== $harness: $runs executions, seed $seed, corpus $work"
else
  work=$root/build/fuzz/work/$harness
  artifacts=$root/build/fuzz/artifacts/$harness
  seed=${FUZZ_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
  bound=(-max_total_time="$length")
  echo "== $harness: $length s, seed $seed, corpus $work"
fi
mkdir -p "$work" "$artifacts"
cp -n "$root/tests/fuzz/corpus/$harness/"* "$work/" 2>/dev/null || true
status=0
"$binary" "${fuzz_options[@]}" -seed="$seed" "${bound[@]}" "${dictionary[@]}" \
  -artifact_prefix="$artifacts/" "$@" "$work" || status=$?

for crash in "$artifacts"/crash-* "$artifacts"/timeout-* "$artifacts"/oom-*; do
  [ -e "$crash" ] || continue
  case "$crash" in *.min) continue ;; esac
  [ -e "$crash.min" ] && continue
  echo "== minimising $crash"
  "$binary" -minimize_crash=1 -runs=20000 -exact_artifact_path="$crash.min" "$crash" \
    >/dev/null 2>&1 || true
done

merged=$(mktemp -d)
"$binary" -merge=1 "$merged" "$work" >/dev/null 2>&1 || true
echo "== corpus: $(find "$work" -type f | wc -l) files before -merge=1, $(find "$merged" -type f | wc -l) after"
rm -rf "$merged"
exit "$status"
