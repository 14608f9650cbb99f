// A registry key handle obtained by opening or creating a subkey, closed when
// the object is destroyed. Each call's status is kept, never reported.
#pragma once

#include "platform/Win32.h"
#include "support/BaseObject.h"
#include "support/RegistryValue.h"
#include "support/WideString.h"

class RegistryKey : public BaseObject {
 public:
  // A null or empty subkey opens `parent` itself (RegOpenKeyExW, access 0,
  // disposition REG_OPENED_EXISTING_KEY); any other subkey is created or
  // opened with KEY_ALL_ACCESS. When the subkey can't be copied, no call is
  // made and status is ERROR_NOT_ENOUGH_MEMORY. On failure keyHandle is left
  // as the platform left it.
  RegistryKey(HKEY parent, const WCHAR* subkey);
  // Closes keyHandle when it is nonzero and not a predefined root
  // (HKEY_LOCAL_MACHINE and the like are never closed).
  ~RegistryKey() override;

  // Creates parent\subkey (or opens it when it exists), then closes the
  // handle the object held (never a predefined root), which may be `parent`
  // itself, and holds the new one; on failure it holds what the platform
  // left. True when status is ERROR_SUCCESS.
  bool Create(HKEY parent, const WCHAR* subkey);

  // A value of this key, bound to keyHandle as it is now. An empty or null
  // name addresses the key's unnamed value.
  RegistryValue Value(const WCHAR* valueName) const;

  HKEY keyHandle;
  DWORD disposition;
  LONG status;
  WideString name;

 private:
  // Closes keyHandle unless it is 0 or a predefined root; leaves it 0.
  void CloseHeldKey();
};
