// Real platform: running out ends the process without the C runtime's
// abort(), which Windows CE's core library does not offer
// (tests/imports/coredll.txt).

#include "platform/common/HeapHome.h"

void HeapExhausted() {
  __builtin_trap();
}
