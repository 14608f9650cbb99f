// The registry calls the allocation count's stub records.
#pragma once

#include <stdint.h>

#include "platform/Win32.h"
#include "testing/Heap.h"

struct StubCall {
  const char* name;
  HKEY key;
  char text[32];    // the subkey or value name passed, quoted ASCII; "-" for none
  HeapCounts heap;  // the heap's counts when the call was made
};

constexpr uint32_t kMaxStubCalls = 32;

// The calls made so far, in order.
const StubCall* StubCalls(uint32_t* count);
