// Host stand-in: case-insensitive comparison of registry names.

#include "platform/host/registry/Names.h"

#include <string.h>

int CompareNames(const char16_t* a, uint32_t aLength, const char16_t* b, uint32_t bLength) {
  uint32_t shorter = aLength < bLength ? aLength : bLength;
  uint32_t i = 0;
  // Equal units need no folding: four at a time while they are equal.
  for (; i + 4 <= shorter; i += 4) {
    uint64_t x;
    uint64_t y;
    memcpy(&x, a + i, sizeof x);
    memcpy(&y, b + i, sizeof y);
    if (x != y) break;
  }
  for (; i < shorter; ++i) {
    if (a[i] == b[i]) continue;  // most units of names compared are equal
    char16_t x = FoldUnit(a[i]);
    char16_t y = FoldUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (aLength == bLength) return 0;
  return aLength < bLength ? -1 : 1;
}

uint32_t NameLength(const char16_t* name) {
  uint32_t length = 0;
  if (name == nullptr) return 0;
  while (name[length] != 0) ++length;
  return length;
}
