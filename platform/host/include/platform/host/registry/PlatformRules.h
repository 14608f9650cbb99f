// Host stand-in: where the registry calls of Windows CE and of the desktop
// differ (docs/PLATFORM.md has the table and the pages). Everything else
// behaves as Wine does in both.
#pragma once

#include <stdint.h>

#include "platform/Win32.h"

// The rights a new handle gets from the rights asked for (already mapped
// from the generic ones). CE supports no access rights: every handle may do
// everything.
REGSAM PlatformGrantedAccess(REGSAM asked);

// Longest key name component and value name, in UTF-16 units.
uint32_t PlatformMaxKeyNameLength();
uint32_t PlatformMaxValueNameLength();

// Deepest key RegCreateKeyExW makes, in levels below the root.
uint32_t PlatformMaxKeyDepth();

// CE's RegCreateKeyExW with a null subkey opens `key` itself, as
// RegOpenKeyExW does. True when the call was answered that way (its status
// in *status); false when it goes on as on the desktop.
bool PlatformCreateOpensKeyItself(HKEY key, LPCWSTR subKey, PHKEY result, LPDWORD disposition,
                                  LONG* status);
