// One value of a key whose handle it borrows; writes text into it.
#pragma once

#include "platform/Win32.h"
#include "support/BaseObject.h"
#include "support/WideString.h"

class RegistryValue : public BaseObject {
 public:
  // `key` is borrowed: it must outlive the value and is never closed here.
  RegistryValue(HKEY key, const WCHAR* valueName);
  ~RegistryValue() override;

  // Writes `text` (NUL-terminated, never null) as REG_SZ of
  // (characters + 1) * 2 bytes. When the value's name could not be copied
  // nothing is written, so the key's unnamed value is never hit by mistake,
  // and status is ERROR_NOT_ENOUGH_MEMORY.
  RegistryValue& SetString(const WCHAR* text);

  HKEY keyHandle;
  LONG status;
  WideString name;

 private:
  bool nameLost;  // a non-empty name whose copy failed
};
