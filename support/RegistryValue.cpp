// Writing string values through a borrowed key handle.

#include "support/RegistryValue.h"

RegistryValue::RegistryValue(HKEY key, const WCHAR* valueName)
    : keyHandle(key), status(ERROR_SUCCESS), name(valueName, -1) {
  nameLost = valueName != nullptr && valueName[0] != 0 && name.Length() == 0;
}

// The handle is borrowed: dropped, never closed.
RegistryValue::~RegistryValue() = default;

RegistryValue& RegistryValue::SetString(const WCHAR* text) {
  if (nameLost) {
    status = ERROR_NOT_ENOUGH_MEMORY;
    return *this;
  }
  DWORD characters = WideTextLength(text);
  status = RegSetValueExW(keyHandle, name.Text(), /*Reserved=*/0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text), (characters + 1) * sizeof(WCHAR));
  return *this;
}
