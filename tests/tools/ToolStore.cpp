// The seed store and a way to look into it.

#include "ToolStore.h"

#include <stdio.h>

// Writes the seed as registry file text and reads the store back for the tests. The tool changes
// the store file from another process, so both readers reload before they look.
std::string SeedStore() {
  return RegFile(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\Seed]\n"
      "@=\"seed default\"\n"
      "\"Number\"=dword:0000002a\n"
      "\"Text\"=\"hello\"\n\n"
      "[HKEY_CURRENT_USER\\Software\\Seed\\Sub]\n"
      "\"Inner\"=\"deep\"\n\n"
      "[HKEY_CURRENT_USER\\Software\\Seed\\Sub\\Leaf]\n");
}

void ToolTest::SetUp() {
  StoreTest::SetUp();
  WriteFile(storePath, SeedStore());
  // Makes this process see the seed just written.
  Reload();
}

// "absent", "no key", or the type's number and the data in hex.
std::string ToolTest::Value(const std::string& key, const std::string& name) {
  Reload();
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
    return "no key";
  }
  BYTE data[4096];
  // In: the room in `data`; out: the bytes the value really has, which bounds the loop below.
  DWORD size = sizeof data;
  DWORD type = 0;
  LONG status = RegQueryValueExW(handle, Wide(name).c_str(), nullptr, &type, data, &size);
  // Closed before the status is tested, so both outcomes release the handle.
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) return "absent";
  std::string text = std::to_string(type) + ":";
  for (DWORD i = 0; i < size; ++i) {
    char pair[3];
    snprintf(pair, sizeof pair, "%02x", data[i]);
    text += pair;
  }
  return text;
}

std::string ToolTest::SeedDump() {
  Reload();
  return Dump(HKEY_CURRENT_USER, WSTR("Software\\Seed"));
}
