// wrenfield-reg: the /t and /d of `add` turned into a value's type and
// bytes, as the platform's reg turns them.
#pragma once

#include "platform/Win32.h"

#include <stddef.h>

struct ValueData {
  DWORD type;
  BYTE* bytes;  // owned; null when size is 0
  DWORD size;
};

// The type named by /t (any case; REG_SZ when absent). False when reg
// does not take it.
bool ParseTypeName(const char* name, DWORD* type);

enum class DataFault { None, Missing, Numeric, Hexadecimal, String, Memory };

// The bytes of `data` (null when /d was not given) for `type`:
// - text types: the UTF-8 as UTF-16 with its terminator;
// - REG_MULTI_SZ: strings split at `separator` (or at the two characters
//   \0), each terminated, then an empty string; an empty string between
//   two others is refused;
// - REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_QWORD: decimal, or hexadecimal
//   after 0x, stored little-endian (reg stores big-endian ones so too);
//   REG_DWORD needs /d, an empty /d is 0;
// - REG_BINARY: hex digits, two to a byte, an odd count read as if it
//   began with 0.
DataFault ParseData(DWORD type, const char* data, const char* separator, ValueData* value);
void FreeValueData(ValueData* value);
