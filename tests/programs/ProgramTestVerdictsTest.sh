#!/usr/bin/env bash
# The verdicts of a program's test (cmake/RunProgramInHome.cmake), as the
# stand-in's CE profile: the ticker's right expectations pass, and each
# wrong one fails naming what differs: an exit code of any run, a text, a
# type, a value the key lacks, a value the key holds beyond the expected;
# brackets in the texts, which CMake's lists treat apart, included.
# Usage: ProgramTestVerdictsTest.sh CMAKE SCRIPT TICKER PROBE WRENFIELD_REG
set -u
cmake=$1 script=$2 ticker=$3 probe=$4 reg=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/program-verdicts.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
export WRENFIELD_PLATFORM=ce
failures=0

# verdict CODES VALUE... : runs $program once per exit code in CODES (a
# CMake list) from a fresh store and checks the key against the VALUEs,
# each "name|type|data"; prints the script's output, returns its status.
verdict() {
  local codes=$1 file count=0 value name type data
  shift
  file=$(mktemp "$work/expect.XXXXXX")
  printf 'set(KEY [=====[WrenfieldTicker]=====])\nset(EXIT_CODES %s)\n' "$codes" >"$file"
  for value in "$@"; do
    IFS='|' read -r name type data <<<"$value"
    printf 'set(VALUE_%d_NAME [=====[%s]=====])\nset(VALUE_%d_TYPE %s)\n' \
      "$count" "$name" "$count" "$type" >>"$file"
    printf 'set(VALUE_%d_CE [=====[%s]=====])\nset(VALUE_%d_DESKTOP [=====[]=====])\n' \
      "$count" "$data" "$count" >>"$file"
    count=$((count + 1))
  done
  printf 'set(VALUE_COUNT %d)\n' "$count" >>"$file"
  "$cmake" -DPROGRAM="$program" -DPROBE="$probe" -DEMULATOR= -DSTORE="$work/store.reg" \
    -DPROFILE=ce -DEXPECTATIONS="$file" -P "$script" 2>&1
}

result='Result|REG_SZ|window deleted at idle'
ticks='Ticks|REG_SZ|3'
launches='Launches|REG_DWORD|2'
type='Platform type|REG_SZ|PocketPC'
program=$ticker

if ! output=$(verdict '7;7' "$result" "$ticks" "$launches" "$type"); then
  printf 'the right expectations failed:\n%s\n' "$output" >&2
  failures=$((failures + 1))
fi

# what the failure must name | exit codes | values, each name|type|data, between @
wrong=(
  "run 1: exit code 7, expected 0|0;7|$result@$ticks@$launches@$type"
  "run 2: exit code 7, expected 3|7;3|$result@$ticks@$launches@$type"
  "Ticks	REG_SZ	4|7;7|$result@Ticks|REG_SZ|4@$launches@$type"
  "Launches	REG_SZ	2|7;7|$result@$ticks@Launches|REG_SZ|2@$type"
  "Launches	REG_DWORD	1|7;7|$result@$ticks@Launches|REG_DWORD|1@$type"
  "Platform type	REG_SZ	PocketPC|7;7|$result@$ticks@$launches@Platform type|REG_SZ|"
  "Extra	REG_SZ	x|7;7|$result@$ticks@$launches@$type@Extra|REG_SZ|x"
  "Ticks	REG_SZ	3|7;7|$result@$launches@$type"
)
for case in "${wrong[@]}"; do
  IFS='|' read -r words codes rest <<<"$case"
  IFS='@' read -r -a values <<<"$rest"
  if output=$(verdict "$codes" "${values[@]}"); then
    printf 'passed, expecting a failure naming "%s":\n%s\n' "$words" "$output" >&2
    failures=$((failures + 1))
  elif [[ "$output" != *"$words"* ]]; then
    printf 'failed without naming "%s":\n%s\n' "$words" "$output" >&2
    failures=$((failures + 1))
  fi
done

# Texts with brackets: a '[' in one value and a ']' in a later one.
program=$work/brackets.sh
cat >"$program" <<SCRIPT
#!/bin/sh
for value in 'b|x[' 'a|y' 'c|]'; do
  '$reg' add 'HKLM\\WrenfieldTicker' /v "\${value%%|*}" /d "\${value#*|}" /f >/dev/null || exit 1
done
SCRIPT
chmod +x "$program"
if ! output=$(verdict 0 'b|REG_SZ|x[' 'a|REG_SZ|y' 'c|REG_SZ|]'); then
  printf 'the right expectations of texts with brackets failed:\n%s\n' "$output" >&2
  failures=$((failures + 1))
fi
if output=$(verdict 0 'b|REG_SZ|x]' 'a|REG_SZ|y' 'c|REG_SZ|['); then
  printf 'brackets swapped passed:\n%s\n' "$output" >&2
  failures=$((failures + 1))
fi
echo "$((${#wrong[@]} + 3)) cases, $failures failed"
[ "$failures" -eq 0 ]
