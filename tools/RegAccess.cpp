// wrenfield-reg: shared registry calls.

#include "RegAccess.h"

#include "RegKeyPath.h"
#include "platform/host/registry/RegistryExport.h"

#include <new>

namespace {

bool Grow(DataBuffer* buffer, DWORD size) {
  BYTE* bytes = new (std::nothrow) BYTE[size == 0 ? 1 : size];
  if (bytes == nullptr) return false;
  delete[] buffer->bytes;
  buffer->bytes = bytes;
  buffer->capacity = size == 0 ? 1 : size;
  return true;
}

}  // namespace

LONG ReadValue(HKEY key, const WCHAR* name, DWORD* type, DataBuffer* buffer, DWORD* size) {
  if (buffer->bytes == nullptr && !Grow(buffer, 256)) return ERROR_NOT_ENOUGH_MEMORY;
  while (true) {
    *size = buffer->capacity;
    LONG status = RegQueryValueExW(key, name, /*reserved=*/nullptr, type, buffer->bytes, size);
    if (status != ERROR_MORE_DATA) return status;
    if (!Grow(buffer, *size)) return ERROR_NOT_ENOUGH_MEMORY;
  }
}

LONG ReadValueAt(HKEY key, DWORD index, WCHAR* name, DWORD* nameLength, DWORD* type,
                 DataBuffer* buffer, DWORD* size) {
  if (buffer->bytes == nullptr && !Grow(buffer, 256)) return ERROR_NOT_ENOUGH_MEMORY;
  while (true) {
    *nameLength = kValueNameCapacity;
    *size = buffer->capacity;
    LONG status = RegEnumValueW(key, index, name, nameLength, /*reserved=*/nullptr, type,
                                buffer->bytes, size);
    if (status != ERROR_MORE_DATA) return status;
    // The name always fits, so the data did not.
    if (!Grow(buffer, *size)) return ERROR_NOT_ENOUGH_MEMORY;
  }
}

LONG SubkeyAt(HKEY key, DWORD index, WCHAR* name, DWORD* nameLength) {
  *nameLength = kKeyNameCapacity;
  return RegEnumKeyExW(key, index, name, nameLength, /*reserved=*/nullptr, /*keyClass=*/nullptr,
                       /*classLength=*/nullptr, /*lastWriteTime=*/nullptr);
}

namespace {

// Opens root\subKey and every key below it, as DeleteTree reaches them,
// deleting nothing: a key the active platform can't open or name (too
// long a name, too deep) is found before anything is gone.
LONG CheckTree(HKEY root, const WCHAR* subKey) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(root, subKey, /*options=*/0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return status;
  WCHAR name[kKeyNameCapacity];
  DWORD length = 0;
  for (DWORD index = 0; (status = SubkeyAt(key, index, name, &length)) == ERROR_SUCCESS; ++index) {
    WCHAR* child = JoinSubKey(subKey, name, length);
    status = child == nullptr ? ERROR_NOT_ENOUGH_MEMORY : CheckTree(root, child);
    delete[] child;
    if (status != ERROR_SUCCESS) break;
  }
  (void)RegCloseKey(key);  // a read handle: closing can't lose anything
  return status == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : status;
}

LONG DeleteBelow(HKEY root, const WCHAR* subKey) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(root, subKey, /*options=*/0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return status;
  // The first subkey, again and again, until none is left.
  WCHAR name[kKeyNameCapacity];
  DWORD length = 0;
  while ((status = SubkeyAt(key, 0, name, &length)) == ERROR_SUCCESS) {
    WCHAR* child = JoinSubKey(subKey, name, length);
    status = child == nullptr ? ERROR_NOT_ENOUGH_MEMORY : DeleteBelow(root, child);
    delete[] child;
    if (status != ERROR_SUCCESS) break;
  }
  (void)RegCloseKey(key);  // a read handle: closing can't lose anything
  if (status != ERROR_NO_MORE_ITEMS) return status;
  return RegDeleteKeyW(root, subKey);
}

}  // namespace

LONG DeleteTree(HKEY root, const WCHAR* subKey) {
  // The check is a walk of reads: under one shared lock.
  LONG status = RegistryHoldShared();
  if (status != ERROR_SUCCESS) return status;
  status = CheckTree(root, subKey);
  RegistryReleaseShared();
  return status == ERROR_SUCCESS ? DeleteBelow(root, subKey) : status;
}
