// The operating system version as "major.minor" text.
#pragma once

#include "platform/Win32.h"

// Characters in the version text buffer, terminator included.
constexpr int kOsVersionTextCapacity = 12;

// Writes GetVersionExW's major.minor in decimal into `buffer`, which holds
// kOsVersionTextCapacity characters, and stores the two numbers where the
// optional places point. Text that would not fit (more than 11 characters)
// is written as the empty text, never cut to a misleading number. When
// GetVersionExW fails the record stays zeroed and the text is "0.0".
void FormatOsVersion(WCHAR* buffer, DWORD* major, DWORD* minor);
