// The tests' fault-sweep driver itself: it meets every allocation point of
// a body in both modes, and a leak, a sweep that does not end or a body that
// never arms its fault fails at the caller's line, naming the kind and k.

#include "tests/common/FaultSweep.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

namespace {

TEST(FaultSweepDriver, MeetsEachAllocationOfABodyOnceAndEnds) {
  std::vector<uint64_t> faultedAt[2];
  std::vector<FaultSweepResult> results = SweepFaults(AllocationFaults(), [&](FaultRun& run) {
    int* blocks[3] = {};
    run.Armed([&] {
      for (int*& block : blocks) block = new (std::nothrow) int(7);
    });
    int missing = 0;
    for (int* block : blocks) missing += block == nullptr ? 1 : 0;
    EXPECT_EQ(missing > 0, run.Faulted());
    if (run.Faulted()) faultedAt[run.Kind().persistent ? 1 : 0].push_back(run.Point());
    // Once: only the k-th is missing; from then on: the k-th and the rest.
    if (run.Point() > 0 && run.Point() <= 3) {
      EXPECT_EQ(missing, run.Kind().persistent ? 4 - static_cast<int>(run.Point()) : 1);
    }
    for (int* block : blocks) delete block;
  });
  ASSERT_EQ(results.size(), 2u);
  for (const FaultSweepResult& result : results) {
    SCOPED_TRACE(result.kind.name);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.cleanEvents, 3u);
    EXPECT_EQ(result.points, 3u);
  }
  const std::vector<uint64_t> everyPoint = {1, 2, 3};
  EXPECT_EQ(faultedAt[0], everyPoint);
  EXPECT_EQ(faultedAt[1], everyPoint);
}

// Blocks the faulty bodies below drop, freed after the sweep so that the
// process itself leaks nothing.
std::vector<int*> g_dropped;

struct BrokenBody {
  const char* name;
  void (*body)(FaultRun&);
  const char* where;  // the kind and point the failure names
  const char* what;
};

const BrokenBody kBrokenBodies[] = {
    {"a failure path that drops a block",
     [](FaultRun& run) {
       run.Armed([] {
         int* first = new (std::nothrow) int(1);
         int* second = new (std::nothrow) int(2);
         if (second == nullptr) {
           g_dropped.push_back(first);  // forgotten by the body: a leak
           return;
         }
         delete first;
         delete second;
       });
     },
     "allocation fails once, fault at 2", "leaked"},
    {"a body that allocates more on every run",
     [](FaultRun& run) {
       static int runs = 0;
       ++runs;
       run.Armed([] {
         for (int i = 0; i < runs; ++i) delete new (std::nothrow) int(i);
       });
     },
     "allocation fails once", "the sweep does not end"},
    {"a body that never arms its fault", [](FaultRun&) {}, "allocation fails once, clean run",
     "never armed"},
};

TEST(FaultSweepDriver, ABrokenRunFailsAtTheCallersLineNamingKindAndPoint) {
  for (const BrokenBody& c : kBrokenBodies) {
    SCOPED_TRACE(c.name);
    testing::TestPartResultArray failures;
    int line;
    {
      testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      line = __LINE__ + 1;
      SweepFaults(AllocationFaults(), c.body);
    }
    for (int* block : g_dropped) delete block;
    g_dropped.clear();
    bool found = false;
    for (int i = 0; i < failures.size(); ++i) {
      const testing::TestPartResult& failure = failures.GetTestPartResult(i);
      if (strstr(failure.message(), c.where) == nullptr ||
          strstr(failure.message(), c.what) == nullptr) {
        continue;
      }
      found = true;
      EXPECT_NE(strstr(failure.file_name(), "FaultSweepTest.cpp"), nullptr) << failure.file_name();
      EXPECT_EQ(failure.line_number(), line);
    }
    EXPECT_TRUE(found) << failures.size() << " failures, none says \"" << c.where << "\" and \""
                       << c.what << "\"";
  }
}

}  // namespace
