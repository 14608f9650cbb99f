// wrenfield-reg: `query KEY [/v NAME | /ve] [/s]`, laid out line for line
// as the platform's reg lays it out (observed under Wine 8):
//   a blank line; then, for a key with values, its name, its values and a
//   blank line; then its subkeys' names. With /s every key below follows,
//   depth first, each as its name, its values and a blank line. With /v or
//   /ve only that value is shown, and with /s a last line counts the keys
//   that hold it.

#include "RegAccess.h"
#include "RegKeyPath.h"
#include "RegOutput.h"
#include "RegStatus.h"
#include "RegValueText.h"
#include "RegVerbs.h"
#include "platform/host/registry/RegistryExport.h"

#include <new>

namespace {

struct Walk {
  WCHAR name[kValueNameCapacity];
  DataBuffer data;
  const WCHAR* wanted;    // the value asked for, or null for all of them
  const char* typedName;  // that name as typed, for the output
  DWORD matches;
};

// The key's values; true when it printed any. `header` goes first.
LONG OutValues(HKEY key, const char* header, Walk* walk, bool* printed) {
  *printed = false;
  DWORD type = 0;
  DWORD size = 0;
  if (walk->wanted != nullptr) {
    LONG status = ReadValue(key, walk->wanted, &type, &walk->data, &size);
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    if (header != nullptr) OutFormat("%s\n", header);
    OutNamedValueLine(walk->typedName, type, walk->data.bytes, size);
    *printed = true;
    return ERROR_SUCCESS;
  }
  for (DWORD index = 0;; ++index) {
    DWORD nameLength = 0;
    LONG status = ReadValueAt(key, index, walk->name, &nameLength, &type, &walk->data, &size);
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    if (index == 0 && header != nullptr) OutFormat("%s\n", header);
    OutValueLine(walk->name, nameLength, type, walk->data.bytes, size);
    *printed = true;
  }
}

// Every subkey of `key` (named `display`) and below, depth first.
LONG OutBelow(HKEY key, const char* display, Walk* walk) {
  WCHAR child[kKeyNameCapacity];
  for (DWORD index = 0;; ++index) {
    DWORD length = 0;
    LONG status = SubkeyAt(key, index, child, &length);
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    char* name = JoinDisplay(display, child, length);
    HKEY sub = nullptr;
    status = name == nullptr ? ERROR_NOT_ENOUGH_MEMORY
                             : RegOpenKeyExW(key, child, /*options=*/0, KEY_READ, &sub);
    if (status == ERROR_SUCCESS) {
      bool printed = false;
      if (walk->wanted == nullptr) {
        OutFormat("%s\n", name);
        status = OutValues(sub, nullptr, walk, &printed);
        Out("\n");
      } else {
        status = OutValues(sub, name, walk, &printed);
        if (printed) Out("\n"), ++walk->matches;
      }
      if (status == ERROR_SUCCESS) status = OutBelow(sub, name, walk);
      (void)RegCloseKey(sub);  // a read handle
    }
    delete[] name;
    if (status != ERROR_SUCCESS) return status;
  }
}

// Without /s: the key's values, then its subkeys' names.
LONG OutKey(HKEY key, const char* display, Walk* walk) {
  bool printed = false;
  LONG status = OutValues(key, display, walk, &printed);
  if (status != ERROR_SUCCESS) return status;
  if (printed) Out("\n");
  WCHAR child[kKeyNameCapacity];
  for (DWORD index = 0;; ++index) {
    DWORD length = 0;
    status = SubkeyAt(key, index, child, &length);
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    OutFormat("%s\\", display);
    OutUnits(child, length);
    Out("\n");
  }
}

// /v NAME or /ve.
int OutOneValue(HKEY key, const KeyPath& path, const Command& command, Walk* walk) {
  Out("\n");
  if (command.recurse) {
    bool printed = false;
    LONG status = OutValues(key, path.display, walk, &printed);
    if (printed) Out("\n"), ++walk->matches;
    if (status == ERROR_SUCCESS) status = OutBelow(key, path.display, walk);
    if (status != ERROR_SUCCESS) return SayStatus(status, "key");
    OutFormat("Search complete. Number of matches found: %u\n",
              static_cast<unsigned>(walk->matches));
    return 0;
  }
  DWORD type = 0;
  DWORD size = 0;
  LONG status = ReadValue(key, walk->wanted, &type, &walk->data, &size);
  if (status == ERROR_FILE_NOT_FOUND && walk->wanted[0] == 0) {
    // An unset default value is shown, not refused (observed).
    OutFormat("%s\n    (Default)    REG_SZ    (value not set)\n", path.display);
    return 0;
  }
  if (status != ERROR_SUCCESS) return SayStatus(status, "value");
  OutFormat("%s\n", path.display);
  OutNamedValueLine(walk->typedName, type, walk->data.bytes, size);
  Out("\n");
  return 0;
}

int Query(HKEY key, const KeyPath& path, const Command& command, Walk* walk) {
  if (walk->wanted != nullptr) return OutOneValue(key, path, command, walk);
  Out("\n");
  LONG status;
  if (command.recurse) {
    bool printed = false;
    status = OutValues(key, path.display, walk, &printed);
    if (printed) Out("\n");
    if (status == ERROR_SUCCESS) status = OutBelow(key, path.display, walk);
  } else {
    status = OutKey(key, path.display, walk);
  }
  return status == ERROR_SUCCESS ? 0 : SayStatus(status, "key");
}

}  // namespace

int RunQuery(const Command& command) {
  KeyPath path;
  if (!ParseKeyPath(command.key, &path)) return SayStatus(ERROR_NOT_ENOUGH_MEMORY, "key");
  // The whole walk under one shared lock: one sync of the store, not one
  // per call.
  LONG status = RegistryHoldShared();
  if (status != ERROR_SUCCESS) {
    FreeKeyPath(&path);
    return SayStatus(status, "key");
  }
  HKEY key = nullptr;
  status = RegOpenKeyExW(path.root, path.subKey, /*options=*/0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) {
    RegistryReleaseShared();
    FreeKeyPath(&path);
    return SayStatus(status, "key");
  }
  const char* typed = command.valueName != nullptr ? command.valueName : "";
  bool one = command.valueName != nullptr || command.defaultValue;
  WCHAR* wanted = one ? WideText(typed) : nullptr;
  Walk* walk = new (std::nothrow) Walk();
  int result;
  if (walk == nullptr || (one && wanted == nullptr)) {
    result = SayStatus(ERROR_NOT_ENOUGH_MEMORY, "key");
  } else {
    walk->wanted = wanted;
    walk->typedName = typed;
    walk->matches = 0;
    result = Query(key, path, command, walk);
  }
  delete walk;
  delete[] wanted;
  (void)RegCloseKey(key);  // a read handle
  RegistryReleaseShared();
  FreeKeyPath(&path);
  return result;
}
