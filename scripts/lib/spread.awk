# A goal line from rounds timed side by side, for scripts/bench.sh. Each
# input line is one round: "FIGURE BASELINE" (seconds). The goal's ratio is
# BASELINE / FIGURE (how many times faster the figure is), round by round;
# the line gives the medians, the ratio as min/median/max and the verdict
# from its spread: met when every round is within the limit, not met when
# none is, unclear otherwise (as bench/common/Verdict.h).
#   awk -f verdict.awk -f spread.awk -v name=NAME -v unit=s -v limit=">=10" ROUNDS
{ n++; f[n] = $1; b[n] = $2; r[n] = $1 > 0 ? $2 / $1 : 0 }
END {
  if (n == 0) { printf "goal %s unmeasured\n", name; exit }
  mf = median(f, n); mb = median(b, n); mr = median(r, n)
  lo = r[1]; hi = r[n]  # sorted by median()
  verdict = Verdict(lo, hi, limit)
  printf "goal %-34s %12s %12s %.3f/%.3f/%.3f %-6s %s\n", name, mf unit, mb unit, lo, mr, hi,
    limit, verdict
}
