// The figures a benchmark run collects (medians, by benchmark name) and
// the goals printed from them at the end.
#pragma once

#include <map>
#include <string>

// Median real time of each benchmark, in nanoseconds per item (a message,
// a string operation, one program run), keyed by the registered name.
std::map<std::string, double>& Figures();

// Registration of each group; `storeDir` is where the stores are made.
void RegisterDispatchBenchmarks();
void RegisterStringBenchmarks();
void RegisterStoreBenchmarks(const std::string& storeDir, long maxValues);

// Allocation counts around one DeviceFactsApp::Init on the stand-in (the
// program's own and the stand-in's together, the stand-in's loading of a
// store of 100 values included).
struct InitAllocations {
  unsigned long long allocations;
  unsigned long long bytes;
};
InitAllocations CountInitWithStandIn(const std::string& storeDir);

// The store sizes measured and each one's file size, for the plot.
std::map<long, long long>& StoreFileBytes();
