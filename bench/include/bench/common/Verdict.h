// A benchmark goal's verdict from the spread of its ratio: the ratio is
// taken once per round (a round times the measured step and its baseline
// side by side), and the goal is
//   met      when every round's ratio is within the limit,
//   not met  when none is,
//   unclear  when the rounds fall on both sides.
// So a loaded machine that widens the spread makes a goal unclear, never
// flips it between met and not met.
#pragma once

#include <stdio.h>

#include <algorithm>
#include <vector>

struct RatioSpread {
  int rounds = 0;
  double min = 0;
  double median = 0;
  double max = 0;
};

inline RatioSpread SpreadOf(std::vector<double> ratios) {
  RatioSpread spread;
  if (ratios.empty()) return spread;
  std::sort(ratios.begin(), ratios.end());
  size_t n = ratios.size();
  spread.rounds = static_cast<int>(n);
  spread.min = ratios.front();
  spread.max = ratios.back();
  spread.median = n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
  return spread;
}

// The goal's limit: the ratio at most (`atMost`) or at least `value`.
struct RatioLimit {
  bool atMost;
  double value;
};

inline const char* Verdict(const RatioSpread& spread, RatioLimit limit) {
  bool worstWithin = limit.atMost ? spread.max <= limit.value : spread.min >= limit.value;
  bool bestWithin = limit.atMost ? spread.min <= limit.value : spread.max >= limit.value;
  if (worstWithin) return "met";
  if (!bestWithin) return "not met";
  return "unclear";
}

// The ratio as one word of a goal line: "min/median/max".
inline void FormatSpread(const RatioSpread& spread, char* out, size_t size) {
  snprintf(out, size, "%.3f/%.3f/%.3f", spread.min, spread.median, spread.max);
}
