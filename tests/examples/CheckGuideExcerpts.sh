#!/usr/bin/env bash
# Fails when a code excerpt of a guide no longer appears, word for word, in
# the file it says it comes from. An excerpt is a fenced block right after
# a line "<!-- from PATH -->" (PATH relative to the source tree).
#   CheckGuideExcerpts.sh SOURCE_DIR GUIDE
set -u
source_dir=$1 guide=$2
checked=0 broken=0
from="" block="" lines=0 inside=0 expect_fence=0
while IFS= read -r line || [ -n "$line" ]; do
  if [ "$inside" -eq 1 ]; then
    if [ "$line" = '```' ]; then
      inside=0
      checked=$((checked + 1))
      if [ ! -f "$source_dir/$from" ]; then
        echo "$guide: excerpt from $from: no such file" >&2
        broken=$((broken + 1))
      elif [[ "$(cat "$source_dir/$from")" != *"$block"* ]]; then
        printf '%s: excerpt not found in %s:\n%s\n' "$guide" "$from" "$block" >&2
        broken=$((broken + 1))
      fi
    else
      if [ "$lines" -eq 0 ]; then block=$line; else block+=$'\n'$line; fi
      lines=$((lines + 1))
    fi
  elif [ "$expect_fence" -eq 1 ]; then
    expect_fence=0
    [[ "$line" == '```'* ]] && { inside=1; block=""; lines=0; }
  elif [[ "$line" =~ ^\<!--\ from\ ([^ ]+)\ --\>$ ]]; then
    from=${BASH_REMATCH[1]}
    expect_fence=1
  fi
done <"$guide"
if [ "$checked" -eq 0 ]; then
  echo "$guide: no excerpt found" >&2
  exit 1
fi
echo "$checked excerpts checked, $broken not found"
[ "$broken" -eq 0 ]
