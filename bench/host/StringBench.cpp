// The string at the sizes the program uses: receive buffers of 1,024
// characters and names of about ten.

#include <benchmark/benchmark.h>

#include "bench/host/Figures.h"
#include "support/WideString.h"

namespace {

constexpr uint32_t kReceiveCharacters = 1024;
const WCHAR kName[] = WSTR("Wrenfield");          // 9 characters, the key's name
const WCHAR kLongName[] = WSTR("Platform type");  // 13, the longest value name
const WCHAR kFact[] = WSTR("PocketPC");           // what a receive buffer typically holds

// A fresh receive buffer: allocate 1,025 characters, let the "platform"
// write a short text, measure it.
void ReceiveFresh(benchmark::State& state) {
  for (auto _ : state) {
    WideString fact(nullptr, -1);
    WCHAR* buffer = fact.Reserve(kReceiveCharacters);
    for (uint32_t i = 0; i < sizeof(kFact) / sizeof(kFact[0]); ++i) buffer[i] = kFact[i];
    fact.SetLength(-1);
    benchmark::DoNotOptimize(fact.Text());
  }
}

// Reserve on a string that already has the room: no allocation.
void ReserveReused(benchmark::State& state) {
  WideString fact(nullptr, -1);
  (void)fact.Reserve(kReceiveCharacters);
  for (auto _ : state) {
    benchmark::DoNotOptimize(fact.Reserve(kReceiveCharacters));
  }
}

// SetLength(-1) over a full buffer the platform left unterminated: the
// longest scan the string ever makes.
void MeasureFullBuffer(benchmark::State& state) {
  WideString fact(nullptr, -1);
  WCHAR* buffer = fact.Reserve(kReceiveCharacters);
  for (uint32_t i = 0; i <= kReceiveCharacters; ++i) buffer[i] = WSTR('x');
  for (auto _ : state) {
    // The scan stops at the last character, where the first pass wrote the
    // terminator, so every pass scans all 1,024 characters.
    fact.SetLength(-1);
    benchmark::DoNotOptimize(fact.Length());
  }
}

// SetLength(-1) over a short text: the common case.
void MeasureShortText(benchmark::State& state) {
  WideString fact(kFact, -1);
  WCHAR* buffer = fact.Reserve(kReceiveCharacters);
  benchmark::DoNotOptimize(buffer);
  for (auto _ : state) {
    fact.SetLength(-1);
    benchmark::DoNotOptimize(fact.Length());
  }
}

// A name copied into a fresh string, as every key and value holds its name.
void CopyName(benchmark::State& state, const WCHAR* name) {
  for (auto _ : state) {
    WideString copy(name, -1);
    benchmark::DoNotOptimize(copy.Text());
  }
}

// Assign over an empty-name buffer that must grow, as RegistryKey::Create does.
void AssignGrowing(benchmark::State& state) {
  for (auto _ : state) {
    WideString copy(WSTR(""), -1);
    copy.Assign(kName);
    benchmark::DoNotOptimize(copy.Text());
  }
}

// Assign into a string already large enough: no allocation.
void AssignReused(benchmark::State& state) {
  WideString copy(kLongName, -1);
  for (auto _ : state) {
    copy.Assign(kName);
    benchmark::DoNotOptimize(copy.Text());
  }
}

}  // namespace

void RegisterStringBenchmarks() {
  auto configure = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);
  };
  configure(benchmark::RegisterBenchmark("string/receive-1024-fresh", ReceiveFresh));
  configure(benchmark::RegisterBenchmark("string/reserve-1024-reused", ReserveReused));
  configure(benchmark::RegisterBenchmark("string/setlength-scan-full-1024", MeasureFullBuffer));
  configure(benchmark::RegisterBenchmark("string/setlength-scan-short", MeasureShortText));
  configure(benchmark::RegisterBenchmark("string/copy-name-9", CopyName, kName));
  configure(benchmark::RegisterBenchmark("string/copy-name-13", CopyName, kLongName));
  configure(benchmark::RegisterBenchmark("string/assign-growing-9", AssignGrowing));
  configure(benchmark::RegisterBenchmark("string/assign-reused-9", AssignReused));
}
