// Reading a value's text or number, and writing a number, through a
// borrowed key handle. The size and type are asked for first, so the
// buffer is made for the data the platform holds; the second call checks
// both again, since another process may change the value in between.

#include "support/RegistryValue.h"

namespace {

constexpr DWORD kUnitBytes = sizeof(WCHAR);
constexpr DWORD kDwordBytes = sizeof(DWORD);
// The most UTF-16 units a WideString holds: its text and the terminator.
constexpr DWORD kMaxTextBytes = WideString::kMaxCapacity * kUnitBytes;

LONG CheckTextShape(DWORD type, DWORD bytes) {
  if (type != REG_SZ) return ERROR_UNSUPPORTED_TYPE;
  if (bytes % kUnitBytes != 0) return ERROR_INVALID_DATA;
  if (bytes > kMaxTextBytes) return ERROR_MORE_DATA;
  return ERROR_SUCCESS;
}

LONG CheckNumberShape(DWORD type, DWORD bytes) {
  if (type != REG_DWORD) return ERROR_UNSUPPORTED_TYPE;
  if (bytes != kDwordBytes) return ERROR_INVALID_DATA;
  return ERROR_SUCCESS;
}

}  // namespace

RegistryValue& RegistryValue::SetDword(DWORD number) {
  if (nameLost) {
    status = ERROR_NOT_ENOUGH_MEMORY;
    return *this;
  }
  status = RegSetValueExW(keyHandle, name.Text(), /*Reserved=*/0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&number), kDwordBytes);
  return *this;
}

RegistryValue& RegistryValue::GetString(WideString& text) {
  text.SetLength(0);
  if (nameLost) {
    status = ERROR_NOT_ENOUGH_MEMORY;
    return *this;
  }
  DWORD type = 0;
  DWORD bytes = 0;
  status = RegQueryValueExW(keyHandle, name.Text(), /*lpReserved=*/nullptr, &type,
                            /*lpData=*/nullptr, &bytes);
  if (status == ERROR_SUCCESS) status = CheckTextShape(type, bytes);
  if (status != ERROR_SUCCESS || bytes == 0) return *this;

  // Exactly the units the platform reported: the terminator is among them.
  DWORD units = bytes / kUnitBytes;
  WCHAR* buffer = text.Reserve(units - 1);
  if (buffer == nullptr) {
    status = ERROR_NOT_ENOUGH_MEMORY;
    return *this;
  }
  DWORD received = units * kUnitBytes;
  status = RegQueryValueExW(keyHandle, name.Text(), /*lpReserved=*/nullptr, &type,
                            reinterpret_cast<BYTE*>(buffer), &received);
  if (status == ERROR_SUCCESS) status = CheckTextShape(type, received);
  if (status == ERROR_SUCCESS && received > 0 && buffer[received / kUnitBytes - 1] != 0) {
    status = ERROR_INVALID_DATA;
  }
  if (status != ERROR_SUCCESS || received == 0) {
    text.SetLength(0);
    return *this;
  }
  // The data ends in a NUL, so the text is measured within it.
  text.SetLength(-1);
  return *this;
}

RegistryValue& RegistryValue::GetDword(DWORD& number) {
  if (nameLost) {
    status = ERROR_NOT_ENOUGH_MEMORY;
    return *this;
  }
  DWORD type = 0;
  DWORD bytes = 0;
  status = RegQueryValueExW(keyHandle, name.Text(), /*lpReserved=*/nullptr, &type,
                            /*lpData=*/nullptr, &bytes);
  if (status == ERROR_SUCCESS) status = CheckNumberShape(type, bytes);
  if (status != ERROR_SUCCESS) return *this;
  DWORD received = kDwordBytes;
  DWORD read = 0;
  status = RegQueryValueExW(keyHandle, name.Text(), /*lpReserved=*/nullptr, &type,
                            reinterpret_cast<BYTE*>(&read), &received);
  if (status == ERROR_SUCCESS) status = CheckNumberShape(type, received);
  if (status == ERROR_SUCCESS) number = read;
  return *this;
}
