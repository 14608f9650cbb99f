// Host stand-in: conversions between the platform's UTF-16 and the UTF-8 of
// Linux environment variables, files and terminals.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Converts NUL-terminated UTF-8 into at most `capacity` UTF-16 units,
// terminator included. Malformed bytes become U+FFFD. Returns the units
// written before the terminator, or -1 when the text does not fit (the
// buffer then holds nothing meaningful).
long Utf8ToUtf16(const char* text, char16_t* out, size_t capacity);

// Converts `count` UTF-16 units to UTF-8 into `out` (at most `capacity`
// bytes, terminator included). An unpaired surrogate becomes U+FFFD.
// Returns the bytes written before the terminator, or -1 when it does not fit.
long Utf16ToUtf8(const char16_t* text, size_t count, char* out, size_t capacity);
