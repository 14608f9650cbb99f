# Sourced by scripts/test.sh (and its suites): reads the JUnit report that
# `ctest --output-junit FILE` writes, one <testcase> per test, each with
# its attributes on the <testcase> line and, for a test that did not run,
# a <skipped message="..."/> line after it. The counts are the ones ctest
# prints in its own summary: a disabled test is left out, a test skipped
# through SKIP_RETURN_CODE or SKIP_REGULAR_EXPRESSION counts as passed, and
# one that could not run (its executable missing, a fixture failed) counts
# as failed.

# junit_results FILE: one line per counted test, "passed NAME" or
# "failed NAME (WHY)", with the XML entities of the name undone.
junit_results() {
  awk '
    function attribute(line, key,    start, rest) {
      start = index(line, " " key "=\"")
      if (start == 0) return ""
      rest = substr(line, start + length(key) + 3)
      return substr(rest, 1, index(rest, "\"") - 1)
    }
    function text(value) {
      gsub(/&lt;/, "<", value); gsub(/&gt;/, ">", value); gsub(/&quot;/, "\"", value)
      gsub(/&apos;/, "\047", value); gsub(/&amp;/, "\\&", value)
      return value
    }
    function finish() {
      if (name == "") return
      if (status == "run" || (status == "notrun" && why ~ /^SKIP_/)) print "passed " name
      else if (status == "fail") print "failed " name " (failed)"
      else if (status == "notrun") print "failed " name " (not run: " why ")"
      else if (status != "disabled") print "failed " name " (status " status ")"
      name = ""
    }
    /<testcase / { finish(); name = text(attribute($0, "name")); status = attribute($0, "status"); why = "" }
    /<skipped / && name != "" { why = text(attribute($0, "message")) }
    /<\/testcase>/ { finish() }
    END { finish() }' "$1"
}

# junit_counts FILE: "PASSED FAILED"; fails when FILE is missing or its
# test suite is not closed (ctest ended before it wrote the whole report).
junit_counts() {
  [ -s "$1" ] && grep -q '</testsuite>' "$1" || return 1
  junit_results "$1" | awk '$1 == "passed" {p++} $1 == "failed" {f++} END {print p + 0, f + 0}'
}
