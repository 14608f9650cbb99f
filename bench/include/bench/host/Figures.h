// The figures a benchmark run collects (medians, by benchmark name) and
// the goals printed from them at the end.
#pragma once

#include <map>
#include <string>
#include <vector>

// Median real time of each benchmark, in nanoseconds per item (a message,
// a string operation, one program run), keyed by the registered name.
std::map<std::string, double>& Figures();
// The store's steps timed side by side (a measured step and its baselines
// in the same rounds): each step's mean per repetition, in seconds, in
// the order the repetitions ran, by name.
std::map<std::string, std::vector<double>>& RepetitionMeans();
// The same steps' median round per repetition: a goal's ratio is taken
// block by block from these (a repetition is a block of rounds), so a few
// rounds slowed by the machine's other work do not move it.
std::map<std::string, std::vector<double>>& RepetitionMedians();

// Registration of each group; `storeDir` is where the stores are made.
void RegisterDispatchBenchmarks();
void RegisterStringBenchmarks();
void RegisterStoreBenchmarks(const std::string& storeDir, long maxValues);
// The export (a real one at `exportPath`, or one laid out like it when
// empty), the value order, and the absent store against the minimal program.
void RegisterStoreComparisons(const std::string& storeDir, const std::string& exportPath);
// Stores of 250,000 sibling keys (and 10^6 when `maxKeys` allows), sorted,
// shuffled and in reverse.
void RegisterSiblingKeyBenchmarks(const std::string& storeDir, long maxKeys);
// Renames (whole rewrites) and fsyncs of the last run on an absent store.
long StoreRewrites();
long StoreFsyncs();
// The baselines measured beside the store's runs (the limit, the minimal
// program, the floor), put into Figures() once the benchmarks have run.
void RecordBaselineFigures();

// The store sizes measured and each one's file size, for the plot (-1: the
// export).
std::map<long, long long>& StoreFileBytes();
