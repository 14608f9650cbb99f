#!/usr/bin/env bash
# Runs the import check on a probe and expects its verdict:
#   ExpectVerdict.sh pass|fail PATTERN CHECK...
# The check must end as VERDICT says and its report must match PATTERN (an
# extended regular expression), so a refusal for another reason does not
# count.
set -u
verdict=$1 pattern=$2
shift 2
report=$("$@" 2>&1)
status=$?
printf '%s\n' "$report"
case $verdict in
  pass) [ "$status" -eq 0 ] || { echo "expected the check to pass; it exited $status"; exit 1; } ;;
  fail) [ "$status" -ne 0 ] || { echo "expected the check to refuse the probe; it passed"; exit 1; } ;;
  *) echo "unknown verdict '$verdict'"; exit 2 ;;
esac
grep -Eq -- "$pattern" <<<"$report" || { echo "the report does not match: $pattern"; exit 1; }
