// wrenfield-reg: one value as `reg query` prints it:
// "    NAME    TYPE    DATA" and a line end.
#pragma once

#include "platform/Win32.h"

#include <stddef.h>

// An empty name prints as (Default).
void OutValueLine(const WCHAR* name, size_t nameLength, DWORD type, const BYTE* data, DWORD size);
// The same with the name as the user typed it (UTF-8).
void OutNamedValueLine(const char* name, DWORD type, const BYTE* data, DWORD size);
