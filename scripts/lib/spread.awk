# A goal line from rounds timed side by side, for scripts/bench.sh. Each
# input line is one round: "FIGURE BASELINE" (seconds). The goal's ratio is
# BASELINE / FIGURE (how many times faster the figure is), round by round;
# the line gives the medians, the ratio as min/median/max and the verdict
# from its spread: met when every round is within the limit, not met when
# none is, unclear otherwise (as bench/common/Verdict.h).
#   awk -f spread.awk -v name=NAME -v unit=s -v limit=">=10" ROUNDS
function median(values, n,    i, j, t) {
  for (i = 2; i <= n; i++)
    for (j = i; j > 1 && values[j - 1] > values[j]; j--) {
      t = values[j]; values[j] = values[j - 1]; values[j - 1] = t
    }
  return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
}
{ n++; f[n] = $1; b[n] = $2; r[n] = $1 > 0 ? $2 / $1 : 0 }
END {
  if (n == 0) { printf "goal %s unmeasured\n", name; exit }
  mf = median(f, n); mb = median(b, n); mr = median(r, n)
  lo = r[1]; hi = r[n]  # sorted by median()
  atMost = substr(limit, 1, 2) == "<="
  value = substr(limit, 3) + 0
  worst = atMost ? hi <= value : lo >= value
  best = atMost ? lo <= value : hi >= value
  verdict = worst ? "met" : (best ? "unclear" : "not met")
  printf "goal %-34s %12s %12s %.3f/%.3f/%.3f %-6s %s\n", name, mf unit, mb unit, lo, mr, hi,
    limit, verdict
}
