// The tests' one fault-sweep driver: runs a body under each fault kind it is
// given, with the fault at point k = 1, 2, ... until a run meets no injected
// fault, and checks every run for leaks.
//
// A fault kind is data: a site (the counted heap, one file operation) that
// counts its events and makes the k-th fail, once or from then on. Each kind
// first runs clean (point 0: events counted, nothing injected), which both
// checks the body with nothing failing and measures how many events the site
// sees in a run.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "testing/Heap.h"

struct FaultTally {
  uint64_t events = 0;  // requests the site saw while armed
  uint64_t faults = 0;  // those it made to fail
};

// Where a kind's faults are injected. One site is armed at a time.
class FaultSite {
 public:
  // The k-th event from now fails (and each one after it when `persistent`);
  // k = 0 only counts.
  virtual void Arm(uint64_t k, bool persistent) const = 0;
  virtual FaultTally Disarm() const = 0;
  // The environment entry that arms a child process the same way (k > 0).
  virtual std::string ChildKnob(uint64_t k, bool persistent) const = 0;

 protected:
  ~FaultSite() = default;
};

struct FaultKind {
  const char* name;
  const FaultSite* site;
  bool persistent;
};
using FaultKinds = std::vector<FaultKind>;

// ---- The counted heap --------------------------------------------------------

class HeapFaultSite final : public FaultSite {
 public:
  void Arm(uint64_t k, bool persistent) const override {
    start_ = TestHeapCounts().allocations;
    TestHeapFailAt(k, persistent ? HeapFailMode::Persistent : HeapFailMode::Transient);
  }
  FaultTally Disarm() const override {
    TestHeapDisarm();
    HeapCounts counts = TestHeapCounts();
    return FaultTally{counts.allocations - start_, counts.faults};
  }
  std::string ChildKnob(uint64_t k, bool persistent) const override {
    return "WRENFIELD_HEAP_FAIL=" + std::to_string(k) + (persistent ? ":persistent" : "");
  }

 private:
  mutable uint64_t start_ = 0;
};

inline const HeapFaultSite kHeapFaultSite;

inline FaultKinds AllocationFaults() {
  return {{"allocation fails once", &kHeapFaultSite, false},
          {"allocation fails from then on", &kHeapFaultSite, true}};
}

// ---- One run -------------------------------------------------------------------

// What a body gets: the kind and point of its run, the means to arm the
// fault, and afterwards whether it fired.
class FaultRun {
 public:
  FaultRun(const FaultKind& kind, uint64_t point) : kind_(kind), point_(point) {}
  FaultRun(const FaultRun&) = delete;
  FaultRun& operator=(const FaultRun&) = delete;

  const FaultKind& Kind() const { return kind_; }
  // k; 0 for the clean run.
  uint64_t Point() const { return point_; }

  // Runs `operation` with the fault armed (in this process) and returns
  // what it returns. The leak check's baseline is taken here unless the
  // body took it earlier.
  template <typename Operation>
  decltype(auto) Armed(Operation&& operation) {
    if (!hasBaseline_) CountLeaksFromHere();
    ArmedScope scope(this);
    return operation();
  }

  // Moves the leak check's baseline here: for a body that frees, after its
  // operation, blocks it made before arming.
  void CountLeaksFromHere() {
    baseline_ = TestHeapCounts().liveBlocks;
    hasBaseline_ = true;
  }

  // For a body that runs a child process: the environment entry that arms
  // the child (none for the clean run), and the counts from its report.
  std::vector<std::string> ChildKnobs() const {
    if (point_ == 0) return {};
    return {kind_.site->ChildKnob(point_, kind_.persistent)};
  }
  void ReportChild(FaultTally tally, uint64_t liveBlocks) {
    tally_ = tally;
    childLiveBlocks_ = liveBlocks;
    reported_ = true;
  }

  // After the operation: a fault was injected in this run.
  bool Faulted() const { return tally_.faults > 0; }
  const FaultTally& Tally() const { return tally_; }

  // Used by the driver.
  bool Reported() const { return reported_; }
  bool HasBaseline() const { return hasBaseline_; }
  uint64_t Baseline() const { return baseline_; }
  uint64_t ChildLiveBlocks() const { return childLiveBlocks_; }

 private:
  class ArmedScope {
   public:
    explicit ArmedScope(FaultRun* run) : run_(run) {
      run_->kind_.site->Arm(run_->point_, run_->kind_.persistent);
    }
    ~ArmedScope() {
      run_->tally_ = run_->kind_.site->Disarm();
      run_->reported_ = true;
    }
    ArmedScope(const ArmedScope&) = delete;
    ArmedScope& operator=(const ArmedScope&) = delete;

   private:
    FaultRun* run_;
  };

  const FaultKind& kind_;
  uint64_t point_;
  FaultTally tally_;
  bool reported_ = false;
  bool hasBaseline_ = false;
  uint64_t baseline_ = 0;
  uint64_t childLiveBlocks_ = 0;
};

// What one kind's sweep found.
struct FaultSweepResult {
  FaultKind kind;
  uint64_t cleanEvents = 0;  // events of the clean run
  uint64_t points = 0;       // runs that met an injected fault
  bool finished = false;     // the sweep reached a run with no fault
};

inline int FailedPartsSoFar() {
  const testing::TestResult* result =
      testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) {
    if (result->GetTestPartResult(i).failed()) ++failed;
  }
  return failed;
}

// The safety net against a sweep that never ends. A run whose fault fires at
// point k has met at least k events, so a sweep ends by one past the most
// events a run makes. Runs vary a little (a failure path may allocate a
// report; a store folds its log when the log outgrows it), so the net is
// twice the clean run's events and some. A body still meeting faults past
// it makes more events run after run (state carried from one run into the
// next, such as a change log that grows by each run's changes), and that is
// the fault: its runs are not the same operation.
inline uint64_t SweepBound(uint64_t cleanEvents) {
  return 2 * cleanEvents + 16;
}

// Runs `body(FaultRun&)` for every kind: once clean, then at k = 1, 2, ...
// until a run meets no fault. The body arms the fault around its operation
// (run.Armed, or a child's knobs and ReportChild) and checks the run's
// result and the state after it. The driver checks that the counted heap
// holds as many blocks after the body as at its baseline (and a child's
// none at exit), and stops at the first run that fails, naming the kind and k
// at the caller's line. Returns one result per kind.
template <typename Body>
std::vector<FaultSweepResult> SweepFaultsAt(const char* file, int line, const FaultKinds& kinds,
                                            Body&& body) {
  std::vector<FaultSweepResult> results;
  for (const FaultKind& kind : kinds) {
    FaultSweepResult result;
    result.kind = kind;
    for (uint64_t k = 0;; ++k) {
      std::string where = std::string(kind.name) + ", " +
                          (k == 0 ? std::string("clean run") : "fault at " + std::to_string(k));
      const int failedBefore = FailedPartsSoFar();
      FaultRun run(kind, k);
      {
        testing::ScopedTrace trace(file, line, where);
        body(run);
      }
      const uint64_t live = TestHeapCounts().liveBlocks;
      if (!run.Reported()) {
        ADD_FAILURE_AT(file, line) << where << ": the body never armed the fault";
      } else if (run.HasBaseline() && live != run.Baseline()) {
        ADD_FAILURE_AT(file, line)
            << where << ": " << live << " counted blocks live after the run, " << run.Baseline()
            << " before: leaked";
      } else if (run.ChildLiveBlocks() != 0) {
        ADD_FAILURE_AT(file, line) << where << ": the child left " << run.ChildLiveBlocks()
                                   << " counted blocks at exit: leaked";
      } else if (k == 0 && run.Faulted()) {
        ADD_FAILURE_AT(file, line) << where << ": a fault fired with nothing armed";
      }
      if (FailedPartsSoFar() != failedBefore) {
        // One broken run says enough.
        ADD_FAILURE_AT(file, line) << "the sweep stopped at " << where;
        results.push_back(result);
        return results;
      }
      if (k == 0) {
        result.cleanEvents = run.Tally().events;
        continue;
      }
      if (!run.Faulted()) {
        result.points = k - 1;
        result.finished = true;
        break;
      }
      if (k >= SweepBound(result.cleanEvents)) {
        ADD_FAILURE_AT(file, line)
            << kind.name << ": the sweep does not end: the run at " << k
            << " still met a fault, and a clean run makes " << result.cleanEvents << " events";
        result.points = k;
        results.push_back(result);
        return results;
      }
    }
    results.push_back(result);
  }
  return results;
}
#define SweepFaults(...) SweepFaultsAt(__FILE__, __LINE__, __VA_ARGS__)
