# The registry calls' measurements, sourced by scripts/bench.sh (which sets
# root, out, scratch, wineprefix and goals):
#   registry_calls_count         the system calls of 2,000 calls of each kind
#                                through the stand-in, under strace
#   registry_calls_against_wine  the stand-in's speed against Wine's registry,
#                                the same program built with MinGW, in rounds
#   registry_calls_tables        both as tables of docs/PERFORMANCE.md (the
#                                Wine table only when this run measured it)
# The program is bench/common/RegistryCalls.cpp.

# The goals: a read through an open key at most 2 system calls on average,
# a write at most 4 (its durability stays at the key's close, counted
# apart).
calls_count_rounds=5
calls_per_count=2000
calls_wine_rounds=5
calls_cpu=0
calls_wine_measured=0

# calls_verdict NAME LIMIT FILE: from lines "WITH WITHOUT" (the system
# calls between the marks of a run making the calls and of one making none),
# the goal line: the medians, the calls per call round by round as
# min/median/max, and the verdict from their spread, as
# bench/common/Verdict.h gives it (met when every round is within the
# limit, not met when none is, unclear otherwise).
calls_verdict() {
  awk -f "$root/scripts/lib/verdict.awk" -f "$root/scripts/lib/per-call.awk" \
    -v name="$1" -v limit="$2" -v calls="$calls_per_count" "$3"
}

# calls_traced FILE: "INSIDE WHOLE" for a list strace wrote: the system calls
# between the program's two marks, and all of the run's.
calls_traced() {
  awk '/^(\[pid +[0-9]+\] |[0-9]+ +)?(---|\+\+\+)/ { next }
    /unlink(at)?\(.*"wrenfield-calls-end"/ { inside = 0; whole++; next }
    { whole++; if (inside) n++ }
    /unlink(at)?\(.*"wrenfield-calls-begin"/ { inside = 1 }
    END { print n + 0, whole + 0 }' "$1"
}

registry_calls_count() {
  echo "== registry calls: system calls of $calls_per_count calls of each kind, against none"
  local program="$out/host/bench/host/wrenfield-registry-calls"
  local dir="$scratch/calls-count" kind round with without
  mkdir -p "$dir"
  : >"$out/syscalls-kinds.txt"
  export WRENFIELD_REGISTRY="$dir/registry.reg"
  "$program" count query 0  # the store, its folder and lock made before anything is counted
  for kind in query set enum; do
    : >"$out/syscalls-$kind.txt"
    : >"$out/syscalls-$kind-after.txt"
    for round in $(seq "$calls_count_rounds"); do
      strace -f -o "$dir/with.txt" "$program" count "$kind" "$calls_per_count"
      strace -f -o "$dir/without.txt" "$program" count "$kind" 0
      read -r with with_whole < <(calls_traced "$dir/with.txt")
      read -r without without_whole < <(calls_traced "$dir/without.txt")
      echo "$with $without" >>"$out/syscalls-$kind.txt"
      # What the run makes beyond the calls and beyond the run without them:
      # the close after them (a flush point) and the exit.
      echo $(((with_whole - with) - (without_whole - without))) >>"$out/syscalls-$kind-after.txt"
    done
    # The last round's calls by system call, per call.
    awk -v calls="$calls_per_count" '
      /^(\[pid +[0-9]+\] |[0-9]+ +)?(---|\+\+\+)/ { next }
      /unlink(at)?\(.*"wrenfield-calls-end"/ { inside = 0 }
      inside { line = $0; sub(/^(\[pid +[0-9]+\] |[0-9]+ +)/, "", line); sub(/\(.*/, "", line); count[line]++ }
      /unlink(at)?\(.*"wrenfield-calls-begin"/ { inside = 1 }
      END { for (name in count) if (count[name] / calls >= 0.005) printf "%.2f %s\n", count[name] / calls, name }
    ' "$dir/with.txt" | sort -k1,1nr -k2 |
      awk -v kind="$kind" -v after="$(sort -n "$out/syscalls-$kind-after.txt" |
                                       awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')" '
        { line = line sprintf(" %s %s", $2, $1) }
        END { printf "info calls %s by system call:%s; after them (the close and the exit) %s\n",
                     kind, line, after }' |
      tee -a "$out/syscalls-kinds.txt"
  done
  unset WRENFIELD_REGISTRY
  calls_verdict "calls RegQueryValueExW syscalls" "<=2" "$out/syscalls-query.txt" | tee -a "$goals"
  calls_verdict "calls RegSetValueExW syscalls" "<=4" "$out/syscalls-set.txt" | tee -a "$goals"
  calls_verdict "calls RegEnumValueW syscalls" "<=2" "$out/syscalls-enum.txt" | tee -a "$goals"
}

registry_calls_against_wine() {
  echo "== registry calls against Wine's registry, both pinned with wineserver to CPU $calls_cpu"
  local program="$out/host/bench/host/wrenfield-registry-calls"
  local exe="$out/mingw-x86_64/bench/wrenfield-registry-calls.exe"
  local dir="$scratch/calls-time" round pattern
  mkdir -p "$dir"
  # The run's own prefix (made here when the dispatch timing has not made
  # it), and a fresh server pinned to the CPU both programs run on: a
  # request to a server on another CPU waits for a wake-up there, which
  # would time the scheduler rather than Wine's registry.
  export WINEPREFIX="$wineprefix" WINEDEBUG=-all
  [ -f "$wineprefix/system.reg" ] || taskset -c "$calls_cpu" wineboot -i >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
  taskset -c "$calls_cpu" wineserver -p 30
  stand_in() { WRENFIELD_REGISTRY="$dir/registry.reg" taskset -c "$calls_cpu" "$program" "$@"; }
  wine_side() { taskset -c "$calls_cpu" wine "$exe" "$@" | tr -d '\r'; }
  stand_in time 10 >/dev/null && wine_side time 10 >/dev/null  # warm-up
  for pattern in set create query enum; do : >"$out/calls-$pattern-rounds.txt"; done
  # Rounds alternate which side goes first; each round times every pattern
  # on both, and each pattern's ratio is taken round by round.
  for round in $(seq "$calls_wine_rounds"); do
    if [ $((round % 2)) -eq 1 ]; then
      stand_in time >"$dir/stand-in.txt" && wine_side time >"$dir/wine.txt"
    else
      wine_side time >"$dir/wine.txt" && stand_in time >"$dir/stand-in.txt"
    fi
    for pattern in set create query enum; do
      echo "$(awk -v p="$pattern" '$1 == "calls" && $2 == p { print $3 }' "$dir/stand-in.txt")" \
        "$(awk -v p="$pattern" '$1 == "calls" && $2 == p { print $3 }' "$dir/wine.txt")" \
        >>"$out/calls-$pattern-rounds.txt"
    done
    echo "calls round $round: stand-in $(awk '{ printf " %s %s", $2, $3 }' "$dir/stand-in.txt") s;" \
      "Wine $(awk '{ printf " %s %s", $2, $3 }' "$dir/wine.txt") s"
  done
  wineserver -k 2>/dev/null || true
  unset WINEPREFIX WINEDEBUG
  local verdict="$root/scripts/lib/verdict.awk" spread="$root/scripts/lib/spread.awk"
  awk -f "$verdict" -f "$spread" -v name="calls RegSetValueExW 10^5 vs Wine" -v unit=s -v limit=">=1.5" \
    "$out/calls-set-rounds.txt" | tee -a "$goals"
  awk -f "$verdict" -f "$spread" -v name="calls create+set+close 10^4x10 vs Wine" -v unit=s -v limit=">=0.5" \
    "$out/calls-create-rounds.txt" | tee -a "$goals"
  awk -f "$verdict" -f "$spread" -v name="calls RegQueryValueExW 10^5 vs Wine" -v unit=s -v limit=">=3" \
    "$out/calls-query-rounds.txt" | tee -a "$goals"
  awk -f "$verdict" -f "$spread" -v name="calls RegEnumValueW 10^5 vs Wine" -v unit=s -v limit=">=3" \
    "$out/calls-enum-rounds.txt" | tee -a "$goals"
  calls_wine_measured=1
}

registry_calls_tables() {
  {
    echo "<!-- syscalls table: written by scripts/bench.sh; do not edit -->"
    echo
    run_line
    echo "System calls (strace) between the marks around $calls_per_count calls through an open key"
    echo "(figure) and around none in the same program (baseline), medians of $calls_count_rounds"
    echo "rounds; per call: their difference over $calls_per_count, round by round. The system"
    echo "calls after them are the whole run's beyond the calls and beyond the run without them"
    echo "(the key's close, a flush point after the sets, and the exit), medians."
    echo
    echo "| calls | figure | baseline | per call (min / median / max) | limit | result |"
    echo "|---|---|---|---|---|---|"
    goal_rows 'calls [A-Za-z]* syscalls' | sed 's/^| calls /| /'
    sed 's/^info calls \([a-z]*\) by system call:/\1:/' "$out/syscalls-kinds.txt" 2>/dev/null |
      awk '{ printf "\nPer call by system call (last round), %s\n", $0 }'
    echo
    echo "<!-- end of the syscalls table -->"
  } >"$scratch/syscalls-table.md"
  replace_block syscalls "$scratch/syscalls-table.md"
  rm -f "$out/syscalls-kinds.txt"
  [ "$calls_wine_measured" -eq 1 ] || return 0
  {
    echo "<!-- wine-calls table: written by scripts/bench.sh (a full run, or --calls); do not edit -->"
    echo
    run_line
    echo "Seconds (medians of $calls_wine_rounds rounds): the stand-in (figure) and Wine (baseline),"
    echo "both pinned with wineserver to CPU $calls_cpu; the ratio is Wine's time over the"
    echo "stand-in's (how many times as fast the stand-in is), round by round."
    echo
    echo "| pattern | stand-in | Wine | speed vs Wine (min / median / max) | limit | result |"
    echo "|---|---|---|---|---|---|"
    goal_rows 'calls .* vs Wine' | sed 's/^| calls /| /'
    echo
    echo "<!-- end of the wine-calls table -->"
  } >"$scratch/wine-calls-table.md"
  replace_block wine-calls "$scratch/wine-calls-table.md"
}
