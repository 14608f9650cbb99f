// Host stand-in: the heap's setting comes from the environment.

#include <stdlib.h>

#include "platform/common/HeapHome.h"

const char* HeapFailureSetting() { return getenv("WRENFIELD_HEAP_FAIL"); }

void HeapExhausted() { abort(); }
