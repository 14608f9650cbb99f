#!/usr/bin/env bash
# wrenfield_add_program_test's arguments, read in CMake's script mode: each
# malformed call stops with its message, and a good one writes the
# expectations its test reads, empty texts, spaces and semicolons kept.
# Usage: ProgramTestArgumentsTest.sh CMAKE MODULE
set -u
cmake=$1 module=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/program-test-args.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0

# call CALL: runs the call in script mode in a folder of its own; prints
# CMake's output and returns its status.
call() {
  local dir
  dir=$(mktemp -d "$work/case.XXXXXX")
  printf 'set(WRENFIELD_BUILD_TESTS OFF)\ninclude([[%s]])\n%s\n' "$module" "$1" >"$dir/case.cmake"
  (cd "$dir" && "$cmake" -P case.cmake 2>&1)
}

# call | words the failure must name
bad=(
  'wrenfield_add_program_test(p RUNS 2)|KEY "": one ASCII key path'
  'wrenfield_add_program_test(p KEY K RUNS 0)|RUNS 0'
  'wrenfield_add_program_test(p KEY K RUNS 3 EXIT_CODE 1 2)|2 exit codes for 3 runs'
  'wrenfield_add_program_test(p KEY K EXIT_CODE)|EXIT_CODE needs a number'
  'wrenfield_add_program_test(p KEY K EXIT_CODE -1)|EXIT_CODE -1: the homes report 0 to 255'
  'wrenfield_add_program_test(p KEY K RUNS 2 EXIT_CODE 7 263)|EXIT_CODE 263: the homes report'
  'wrenfield_add_program_test(p KEY K VALUE "a" REG_SZ)|VALUE needs a name, a type and the data'
  'wrenfield_add_program_test(p KEY K VALUE "a" REG_BINARY "00")|type REG_BINARY'
  'wrenfield_add_program_test(p KEY K VALUE "a" REG_DWORD "07")|"07" is no REG_DWORD'
  'wrenfield_add_program_test(p KEY K VALUE "a" REG_DWORD "4294967296")|is no REG_DWORD'
  'wrenfield_add_program_test(p KEY K VALUE "a" REG_SZ "x" DESKTOP)|DESKTOP needs the data'
  'wrenfield_add_program_test(p KEY K TIMES 2)|unknown argument "TIMES"'
  'wrenfield_add_program_test(p KEY "K;L")|one ASCII key path'
)
for case in "${bad[@]}"; do
  text=${case%%|*} words=${case#*|}
  if output=$(call "$text"); then
    echo "accepted: $text" >&2
    failures=$((failures + 1))
  elif [[ "$output" != *"$words"* ]]; then
    printf 'refused without "%s": %s\n%s\n' "$words" "$text" "$output" >&2
    failures=$((failures + 1))
  fi
done

# A good call: read back what it wrote.
good='wrenfield_add_program_test(p KEY Some\\Key RUNS 3 EXIT_CODE 4
  VALUE "" REG_SZ ""
  VALUE "a b;c" REG_SZ "x;y" DESKTOP ""
  VALUE "n" REG_DWORD 4294967295)
include(p.program-test.cmake)
message(STATUS "key=[${KEY}] codes=[${EXIT_CODES}] count=${VALUE_COUNT}")
foreach(v 0 1 2)
  message(STATUS "${v}=[${VALUE_${v}_NAME}|${VALUE_${v}_TYPE}|${VALUE_${v}_CE}|${VALUE_${v}_DESKTOP}]")
endforeach()'
expected='-- key=[Some\Key] codes=[4;4;4] count=3
-- 0=[|REG_SZ||]
-- 1=[a b;c|REG_SZ|x;y|]
-- 2=[n|REG_DWORD|4294967295|4294967295]'
if ! output=$(call "$good") || [ "$output" != "$expected" ]; then
  printf 'the good call wrote:\n%s\nexpected:\n%s\n' "$output" "$expected" >&2
  failures=$((failures + 1))
fi
echo "$((${#bad[@]} + 1)) cases, $failures failed"
[ "$failures" -eq 0 ]
