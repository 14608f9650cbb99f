// The stand-in's benchmark run: dispatch, the string, the registry store,
// then the goals as ratios to the baselines measured in the same run.
//   wrenfield-bench [--store-dir=DIR] [--store-data=FILE] [--max-values=N]
//                   [--export=FILE] [Google Benchmark flags]

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/common/Verdict.h"
#include "bench/host/Figures.h"

namespace {

double NanosecondsPer(benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond:
      return 1;
    case benchmark::kMicrosecond:
      return 1e3;
    case benchmark::kMillisecond:
      return 1e6;
    case benchmark::kSecond:
      return 1e9;
  }
  return 1;
}

// Prints as the console reporter does and keeps each median.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  CollectingReporter() : ConsoleReporter(OO_None) {}  // plain text: the output is kept in files

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        double perItem = 1;  // a batch's "messages" counter turns its time into per message
        auto messages = run.counters.find("messages");
        if (messages != run.counters.end() && messages->second.value > 0) {
          perItem = messages->second.value;
        }
        Figures()[run.run_name.function_name] =
            run.GetAdjustedRealTime() * NanosecondsPer(run.time_unit) / perItem;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

double Figure(const std::string& name) {
  auto found = Figures().find(name);
  return found == Figures().end() ? -1 : found->second;
}

int g_missed = 0;
int g_unmeasured = 0;

int g_unclear = 0;

// The ratio of `measured` to `baseline`, repetition by repetition (their
// median rounds in each repetition, RepetitionMedians): side by side in the
// same rounds when `baseline` was timed beside `measured`, else the two
// benchmarks' repetitions in the order they ran.
std::vector<double> Ratios(const std::string& measured, const std::string& baseline) {
  const std::vector<double>& top = RepetitionMedians()[measured];
  const std::vector<double>& bottom = RepetitionMedians()[baseline];
  std::vector<double> ratios;
  for (size_t i = 0; i < top.size() && i < bottom.size(); ++i) {
    if (bottom[i] > 0) ratios.push_back(top[i] / bottom[i]);
  }
  return ratios;
}

// goal <name> <figure> <baseline> <min/median/max ratio> <limit> <met|not met|unclear>
// The figures are medians; the verdict comes from the ratios' spread
// (bench/common/Verdict.h).
void Goal(const char* name, double figure, double baseline, const std::vector<double>& ratios,
          const char* limitText, RatioLimit limit) {
  if (figure < 0 || baseline < 0 || ratios.empty()) {
    printf("goal %s unmeasured\n", name);
    ++g_unmeasured;
    return;
  }
  RatioSpread spread = SpreadOf(ratios);
  const char* verdict = Verdict(spread, limit);
  char ratio[64];
  FormatSpread(spread, ratio, sizeof ratio);
  printf("goal %-34s %12.1f %12.1f %s %-6s %s\n", name, figure, baseline, ratio, limitText,
         verdict);
  if (std::string(verdict) == "not met") ++g_missed;
  if (std::string(verdict) == "unclear") ++g_unclear;
}

// A goal on `measured` over `baseline`, at most `limit` times.
void RatioGoal(const char* name, const std::string& measured, const std::string& baseline,
               const char* limitText, double limit) {
  Goal(name, Figure(measured) / 1e6, Figure(baseline) / 1e6, Ratios(measured, baseline), limitText,
       {true, limit});
}

const char* Option(int argc, char** argv, const char* prefix) {
  size_t length = strlen(prefix);
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], prefix, length) == 0) return argv[i] + length;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* dirOption = Option(argc, argv, "--store-dir=");
  const char* dataOption = Option(argc, argv, "--store-data=");
  const char* maxOption = Option(argc, argv, "--max-values=");
  const char* exportOption = Option(argc, argv, "--export=");
  std::string storeDir = dirOption != nullptr ? dirOption : "";
  long maxValues = maxOption != nullptr ? atol(maxOption) : 1000000;
  if (storeDir.empty()) {
    fprintf(stderr, "wrenfield-bench: --store-dir=DIR names an empty folder for the stores\n");
    return 2;
  }

  RegisterDispatchBenchmarks();
  RegisterStringBenchmarks();
  // The comparisons first: after the growth series a process's heap holds
  // the freed remains of a million-value tree, and a run there would not
  // meet the heap a program's run does.
  RegisterStoreComparisons(storeDir, exportOption != nullptr ? exportOption : "");
  RegisterSiblingKeyBenchmarks(storeDir, maxValues);
  RegisterStoreBenchmarks(storeDir, maxValues);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  RecordBaselineFigures();

  // Figures in nanoseconds; the store's in milliseconds below.
  printf("\ngoal %-34s %12s %12s %8s %-6s %s\n", "(name)", "figure", "baseline", "ratio", "limit",
         "result");
  for (const char* targets : {"one-window", "two-windows"}) {
    double framework = Figure(std::string("dispatch/framework/") + targets);
    double floor = Figure(std::string("dispatch/plain-queue/") + targets);
    double bare = Figure(std::string("dispatch/bare/") + targets);
    // The stand-in's own dispatch speed has no goal (the product never
    // enters its loop; the framework's cost is measured under Wine): these
    // are for orientation only.
    std::string name = std::string("stand-in dispatch vs plain queue ") + targets;
    printf("info %-34s %12.1f %12.1f %8.3f (ratio)\n", name.c_str(), framework, floor,
           framework / floor);
    name = std::string("stand-in dispatch vs bare loop ") + targets;
    printf("info %-34s %12.1f %12.1f %8.3f (throughput share)\n", name.c_str(), framework, bare,
           bare / framework);
  }

  RatioGoal("store 10^5 program run vs limit", "store/program-run/100000",
            "store/read-write-limit/100000", "<= 2", 2);
  RatioGoal(
      exportOption != nullptr ? "store real export run vs copy" : "store export-like run vs copy",
      "store/program-run/export", "store/read-write-limit/export", "<= 1.5", 1.5);
  RatioGoal("store 200k out-of-order vs sorted", "store/program-run/one-key-reverse",
            "store/program-run/one-key-sorted", "<= 1.5", 1.5);
  // Sibling keys listed out of order load (a reader's first call) in about
  // the time sorted ones do.
  for (long keys : {250000L, 1000000L}) {
    if (keys > maxValues && keys != 250000L) continue;
    std::string base = "store/load/siblings-" + std::to_string(keys);
    for (const char* order : {"shuffled", "reversed"}) {
      std::string name =
          "store " + std::to_string(keys / 1000) + "k keys load " + order + " vs sorted";
      RatioGoal(name.c_str(), base + "-" + order, base + "-sorted", "<= 1.5", 1.5);
    }
  }
  double minimal = Figure("store/minimal-write-fsync");
  RatioGoal("store absent run vs write+fsync", "store/program-run/absent",
            "store/minimal-write-fsync", "<= 2", 2);
  // A count, the same in every run: its spread is the one value.
  double rewrites = static_cast<double>(StoreRewrites());
  Goal("store absent run rewrites", rewrites, 1,
       StoreRewrites() >= 0 ? std::vector<double>{rewrites} : std::vector<double>{}, "<= 1",
       {true, 1});
  printf("info %-34s %12ld (fsyncs of the file and folder)\n", "store absent run fsyncs",
         StoreFsyncs());
  double minimalTiny = Figure("store/minimal-write-fsync-tiny");
  RatioGoal("store tiny run vs write+fsync", "store/program-run/tiny",
            "store/minimal-write-fsync-tiny", "<= 2", 2);
  // The two runs against the durable replacement of the same bytes (the
  // floor below, timed in the same rounds): all the registry adds to it.
  RatioGoal("store absent run vs durable replace", "store/program-run/absent",
            "store/durable-replace/absent", "<= 1.5", 1.5);
  RatioGoal("store tiny run vs durable replace", "store/program-run/tiny",
            "store/durable-replace/tiny", "<= 1.5", 1.5);
  // What replacing a store whole and durably costs with no registry call
  // at all (the durable writer alone), against the same minimal program: the floor under the two
  // ratios above.
  for (const char* store : {"absent", "tiny"}) {
    double floor = Figure(std::string("store/durable-replace/") + store);
    double base = std::string(store) == "absent" ? minimal : minimalTiny;
    std::string name = std::string("store durable replace ") + store + " vs write+fsync";
    printf("info %-34s %.1f ms against %.1f ms, ratio %.3f (the floor: no registry call)\n",
           name.c_str(), floor / 1e6, base / 1e6, floor / base);
  }
  for (long values = 100; values * 10 <= maxValues; values *= 10) {
    // The smaller store's run timed beside the larger's, in the same rounds.
    std::string largeName = "store/program-run/" + std::to_string(values * 10);
    std::string smallName =
        "store/program-run/" + std::to_string(values) + "-beside-" + std::to_string(values * 10);
    std::string name =
        "store growth " + std::to_string(values) + " to " + std::to_string(values * 10);
    // Linear: ten times the values cost at most ten times and a tenth
    // more, or, where the machine's own reading and writing of the store
    // grows faster than that (a store past the page cache's reach), at
    // most a tenth more than that growth.
    double ioGrowth = Figure("store/read-write-limit/" + std::to_string(values * 10)) /
                      Figure("store/read-write-limit/" + std::to_string(values));
    double allowed = ioGrowth * 1.1 > 11 ? ioGrowth * 1.1 : 11;
    char limit[16];
    snprintf(limit, sizeof limit, "<= %.1f", allowed);
    Goal(name.c_str(), Figure(largeName) / 1e6, Figure(smallName) / 1e6,
         Ratios(largeName, smallName), limit, {true, allowed});
  }

  if (dataOption != nullptr) {
    FILE* data = fopen(dataOption, "w");
    if (data != nullptr) {
      fprintf(data, "# values\tstore_bytes\tprogram_run_ms\tread_write_limit_ms\n");
      for (const auto& entry : StoreFileBytes()) {
        if (entry.first < 0) continue;  // the export is no point of the plot
        std::string size = std::to_string(entry.first);
        fprintf(data, "%ld\t%lld\t%.3f\t%.3f\n", entry.first, entry.second,
                Figure("store/program-run/" + size) / 1e6,
                Figure("store/read-write-limit/" + size) / 1e6);
      }
      fclose(data);
    }
  }
  printf("goals: %d not met, %d unclear, %d unmeasured\n", g_missed, g_unclear, g_unmeasured);
  return 0;
}
