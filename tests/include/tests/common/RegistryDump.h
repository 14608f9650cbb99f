// Test helper: reads a key's values through the platform, as a map from
// name to type and bytes, so tests compare whole keys (one level of the
// walk in RegistryWalk.h).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "tests/common/RegistryWalk.h"

struct DumpedValue {
  DWORD type;
  std::vector<uint8_t> bytes;
  bool operator==(const DumpedValue& other) const {
    return type == other.type && bytes == other.bytes;
  }
};

using ValueMap = std::map<std::u16string, DumpedValue>;

// The values of root\subkey (an empty subkey reads root itself); an empty
// map when the key can't be opened, and the values read so far when one
// can't be read.
inline ValueMap DumpValues(HKEY root, const char16_t* subkey) {
  ValueMap values;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, reinterpret_cast<const WCHAR*>(subkey), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return values;
  }
  (void)ForEachValue(key,
                     [&](const std::u16string& name, DWORD type, const std::vector<uint8_t>& data) {
                       values[name] = {type, data};
                     });
  RegCloseKey(key);
  return values;
}

// The text's UTF-16 units as little-endian bytes, with the terminator unless
// `terminated` is false.
inline std::vector<uint8_t> Utf16Bytes(const std::u16string& text, bool terminated = true) {
  std::vector<uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

inline DumpedValue StringValue(const std::u16string& text) {
  return {REG_SZ, Utf16Bytes(text)};
}

inline LONG WriteString(HKEY root, const char16_t* subkey, const char16_t* name,
                        const std::u16string& text) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(root, reinterpret_cast<const WCHAR*>(subkey), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  std::vector<uint8_t> bytes = Utf16Bytes(text);
  status = RegSetValueExW(key, reinterpret_cast<const WCHAR*>(name), 0, REG_SZ, bytes.data(),
                          static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
  return status;
}
