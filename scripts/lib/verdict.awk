# What scripts/lib/spread.awk and blocks.awk share: the median of a set of
# figures, and a goal's verdict from the spread of its ratios, as
# bench/common/Verdict.h gives it: met when the worst ratio is within the
# limit (">=X" or "<=X"), not met when even the best is outside it, unclear
# otherwise. Loaded before either: awk -f verdict.awk -f spread.awk ...
# Sorts `values[1..n]` in place and returns their median.
function median(values, n,    i, j, t) {
  for (i = 2; i <= n; i++)
    for (j = i; j > 1 && values[j - 1] > values[j]; j--) {
      t = values[j]; values[j] = values[j - 1]; values[j - 1] = t
    }
  return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
}
function Verdict(lo, hi, limit,    atMost, value) {
  atMost = substr(limit, 1, 2) == "<="
  value = substr(limit, 3) + 0
  if (atMost ? hi <= value : lo >= value) return "met"
  return (atMost ? lo <= value : hi >= value) ? "unclear" : "not met"
}
