#!/usr/bin/env bash
# cmake/toolchains/wine-launch.sh against a stand-in `wine` that counts its
# starts and ends as told: the program is started again only when Wine's
# shell reports it could not start it, never after a run that ended, a
# crash included.
# Usage: WineLaunchTest.sh WINE_LAUNCH
set -u
launch=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/wine-launch-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cat >"$work/wine" <<'FAKE'
#!/usr/bin/env bash
# Start n: prints line n of FAKE_OUTPUTS and exits with word n of FAKE_CODES.
echo x >>"$FAKE_COUNT"
n=$(wc -l <"$FAKE_COUNT")
line=$(sed -n "${n}p" <<<"$FAKE_OUTPUTS")
[ -n "$line" ] && echo "$line"
codes=($FAKE_CODES)
exit "${codes[$((n - 1))]:-0}"
FAKE
chmod +x "$work/wine"
# A slow copier in front of the real one: whether a start is repeated must
# not depend on how soon copies of the streams are written.
cat >"$work/tee" <<'SLOW'
#!/usr/bin/env bash
sleep 0.3
exec /usr/bin/tee "$@"
SLOW
chmod +x "$work/tee"

failures=0
# description | exit codes of the starts | outputs of the starts | starts | exit
cases=(
  "a run that succeeds|0|ran|1|0"
  "a run that fails|3|ran|1|3"
  "Wine dies of SIGSEGV after the program ran|139|ran|1|139"
  "a program that ran and ended with 1|1|ran|1|1"
  "Wine's shell could not start it, then it runs|1 0|ShellExecuteEx failed: File not found.
ran|2|0"
  "Wine's shell could not start it twice|1 1|ShellExecuteEx failed: File not found.
ShellExecuteEx failed: File not found.|2|1"
  "the shell's words with another exit code|139|ShellExecuteEx failed: File not found.|1|139"
)
for case in "${cases[@]}"; do
  IFS='|' read -r -d '' what codes outputs starts expected <<<"$case"
  expected=${expected%$'\n'}
  count="$work/count"
  : >"$count"
  PATH="$work:$PATH" FAKE_COUNT=$count FAKE_CODES=$codes FAKE_OUTPUTS=$outputs \
    bash "$launch" program.exe >/dev/null 2>&1
  status=$?
  seen=$(wc -l <"$count")
  if [ "$status" -ne "$expected" ] || [ "$seen" -ne "$starts" ]; then
    echo "$what: $seen starts and exit $status, expected $starts and $expected" >&2
    failures=$((failures + 1))
  fi
done
echo "${#cases[@]} cases, $failures failed"
[ "$failures" -eq 0 ]
