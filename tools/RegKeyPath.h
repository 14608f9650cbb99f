// wrenfield-reg: a KEY argument (ROOT\Subkey) split into its predefined
// root and the UTF-16 path below it, and the name the output shows.
#pragma once

#include "platform/Win32.h"

#include <stddef.h>

struct KeyPath {
  HKEY root;
  const char* rootName;  // the long name: "HKEY_LOCAL_MACHINE"
  WCHAR* subKey;         // owned; empty for the root itself
  char* display;         // owned: the long root name and the path as given
};

// False when the root is none of HKLM, HKCU, HKCR, HKU or their long names
// (any case), or when a root is followed by a lone backslash ("HKLM\"):
// both are "Invalid system key" for the platform's reg. One trailing
// backslash after a subkey is dropped, as reg drops it; a path that still
// ends in one ("HKLM\\", "HKCU\Key\\") is "Invalid registry key". `fault`,
// when given, gets the message (null when memory ran out).
bool ParseKeyPath(const char* text, KeyPath* path, const char** fault = nullptr);
void FreeKeyPath(KeyPath* path);

// `path` and one more level below it, for printing subkeys.
char* JoinDisplay(const char* display, const WCHAR* name, size_t length);
WCHAR* JoinSubKey(const WCHAR* subKey, const WCHAR* name, size_t length);
size_t UnitCount(const WCHAR* text);
// UTF-8 as a new UTF-16 string; null when memory is out.
WCHAR* WideText(const char* utf8);
