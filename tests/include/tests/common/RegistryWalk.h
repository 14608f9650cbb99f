// Test helper: the one walk of the registry that every test dump is made
// from. Through the Win32 calls alone, so it runs in every home.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/Win32.h"

// The longest value name the platform allows; room for any key name a
// store can hold (256 units on the stand-in's desktop profile).
constexpr DWORD kWalkValueNameCapacity = 16384;
constexpr DWORD kWalkKeyNameCapacity = 300;

// Calls visit(name, type, data) for each value of `key` in enumeration
// order, each read whole (a value larger than the first guess is read
// again at its size). ERROR_SUCCESS at the end, or the first failure.
template <typename Visit>
LONG ForEachValue(HKEY key, Visit visit) {
  std::vector<WCHAR> name(kWalkValueNameCapacity + 1);
  std::vector<uint8_t> data(256);
  for (DWORD index = 0;; ++index) {
    DWORD nameLength = kWalkValueNameCapacity + 1;
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    LONG status =
        RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      data.resize(size);
      nameLength = kWalkValueNameCapacity + 1;
      status =
          RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
    }
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    visit(std::u16string(reinterpret_cast<const char16_t*>(name.data()), nameLength), type,
          std::vector<uint8_t>(data.begin(), data.begin() + size));
  }
}

// The names from the walk's starting key down to a key.
using RegistryWalkPath = std::vector<std::u16string>;

// Walks `key` and every key below it, depth first: visitor.Key(path), then
// visitor.Value(path, name, type, data) for each of its values, then its
// subkeys in enumeration order. A subkey listed but not opened (CE lists a
// loaded key name longer than it opens) goes to visitor.Unopened(path,
// name, status), whose answer other than ERROR_SUCCESS ends the walk.
// ERROR_SUCCESS, or the first failure.
template <typename Visitor>
LONG WalkKey(HKEY key, Visitor& visitor, RegistryWalkPath* path) {
  visitor.Key(*path);
  LONG status = ForEachValue(
      key, [&](const std::u16string& name, DWORD type, const std::vector<uint8_t>& data) {
        visitor.Value(*path, name, type, data);
      });
  if (status != ERROR_SUCCESS) return status;
  for (DWORD index = 0;; ++index) {
    WCHAR name[kWalkKeyNameCapacity + 1];
    DWORD nameLength = kWalkKeyNameCapacity + 1;
    status = RegEnumKeyExW(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    HKEY child = nullptr;
    std::u16string childName(reinterpret_cast<const char16_t*>(name), nameLength);
    status = RegOpenKeyExW(key, name, 0, KEY_READ, &child);
    if (status != ERROR_SUCCESS) {
      status = visitor.Unopened(*path, childName, status);
      if (status != ERROR_SUCCESS) return status;
      continue;
    }
    path->push_back(childName);
    status = WalkKey(child, visitor, path);
    path->pop_back();
    RegCloseKey(child);
    if (status != ERROR_SUCCESS) return status;
  }
}

template <typename Visitor>
LONG WalkKey(HKEY key, Visitor& visitor) {
  RegistryWalkPath path;
  return WalkKey(key, visitor, &path);
}
