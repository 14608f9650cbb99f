# A goal line from blocks timed in several processes, for scripts/bench.sh:
# the Wine dispatch timing's output of each process, concatenated. Its
# lines "dispatch ARCH TARGETS bare|framework NS" give the figures (the
# medians over the processes) and "dispatch ARCH TARGETS blocks R..." each
# process's block ratios, pooled: the ratio as min/median/max over every
# block of every process, and the verdict from their spread (met when every
# block is within the limit, not met when none is, unclear otherwise, as
# bench/common/Verdict.h). A goal whose ratio moves from one process to the
# next by more than its distance from the limit is unclear.
#   awk -f verdict.awk -f blocks.awk -v arch=ARCH -v targets=TARGETS -v limit=">=0.95" OUTPUT...
$1 == "dispatch" && $2 == arch && $3 == targets && $4 == "bare" { bare[++nb] = $5 }
$1 == "dispatch" && $2 == arch && $3 == targets && $4 == "framework" { framework[++nf] = $5 }
$1 == "dispatch" && $2 == arch && $3 == targets && $4 == "blocks" {
  for (i = 5; i <= NF; i++) r[++n] = $i
}
END {
  name = arch " dispatch " targets
  if (n == 0 || nb == 0 || nf == 0) { printf "goal %s unmeasured\n", name; exit }
  mb = median(bare, nb); mf = median(framework, nf); mr = median(r, n)
  lo = r[1]; hi = r[n]  # sorted by median()
  verdict = Verdict(lo, hi, limit)
  printf "goal %-34s %12.1f %12.1f %.3f/%.3f/%.3f %-6s %s\n", name, mf, mb, lo, mr, hi, limit,
    verdict
}
