// Opening, creating and closing registry keys.

#include "support/RegistryKey.h"

namespace {

// The predefined roots are the platform's, not handles it gave the object:
// an empty subkey opens the root itself (the same value comes back), and
// closing one is harmless on the desktop but undocumented on CE.
bool IsPredefinedRoot(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE ||
         key == HKEY_USERS;
}

}  // namespace

RegistryKey::RegistryKey(HKEY parent, const WCHAR* subkey)
    : keyHandle(nullptr), disposition(0), status(ERROR_SUCCESS), name(subkey, -1) {
  // Decide by the caller's subkey, not by the copy: a copy that failed must
  // not turn a create of parent\subkey into an open of parent itself.
  if (subkey == nullptr || subkey[0] == 0) {
    // An empty subkey opens the parent key itself.
    status = RegOpenKeyExW(parent, name.Text(), /*ulOptions=*/0, /*samDesired=*/0, &keyHandle);
    disposition = REG_OPENED_EXISTING_KEY;
    return;
  }
  if (name.Length() == 0) {
    status = ERROR_NOT_ENOUGH_MEMORY;
    return;
  }
  status = RegCreateKeyExW(parent, name.Text(), /*Reserved=*/0, /*lpClass=*/nullptr,
                           /*dwOptions=*/0, KEY_ALL_ACCESS, /*lpSecurityAttributes=*/nullptr,
                           &keyHandle, &disposition);
}

RegistryKey::~RegistryKey() {
  CloseHeldKey();
}

void RegistryKey::CloseHeldKey() {
  if (keyHandle != nullptr && !IsPredefinedRoot(keyHandle)) {
    (void)RegCloseKey(keyHandle);  // nothing to do on failure
  }
  keyHandle = nullptr;
}

bool RegistryKey::Create(HKEY parent, const WCHAR* subkey) {
  name.Assign(subkey);
  // The held key may be the parent itself, so it stays open until the
  // platform has answered; then it is closed once (unless the platform gave
  // the same handle back) and the object holds what the platform left.
  HKEY created = nullptr;
  // The caller's text, not the copy, names the key.
  status = RegCreateKeyExW(parent, subkey, /*Reserved=*/0, /*lpClass=*/nullptr,
                           /*dwOptions=*/0, KEY_ALL_ACCESS, /*lpSecurityAttributes=*/nullptr,
                           &created, &disposition);
  if (created != keyHandle) CloseHeldKey();
  keyHandle = created;
  return status == ERROR_SUCCESS;
}

RegistryValue RegistryKey::Value(const WCHAR* valueName) const {
  return RegistryValue(keyHandle, valueName);
}
