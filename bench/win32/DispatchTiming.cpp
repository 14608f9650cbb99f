// Message dispatch under the real API (run under Wine), timed with
// QueryPerformanceCounter: Google Benchmark has no MinGW build here (Debian
// ships it for the host only, without its sources), so this program times
// itself. It prints one line per figure and the goal as a ratio:
//   dispatch <targets> <loop> <ns per message>
//   goal wine dispatch <targets> <framework ns> <bare ns> <min/median/max> <limit> <result>
// where the ratio is the framework's throughput over the bare loop's, one
// per block (the rounds cut into kBlocks blocks in the order they ran, each
// block's median round compared), and the result met, not met or unclear
// from the blocks' spread (bench/common/Verdict.h). Each block's ratio is
// also printed:
//   dispatch <targets> blocks <ratio> ...

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/common/DispatchWorkload.h"
#include "bench/common/Verdict.h"

namespace {

constexpr uint32_t kBatch = 1000;  // messages posted, then drained and timed
constexpr double kGoal = 0.95;     // framework throughput at least this share of the bare loop's
// Ratios per run: the more rounds, the more each block's median holds
// against the rounds the machine's other work slows.
constexpr size_t kBlocks = 10;

double NowNs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) * 1e9 / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 100;
  DispatchWorkload workload;
  if (!workload.SetUp()) {
    fprintf(stderr, "dispatch: set-up refused (error %lu)\n", GetLastError());
    return 2;
  }
  const Targets targetsList[] = {Targets::OneWindow, Targets::TwoWindows};
  const char* targetNames[] = {"one-window", "two-windows"};
  const Loop loops[] = {Loop::Bare, Loop::Framework};
  const char* loopNames[] = {"bare", "framework"};
  std::vector<double> samples[2][2];

  // Rounds interleave the four cases so that drift hits them alike; the
  // first rounds warm up (the first block of a run was slower than the
  // rest) and are dropped.
  const int warmUp = rounds / 20 + 1;
  for (int round = 1 - warmUp; round <= rounds; ++round) {
    for (int t = 0; t < 2; ++t) {
      for (int l = 0; l < 2; ++l) {
        if (!workload.Post(loops[l], targetsList[t], kBatch)) {
          fprintf(stderr, "dispatch: PostMessageW refused (error %lu)\n", GetLastError());
          return 2;
        }
        double start = NowNs();
        uint64_t received = workload.Drain(loops[l]);
        double elapsed = NowNs() - start;
        if (received != kBatch) {
          fprintf(stderr, "dispatch: %s %s received %llu of %u\n", targetNames[t], loopNames[l],
                  static_cast<unsigned long long>(received), kBatch);
          return 2;
        }
        if (round > 0) samples[t][l].push_back(elapsed / kBatch);
      }
    }
  }
  workload.TearDown();

  int missed = 0;
  for (int t = 0; t < 2; ++t) {
    double bare = Median(samples[t][0]);
    double framework = Median(samples[t][1]);
    printf("dispatch %s bare %.1f\n", targetNames[t], bare);
    printf("dispatch %s framework %.1f\n", targetNames[t], framework);
    // Framework throughput over the bare loop's, block by block: the two
    // loops of a block ran in the same rounds.
    std::vector<double> ratios;
    size_t block = samples[t][0].size() / kBlocks;
    printf("dispatch %s blocks", targetNames[t]);
    for (size_t start = 0; block > 0 && start + block <= samples[t][0].size(); start += block) {
      std::vector<double> bareBlock(samples[t][0].begin() + start,
                                    samples[t][0].begin() + start + block);
      std::vector<double> frameworkBlock(samples[t][1].begin() + start,
                                         samples[t][1].begin() + start + block);
      ratios.push_back(Median(bareBlock) / Median(frameworkBlock));
      printf(" %.3f", ratios.back());
    }
    printf("\n");
    RatioSpread spread = SpreadOf(ratios);
    const char* verdict = spread.rounds == 0 ? "unclear" : Verdict(spread, {false, kGoal});
    if (std::string(verdict) != "met") ++missed;
    char ratio[64];
    FormatSpread(spread, ratio, sizeof ratio);
    // goal <name> <figure ns> <baseline ns> <throughput ratio spread> <limit> <result>
    printf("goal wine dispatch %-20s %12.1f %12.1f %s %-6s %s\n", targetNames[t], framework, bare,
           ratio, ">=0.95", verdict);
  }
  return missed == 0 ? 0 : 1;
}
