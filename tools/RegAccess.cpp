// wrenfield-reg: shared registry calls.

#include "RegAccess.h"

#include "RegKeyPath.h"
#include "platform/host/registry/RegistryExport.h"
#include "platform/host/registry/RegistryImport.h"

#include <stdint.h>
#include <string.h>
#include <new>

namespace {

// Wraps the registry calls whose results vary in size, and deletes whole subtrees. The two value
// readers share one pattern: try with the buffer at hand, and on ERROR_MORE_DATA replace it with
// one of the reported size and ask again. Old contents are dropped, not copied, since the next
// call fills the buffer anew.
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
    // A 1000-byte value fails once against the first 256 bytes, sets `size` to 1000 and fits on
    // the second pass. A loop, as the value may grow in between.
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

// A .reg text of one deletion line, [-ROOT\subKey], in UTF-16LE; runs of
// backslashes in subKey (which the API reads as one) are written as one,
// as a key line has no empty name. Null when memory is out.
uint8_t* DeletionText(const char* rootName, const WCHAR* subKey, size_t* size) {
  static const char kHeader[] = "Windows Registry Editor Version 5.00\r\n\r\n[-";
  size_t units = 1 + strlen(kHeader) + strlen(rootName) + 1 + UnitCount(subKey) + 3;
  uint8_t* text = new (std::nothrow) uint8_t[2 * units];
  if (text == nullptr) return nullptr;
  size_t at = 0;
  auto unit = [&](WCHAR value) {
    text[at++] = static_cast<uint8_t>(value & 0xFF);
    text[at++] = static_cast<uint8_t>(value >> 8);
  };
  auto ascii = [&](const char* c) {
    for (; *c != 0; ++c) unit(static_cast<WCHAR>(*c));
  };
  unit(0xFEFF);
  ascii(kHeader);
  ascii(rootName);
  unit(u'\\');
  for (size_t i = 0; subKey[i] != 0; ++i) {
    if (subKey[i] != u'\\' || i == 0 || subKey[i - 1] != u'\\') unit(subKey[i]);
  }
  ascii("]\r\n");
  *size = at;
  return text;
}

}  // namespace

LONG DeleteTree(HKEY root, const char* rootName, const WCHAR* subKey) {
  // The check is a walk of reads: under one shared lock.
  LONG status = RegistryHoldShared();
  if (status != ERROR_SUCCESS) return status;
  status = CheckTree(root, subKey);
  RegistryReleaseShared();
  if (status != ERROR_SUCCESS) return status;
  // The deletion goes to the store as an import of one deletion line: one
  // change, so a process killed part way, or a full disk, leaves the tree.
  size_t size = 0;
  uint8_t* text = DeletionText(rootName, subKey, &size);
  if (text == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  RegistryImportError error;
  status = RegistryImportFile(text, size, &error);
  delete[] text;
  return status;
}
