# The goal line of a system-call count, for scripts/lib/registry-calls.sh:
# from lines "WITH WITHOUT" (the system calls between the marks of a run
# making CALLS calls and of one making none), the medians, the calls per
# call round by round as min/median/max, and the verdict from their spread.
#   awk -f verdict.awk -f per-call.awk -v name=NAME -v limit="<=2" -v calls=N ROUNDS
{ n++; w[n] = $1; z[n] = $2; r[n] = ($1 - $2) / calls }
END {
  if (n == 0) { printf "goal %s unmeasured\n", name; exit }
  mw = median(w, n); mz = median(z, n); mr = median(r, n)
  printf "goal %-34s %12d %12d %.3f/%.3f/%.3f %-6s %s\n", name, mw, mz, r[1], mr, r[n], limit,
    Verdict(r[1], r[n], limit)
}
