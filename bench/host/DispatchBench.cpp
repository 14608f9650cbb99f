// Dispatch on the stand-in: the framework's loop and the bare loop over the
// stand-in's queue, and the floor, a plain in-process queue with a
// function-pointer dispatch. Each iteration drains one batch of messages
// posted beforehand; the time reported is per batch of 1,000 messages (the
// goals divide by the "messages" counter) and covers taking and
// dispatching only (posting is not timed).

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/common/DispatchWorkload.h"
#include "bench/host/Figures.h"

namespace {

constexpr uint32_t kBatch = 1000;

DispatchWorkload* Workload() {
  static DispatchWorkload* workload = [] {
    DispatchWorkload* made = new DispatchWorkload;
    if (!made->SetUp()) return static_cast<DispatchWorkload*>(nullptr);
    return made;
  }();
  return workload;
}

void BenchStandIn(benchmark::State& state, Loop loop, Targets targets) {
  DispatchWorkload* workload = Workload();
  if (workload == nullptr) {
    state.SkipWithError("the stand-in refused the windows");
    return;
  }
  for (auto _ : state) {
    if (!workload->Post(loop, targets, kBatch)) {
      state.SkipWithError("PostMessageW refused");
      return;
    }
    auto start = std::chrono::steady_clock::now();
    uint64_t received = workload->Drain(loop);
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (received != kBatch) {
      state.SkipWithError("a message went missing");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  state.counters["messages"] = kBatch;  // per iteration; figures are per message
}

// The floor: a ring of records and a call through each target's pointer.
struct PlainTarget;
using PlainProcedure = void (*)(PlainTarget* target, UINT message, WPARAM wParam, LPARAM lParam);
struct PlainTarget {
  PlainProcedure procedure;
  uint64_t received;
};
struct PlainMessage {
  PlainTarget* target;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class PlainQueue {
 public:
  void Post(PlainTarget* target, UINT message, WPARAM wParam, LPARAM lParam) {
    ring[tail++ % kCapacity] = PlainMessage{target, message, wParam, lParam};
  }
  bool Take(PlainMessage* message) {
    if (head == tail) return false;
    *message = ring[head++ % kCapacity];
    return true;
  }

 private:
  static constexpr uint32_t kCapacity = 1024;
  PlainMessage ring[kCapacity];
  uint32_t head = 0;
  uint32_t tail = 0;
};

void PlainCount(PlainTarget* target, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  if (message == kBenchMessage) ++target->received;
}

void BenchPlainQueue(benchmark::State& state, Targets targets) {
  static PlainQueue queue;
  PlainTarget windows[2] = {{PlainCount, 0}, {PlainCount, 0}};
  // Keep the compiler from seeing which procedure each target holds.
  benchmark::DoNotOptimize(windows);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kBatch; ++i) {
      queue.Post(&windows[targets == Targets::TwoWindows ? (i & 1) : 0], kBenchMessage, i, 0);
    }
    auto start = std::chrono::steady_clock::now();
    PlainMessage message;
    while (queue.Take(&message)) {
      message.target->procedure(message.target, message.message, message.wParam, message.lParam);
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    benchmark::ClobberMemory();
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  state.counters["messages"] = kBatch;  // per iteration; figures are per message
  if (windows[0].received + windows[1].received !=
      static_cast<uint64_t>(state.iterations()) * kBatch) {
    state.SkipWithError("a message went missing");
  }
}

}  // namespace

namespace {

// The settings every dispatch benchmark is timed with.
void Timed(benchmark::internal::Benchmark* registered) {
  registered->UseManualTime()
      ->Unit(benchmark::kMicrosecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}

}  // namespace

void RegisterDispatchBenchmarks() {
  struct Case {
    const char* suffix;
    Targets targets;
  };
  const Case cases[] = {{"one-window", Targets::OneWindow}, {"two-windows", Targets::TwoWindows}};
  for (const Case& c : cases) {
    std::string suffix = c.suffix;
    Targets targets = c.targets;
    Timed(benchmark::RegisterBenchmark(
        ("dispatch/plain-queue/" + suffix).c_str(),
        [targets](benchmark::State& state) { BenchPlainQueue(state, targets); }));
    Timed(benchmark::RegisterBenchmark(
        ("dispatch/bare/" + suffix).c_str(),
        [targets](benchmark::State& state) { BenchStandIn(state, Loop::Bare, targets); }));
    Timed(benchmark::RegisterBenchmark(
        ("dispatch/framework/" + suffix).c_str(),
        [targets](benchmark::State& state) { BenchStandIn(state, Loop::Framework, targets); }));
  }
}
