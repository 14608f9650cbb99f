# Sourced by scripts/suites/fuzz.sh and scripts/fuzz.sh: the fuzz harnesses
# and how the test command fuzzes them.

fuzz_harnesses="fuzz_store_bytes fuzz_store_text fuzz_registry_ops"
fuzz_seed=1
# A run that takes longer than this stops short of its count and fails.
fuzz_time_bound=900
fuzz_options=(-max_len=65536 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512
              -print_final_stats=1)
fuzz_asan_options=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1

# fuzz_runs HARNESS: the test command's executions for HARNESS, fixed so
# the work does not shrink when the machine is loaded. Each is at least
# what a 60 s run of that harness made on a quiet 15-core machine (253,099,
# 198,576 and 79,650) and at least the most a loaded 60 s run made
# (144,294; loaded runs went down to 38,022).
fuzz_runs() {
  case "$1" in
    fuzz_store_bytes) echo 260000 ;;
    fuzz_store_text) echo 200000 ;;
    fuzz_registry_ops) echo 150000 ;;
    *) return 1 ;;
  esac
}

# fuzz_shards HARNESS: how many runs share HARNESS's executions side by
# side, each with a seed of its own (fuzz_seed, fuzz_seed + 1, ...) from its
# own copy of the seed corpus, so the slowest harness (fuzz_registry_ops,
# about 1,300 executions a second on a quiet machine) does not set the
# phase's length alone.
fuzz_shards() {
  case "$1" in
    fuzz_registry_ops) echo 3 ;;
    fuzz_store_bytes | fuzz_store_text) echo 2 ;;
    *) echo 1 ;;
  esac
}

# fuzz_shard_runs HARNESS: each of its runs' executions, the harness's count
# divided among them (rounded up, so together they make at least it).
fuzz_shard_runs() {
  local runs shards
  runs=$(fuzz_runs "$1") || return 1
  shards=$(fuzz_shards "$1")
  echo $(((runs + shards - 1) / shards))
}

# The store files' tokens, for the harnesses that read store files
# (fuzz_reads_store HARNESS); the registry operations harness reads none.
fuzz_dictionary=$root/tests/fuzz/store.dict
fuzz_reads_store() { [ "$1" != fuzz_registry_ops ]; }
