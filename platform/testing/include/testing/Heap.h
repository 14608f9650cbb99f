// Test control: the controls and readings of the test heap behind operator
// new and delete (platform/testheap/), which test executables link in place
// of the program's plain heap. Only test code links the test controls.
//
// Every allocation the project's code makes (the non-throwing operator new
// that product code uses, and the stand-in's own) goes through one counter.
// A test can make the k-th counted allocation fail, once or from then on.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <new>

enum class HeapFailMode {
  Transient,   // only the k-th allocation fails
  Persistent,  // the k-th and every later allocation fail
};

struct HeapCounts {
  uint64_t allocations;     // counted allocation requests so far (failed ones included)
  uint64_t faults;          // requests that were made to fail
  uint64_t liveBlocks;      // counted blocks not yet freed
  uint64_t liveBytes;       // bytes in those blocks
  uint64_t peakBytes;       // the largest liveBytes seen
  uint64_t allocatedBytes;  // bytes of every counted block handed out, freed or not
};

// Arms the heap: the k-th counted allocation from now (1 = the next one)
// fails. k = 0 disarms. Resets the fault count.
void TestHeapFailAt(uint64_t k, HeapFailMode mode);
void TestHeapDisarm();
HeapCounts TestHeapCounts();
// The heap fills each new block with 0xCD and each freed block with 0xDD,
// and keeps freed blocks a while before it gives them back. Checks every
// freed block it still keeps; returns how many were written after they
// were freed (each is counted once). A damaged block found later, when it
// is given back or at exit, ends the process with a message.
uint64_t TestHeapCheckFreedBlocks();

// Scoped arming, for in-process tests.
class ScopedHeapFailure {
 public:
  ScopedHeapFailure(uint64_t k, HeapFailMode mode) { TestHeapFailAt(k, mode); }
  ~ScopedHeapFailure() { TestHeapDisarm(); }
  ScopedHeapFailure(const ScopedHeapFailure&) = delete;
  ScopedHeapFailure& operator=(const ScopedHeapFailure&) = delete;
};
