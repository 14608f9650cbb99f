// A number as decimal text in a WideString.
#pragma once

#include <stdint.h>

#include "support/WideString.h"

// Replaces the text of `text` with `number` in decimal: '-' before a
// negative number, no leading zeros, "0" for zero. Any 32-bit number, signed
// (int32_t) or not (DWORD), converts without loss. When the buffer cannot be
// had the string is empty without a buffer, as after a failed Assign.
WideString& AssignNumber(WideString& text, int64_t number);
