// wrenfield-reg: `add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA]
// [/f]`. Creates the key (and the keys above it) and sets the value; with
// no /v or /ve that is the key's default value, as the platform's reg sets
// it (observed under Wine 8: an empty REG_SZ when no /d is given).
//
// Unlike reg, the type and data are checked before anything is created,
// so a refused add changes nothing. Where reg asks before it overwrites a
// value, the tool has no terminal to ask on: it refuses unless /f is given.

#include "RegAccess.h"
#include "RegData.h"
#include "RegKeyPath.h"
#include "RegOutput.h"
#include "RegStatus.h"
#include "RegVerbs.h"

namespace {

int SayDataFault(DataFault fault) {
  switch (fault) {
    case DataFault::Missing:
      Say("Invalid command line parameters");
      break;
    case DataFault::Numeric:
      Say("The option [/d] must be followed by a valid numeric value");
      break;
    case DataFault::Hexadecimal:
      Say("The option [/d] must be followed by a valid hexadecimal value");
      break;
    case DataFault::String:
      Say("The option [/d] must be followed by a valid string");
      break;
    default:
      return SayStatus(ERROR_NOT_ENOUGH_MEMORY, "value");
  }
  return 1;
}

int SetValue(HKEY key, const Command& command, const WCHAR* name, const ValueData& value) {
  DataBuffer existing;
  DWORD type = 0;
  DWORD size = 0;
  LONG status = ReadValue(key, name, &type, &existing, &size);
  if (status == ERROR_SUCCESS && !command.force) {
    Say("The registry value '%s' already exists; not overwritten without /f",
        name[0] == 0 ? "(Default)" : command.valueName);
    return 1;
  }
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    return SayStatus(status, "value");
  }
  status = RegSetValueExW(key, name, /*reserved=*/0, value.type, value.bytes, value.size);
  if (status != ERROR_SUCCESS) return SayStatus(status, "value");
  return 0;
}

}  // namespace

int RunAdd(const Command& command) {
  DWORD type = REG_SZ;
  if (!ParseTypeName(command.type, &type)) {
    Say("Unsupported registry data type [%s]", command.type);
    return 1;
  }
  ValueData value;
  DataFault fault = ParseData(type, command.data, command.separator, &value);
  if (fault != DataFault::None) return SayDataFault(fault);
  KeyPath path;
  WCHAR* name = WideText(command.valueName != nullptr ? command.valueName : "");
  int result;
  if (name == nullptr || !ParseKeyPath(command.key, &path)) {
    delete[] name;
    FreeValueData(&value);
    return SayStatus(ERROR_NOT_ENOUGH_MEMORY, "key");
  }
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(path.root, path.subKey, /*reserved=*/0, /*keyClass=*/nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                /*securityAttributes=*/nullptr, &key, /*disposition=*/nullptr);
  if (status != ERROR_SUCCESS) {
    result = SayStatus(status, "key");
  } else {
    result = SetValue(key, command, name, value);
    // The close is the flush point: the change is done when it succeeds.
    LONG closed = RegCloseKey(key);
    if (result == 0 && closed != ERROR_SUCCESS) result = SayFlushFailed(closed);
    if (result == 0) Out("reg: The operation completed successfully\n");
  }
  FreeKeyPath(&path);
  delete[] name;
  FreeValueData(&value);
  return result;
}
