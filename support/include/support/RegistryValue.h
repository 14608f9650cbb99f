// One value of a key whose handle it borrows; writes and reads it.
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
  // Writes `number` as REG_DWORD of 4 bytes; a lost name as SetString.
  RegistryValue& SetDword(DWORD number);

  // The reads keep their status as the writes do. On success `text` holds
  // the value's text up to its first NUL; on any failure it is empty and
  // status says why: the platform's code (ERROR_FILE_NOT_FOUND when the
  // value is absent), ERROR_UNSUPPORTED_TYPE for a type other than REG_SZ,
  // ERROR_MORE_DATA for text longer than a WideString holds (65534
  // characters) or that grew between the query of its size and the read,
  // ERROR_INVALID_DATA for data that does not end in a NUL
  // (or is an odd number of bytes), ERROR_NOT_ENOUGH_MEMORY when the buffer
  // or the name could not be had. Data of 0 bytes reads as the empty text.
  // Nothing is written beyond the buffer the string reserves for the size
  // the platform reported.
  RegistryValue& GetString(WideString& text);
  // On success `number` holds the REG_DWORD; on failure it is left as it
  // was and status says why, as GetString: ERROR_UNSUPPORTED_TYPE for
  // another type, ERROR_INVALID_DATA for data other than 4 bytes.
  RegistryValue& GetDword(DWORD& number);

  HKEY keyHandle;
  LONG status;
  WideString name;

 private:
  bool nameLost;  // a non-empty name whose copy failed
};
