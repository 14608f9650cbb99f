// wrenfield-reg: `delete KEY [/v NAME | /ve | /va] [/f]`: the key with
// everything below it, one value, the default value, or all of the key's
// own values. Where the platform's reg asks first, the tool has no
// terminal to ask on: it refuses unless /f is given.
//
// A root itself is never deleted. (Wine's reg empties the whole root for
// `delete HKCU /f`; the platform refuses to delete a root key.)

#include "RegAccess.h"
#include "RegKeyPath.h"
#include "RegOutput.h"
#include "RegStatus.h"
#include "RegVerbs.h"

#include <new>

namespace {

// Success is said once the close has made the change durable.
int Done() {
  return 0;
}

int DeleteKey(const KeyPath& path, const Command& command) {
  if (path.subKey[0] == 0) {
    Say("A root key (%s) cannot be deleted", path.rootName);
    return 1;
  }
  if (!command.force) {
    Say("Not deleting the registry key '%s' without /f", path.display);
    return 1;
  }
  LONG status = DeleteTree(path.root, path.rootName, path.subKey);
  return status == ERROR_SUCCESS ? Done() : SayStatus(status, "key");
}

int DeleteAllValues(HKEY key, const KeyPath& path, const Command& command) {
  if (!command.force) {
    Say("Not deleting the values of '%s' without /f", path.display);
    return 1;
  }
  WCHAR* name = new (std::nothrow) WCHAR[kValueNameCapacity];
  DataBuffer data;
  LONG status = name == nullptr ? ERROR_NOT_ENOUGH_MEMORY : ERROR_SUCCESS;
  // The first value, again and again, until none is left.
  while (status == ERROR_SUCCESS) {
    DWORD length = 0;
    DWORD type = 0;
    DWORD size = 0;
    status = ReadValueAt(key, 0, name, &length, &type, &data, &size);
    if (status == ERROR_SUCCESS) status = RegDeleteValueW(key, name);
  }
  delete[] name;
  return status == ERROR_NO_MORE_ITEMS ? Done() : SayStatus(status, "value");
}

int DeleteOneValue(HKEY key, const Command& command) {
  const char* typed = command.valueName != nullptr ? command.valueName : "";
  WCHAR* name = WideText(typed);
  if (name == nullptr) return SayStatus(ERROR_NOT_ENOUGH_MEMORY, "value");
  DataBuffer data;
  DWORD type = 0;
  DWORD size = 0;
  LONG status = ReadValue(key, name, &type, &data, &size);
  int result;
  if (status != ERROR_SUCCESS) {
    result = SayStatus(status, "value");
  } else if (!command.force) {
    Say("Not deleting the registry value '%s' without /f", typed[0] == 0 ? "(Default)" : typed);
    result = 1;
  } else {
    status = RegDeleteValueW(key, name);
    result = status == ERROR_SUCCESS ? Done() : SayStatus(status, "value");
  }
  delete[] name;
  return result;
}

}  // namespace

int RunDelete(const Command& command) {
  KeyPath path;
  if (!ParseKeyPath(command.key, &path)) return SayStatus(ERROR_NOT_ENOUGH_MEMORY, "key");
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(path.root, path.subKey, /*options=*/0, KEY_ALL_ACCESS, &key);
  int result;
  if (status != ERROR_SUCCESS) {
    result = SayStatus(status, "key");
  } else {
    if (command.allValues) {
      result = DeleteAllValues(key, path, command);
    } else if (command.valueName != nullptr || command.defaultValue) {
      result = DeleteOneValue(key, command);
    } else {
      result = DeleteKey(path, command);
    }
    // The close is the flush point: the change is done when it succeeds.
    LONG closed = RegCloseKey(key);
    if (result == 0 && closed != ERROR_SUCCESS) result = SayFlushFailed(closed);
    if (result == 0) Out("reg: The operation completed successfully\n");
  }
  FreeKeyPath(&path);
  return result;
}
