# Sourced by scripts/test.sh: every C and C++ source of the tree laid out as
# .clang-format says (clang-format's dry run with its findings as errors).
# The tree's files are the ones git tracks, so build folders and stray
# files are not judged; outside a git checkout every source under the
# project's own folders is.

format_sources() {
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -z -- '*.c' '*.cpp' '*.h'
  else
    find app framework support platform tests tools bench examples \
      -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0
  fi
}

format_suite() {
  if ! command -v clang-format >/dev/null; then
    skip format clang-format
    return
  fi
  local log=$logs/format.log
  note "== format: clang-format --dry-run --Werror"
  if (cd "$root" && format_sources | xargs -0 clang-format --dry-run --Werror) >"$log" 2>&1; then
    record format 1 0
  else
    sed -nE 's/^(.+):[0-9]+:[0-9]+: error:.*/\1/p' "$log" | sort -u |
      sed 's/^/  off .clang-format: /' >&2
    record format 0 1 "see $log; clang-format -i FILE lays a file out"
  fi
}

extra_suites+=(format_suite)
