// Host stand-in: the work of each registry call on the tree, run with the
// store synced and locked (Store::Enter): the key found from a handle's
// reference, then read, or changed through the store's log
// (Store::ApplyChange). Each returns the platform's status for its call.
#pragma once

#include "platform/Win32.h"
#include "platform/host/registry/GrowableArray.h"
#include "platform/host/registry/KeyHandles.h"

#include <stdint.h>

// A subkey argument split into its names.
struct Component {
  const char16_t* name;
  uint32_t length;
};
using Subkey = GrowableArray<Component>;

// Splits `subKey` at backslashes. As Wine does (observed): a leading
// backslash is ERROR_BAD_PATHNAME, empty components (a doubled or trailing
// backslash) are skipped, and a name longer than kMaxKeyNameLength is
// ERROR_INVALID_PARAMETER. For a key to be created, a line break in a name
// is ERROR_INVALID_PARAMETER too: the .reg format can't carry it in a key
// line (Wine's export writes it raw and breaks the file).
LONG SplitSubkey(const char16_t* subKey, bool creating, Subkey* parts);

// The key `parts` names below the handle's key: ERROR_KEY_DELETED when the
// handle's own key is gone, ERROR_FILE_NOT_FOUND when a level is missing.
// Opened with the access `desired` maps to.
LONG OpenBelow(const KeyRef& ref, const Subkey& parts, REGSAM desired, PHKEY result);
// The same, the missing levels created (each a change of the store):
// ERROR_INVALID_PARAMETER past the profile's depth. `disposition` says
// whether the key was made.
LONG CreateBelow(const KeyRef& ref, const Subkey& parts, REGSAM desired, PHKEY result,
                 LPDWORD disposition);
// Sets a value of the handle's key (nothing when it holds that already).
LONG SetValue(const KeyRef& ref, LPCWSTR valueName, uint32_t nameLength, DWORD type,
              const BYTE* data, DWORD dataSize);
// A value of the handle's key, as RegQueryValueExW returns it.
LONG QueryValue(const KeyRef& ref, LPCWSTR valueName, uint32_t nameLength, LPDWORD type,
                LPBYTE data, LPDWORD dataSize);
// The handle's key's subkey at `index`, as RegEnumKeyExW returns it.
LONG EnumKey(const KeyRef& ref, DWORD index, LPWSTR name, LPDWORD nameLength, LPWSTR keyClass,
             LPDWORD classLength, PFILETIME lastWriteTime);
// The handle's key's value at `index`, as RegEnumValueW returns it.
LONG EnumValue(const KeyRef& ref, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
               LPDWORD type, LPBYTE data, LPDWORD dataSize);
// Deletes a value of the handle's key: ERROR_FILE_NOT_FOUND when there is none.
LONG DeleteValue(const KeyRef& ref, LPCWSTR valueName, uint32_t nameLength);
// Deletes the key `parts` names below the handle's key: ERROR_ACCESS_DENIED
// for a root or a key with subkeys.
LONG DeleteKey(const KeyRef& ref, const Subkey& parts);
// The export file's text of the key `parts` names below the handle's key,
// its path spelled as `spelling` (null: as the tree spells it).
LONG ExportText(const KeyRef& ref, const Subkey& parts, LPCWSTR spelling, ByteBuffer* text);
