// Host stand-in: running out of memory in a throwing allocation aborts.

#include <stdlib.h>

#include "platform/common/HeapHome.h"

void HeapExhausted() {
  abort();
}
