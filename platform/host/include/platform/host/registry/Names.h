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
