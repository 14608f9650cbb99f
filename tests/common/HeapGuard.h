// Test helper: asserts that a scope gives back every counted block it took.
#pragma once

#include <gtest/gtest.h>

#include "testing/Heap.h"

class HeapLeakCheck {
 public:
  HeapLeakCheck() : baseline_(TestHeapCounts().liveBlocks) {}
  ~HeapLeakCheck() { EXPECT_EQ(TestHeapCounts().liveBlocks, baseline_) << "counted blocks leaked"; }
  HeapLeakCheck(const HeapLeakCheck&) = delete;
  HeapLeakCheck& operator=(const HeapLeakCheck&) = delete;

 private:
  uint64_t baseline_;
};

// Runs `operation` with the k-th counted allocation failing, for k = 1, 2, ...
// until a run meets no injected fault, in the given mode. `check` sees each
// run's outcome. Returns how many allocation points the operation has.
template <typename Operation>
uint64_t SweepAllocationFailures(HeapFailMode mode, Operation operation) {
  for (uint64_t k = 1;; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k
                                    << (mode == HeapFailMode::Persistent ? " onwards" : "")
                                    << " fails");
    uint64_t faults;
    {
      HeapLeakCheck leaks;
      ScopedHeapFailure failure(k, mode);
      operation();
      faults = TestHeapCounts().faults;
    }
    if (faults == 0) return k - 1;
    if (k > 10000) {
      ADD_FAILURE() << "the sweep does not end";
      return k;
    }
  }
}
