// Host stand-in: folding a UTF-16 unit for case-insensitive names.

#include "platform/host/CaseFold.h"

// Tests the unit against one range after another and returns its lower-case partner, found by a
// fixed offset or by parity; a unit outside the ranges comes back unchanged.
char16_t FoldUnit(char16_t unit) {
  uint32_t u = unit;
  if (u < 0x80) return (u >= 'A' && u <= 'Z') ? static_cast<char16_t>(u + 0x20) : unit;
  if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return static_cast<char16_t>(u + 0x20);
  if (u >= 0x100 && u <= 0x137) return static_cast<char16_t>(u | 1);
  // Capitals are odd here but even in the range above: 0x139 becomes 0x13A and 0x13A stays, where
  // OR with 1 would keep them apart.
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
