#!/usr/bin/env bash
# Fuzzes one harness for as long as asked, with a random seed:
#   scripts/fuzz.sh HARNESS SECONDS [LIBFUZZER_OPTION...]
# HARNESS is fuzz_store_bytes, fuzz_store_text or fuzz_registry_ops. The run
# starts from the seed corpus in tests/fuzz/corpus/HARNESS and grows a copy
# in build/fuzz/work/HARNESS; a crash or a broken property is saved under
# build/fuzz/artifacts/ and minimised there (crash-*.min). Merging the grown
# corpus (-merge=1) prints its size before and after. Needs clang-14 and
# libclang-rt-14-dev (see scripts/install-deps.sh). WRENFIELD_JOBS sets the build jobs
# (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ $# -lt 2 ]; then
  echo "usage: $0 HARNESS SECONDS [LIBFUZZER_OPTION...]" >&2
  exit 2
fi
harness=$1 seconds=$2
shift 2
case "$harness" in
  fuzz_store_bytes|fuzz_store_text|fuzz_registry_ops) ;;
  *) echo "$0: unknown harness $harness" >&2; exit 2 ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${WRENFIELD_JOBS:-$(nproc 2>/dev/null || echo 2)}" >/dev/null
binary=$root/build/fuzz/tests/fuzz/$harness
work=$root/build/fuzz/work/$harness
artifacts=$root/build/fuzz/artifacts/$harness
mkdir -p "$work" "$artifacts"
cp -n "$root/tests/fuzz/corpus/$harness/"* "$work/" 2>/dev/null || true

dictionary=()
[ "$harness" = fuzz_registry_ops ] || dictionary=(-dict="$root/tests/fuzz/store.dict")
seed=${FUZZ_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
echo "== $harness: $seconds s, seed $seed, corpus $work"
status=0
"$binary" -seed="$seed" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 "${dictionary[@]}" \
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
