// Test helper: asserts that a scope gives back every counted block it took.
#pragma once

#include <gtest/gtest.h>

#include "testing/Heap.h"

// A leak fails at the line that declared the check (the defaults are the
// caller's file and line).
class HeapLeakCheck {
 public:
  explicit HeapLeakCheck(const char* file = __builtin_FILE(), int line = __builtin_LINE())
      : baseline_(TestHeapCounts().liveBlocks), file_(file), line_(line) {}
  ~HeapLeakCheck() {
    uint64_t live = TestHeapCounts().liveBlocks;
    if (live != baseline_) {
      ADD_FAILURE_AT(file_, line_)
          << "counted blocks leaked: " << live << " live, " << baseline_ << " when the check began";
    }
  }
  HeapLeakCheck(const HeapLeakCheck&) = delete;
  HeapLeakCheck& operator=(const HeapLeakCheck&) = delete;

 private:
  uint64_t baseline_;
  const char* file_;
  int line_;
};
