// Host stand-in: case-insensitive comparison of registry names.

#include "platform/host/registry/Names.h"

#include <string.h>

char16_t FoldUnit(char16_t unit) {
  uint32_t u = unit;
  if (u < 0x80) return (u >= 'A' && u <= 'Z') ? static_cast<char16_t>(u + 0x20) : unit;
  if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return static_cast<char16_t>(u + 0x20);
  if (u >= 0x100 && u <= 0x137) return static_cast<char16_t>(u | 1);
  if (u >= 0x139 && u <= 0x148) return (u & 1) ? static_cast<char16_t>(u + 1) : unit;
  if (u >= 0x14A && u <= 0x177) return static_cast<char16_t>(u | 1);
  if (u == 0x178) return 0xFF;
  if (u >= 0x179 && u <= 0x17E) return (u & 1) ? static_cast<char16_t>(u + 1) : unit;
  if (u >= 0x391 && u <= 0x3A9 && u != 0x3A2) return static_cast<char16_t>(u + 0x20);
  if (u >= 0x400 && u <= 0x40F) return static_cast<char16_t>(u + 0x50);
  if (u >= 0x410 && u <= 0x42F) return static_cast<char16_t>(u + 0x20);
  if (u >= 0xFF21 && u <= 0xFF3A) return static_cast<char16_t>(u + 0x20);
  return unit;
}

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
