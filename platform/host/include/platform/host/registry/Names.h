// Host stand-in: how registry names compare (case-insensitively, keeping
// the case they were created with) and their limits.
#pragma once

#include <stdint.h>

#include "platform/host/CaseFold.h"

// Longest key name component and value name, in UTF-16 units. The
// documentation says 255 for a key name; Wine 8 accepts 256 and refuses 257
// with ERROR_INVALID_PARAMETER, and the stand-in follows Wine.
constexpr uint32_t kMaxKeyNameLength = 256;
constexpr uint32_t kMaxValueNameLength = 16383;
// Deepest key below a root. The documentation gives 512 levels; Wine has no
// limit. The stand-in keeps 512, in the store and at RegCreateKeyExW
// (ERROR_INVALID_PARAMETER past it, a choice, not observed), so every tree
// it holds can be saved in bounded size and loaded again.
constexpr uint32_t kMaxKeyDepth = 512;

// Orders names as Wine enumerates them: unit by unit after folding to lower
// case, a prefix before the longer name. Negative, zero or positive.
int CompareNames(const char16_t* a, uint32_t aLength, const char16_t* b, uint32_t bLength);

// Length of a NUL-terminated name; a null name has length 0.
uint32_t NameLength(const char16_t* name);

// Binary search of a name-sorted array; `nameOf(i)` gives element i's name.
// True when found; `index` is its position, or where it would be inserted.
// Names usually arrive in order, so the last element is checked first.
template <typename NameOf>
bool SearchByName(uint32_t count, NameOf nameOf, const char16_t* name, uint32_t length,
                  uint32_t* index) {
  uint32_t low = 0;
  uint32_t high = count;
  if (high > 0) {
    const char16_t* lastName;
    uint32_t lastLength;
    nameOf(high - 1, &lastName, &lastLength);
    int order = CompareNames(lastName, lastLength, name, length);
    if (order < 0) {
      *index = high;
      return false;
    }
    if (order == 0) {
      *index = high - 1;
      return true;
    }
  }
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    const char16_t* middleName;
    uint32_t middleLength;
    nameOf(middle, &middleName, &middleLength);
    int order = CompareNames(middleName, middleLength, name, length);
    if (order == 0) {
      *index = middle;
      return true;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  *index = low;
  return false;
}
