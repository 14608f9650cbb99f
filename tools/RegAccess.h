// wrenfield-reg: the registry calls the verbs share (values read into
// buffers that grow, subkeys by index, a subtree deleted).
#pragma once

#include "platform/Win32.h"

// Longest value name and key name the platform allows, in UTF-16 units,
// with room for the terminator.
constexpr DWORD kValueNameCapacity = 16384;
constexpr DWORD kKeyNameCapacity = 512;

// A buffer for value data, grown as values need.
struct DataBuffer {
  BYTE* bytes = nullptr;
  DWORD capacity = 0;
  ~DataBuffer() { delete[] bytes; }
};

// RegQueryValueExW into `buffer`; `size` is the data's size.
LONG ReadValue(HKEY key, const WCHAR* name, DWORD* type, DataBuffer* buffer, DWORD* size);
// RegEnumValueW at `index` into `name` (kValueNameCapacity units) and `buffer`.
LONG ReadValueAt(HKEY key, DWORD index, WCHAR* name, DWORD* nameLength, DWORD* type,
                 DataBuffer* buffer, DWORD* size);
// RegEnumKeyExW at `index` into `name` (kKeyNameCapacity units).
LONG SubkeyAt(HKEY key, DWORD index, WCHAR* name, DWORD* nameLength);

// Deletes root\subKey (rootName its long name) with every key below it,
// as one change: all of it or, on any failure, none. Every key is opened
// first, so a tree the platform can't reach all of (a name too long or a
// key too deep for the active profile) is refused.
LONG DeleteTree(HKEY root, const char* rootName, const WCHAR* subKey);
