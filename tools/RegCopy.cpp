// wrenfield-reg: `copy KEY1 KEY2 [/s] [/f]`: the values of KEY1 (with /s
// every key below it too) into KEY2, created when missing, as the
// platform's reg copies them (observed under Wine 8: values only without
// /s, nothing printed when done, KEY2 the same key as KEY1 refused).
//
// The copy is one change: the source is read into .reg text that names
// the destination's keys, which the store imports as one record, so a
// failure leaves nothing of it. Where reg asks before it overwrites a
// value, the tool has no terminal to ask on: without /f it refuses when
// any value would be overwritten, and copies nothing. A copy with /s into
// KEY1's own subtree is refused (it would copy its own copy).

#include "RegAccess.h"
#include "RegKeyPath.h"
#include "RegOutput.h"
#include "RegStatus.h"
#include "RegVerbs.h"
#include "platform/host/Utf.h"
#include "platform/host/registry/Names.h"
#include "platform/host/registry/RegistryExport.h"
#include "platform/host/registry/RegistryImport.h"

#include <stdint.h>
#include <string.h>
#include <new>

namespace {

// UTF-16LE text that grows; `failed` once memory ran out.
struct Text {
  uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  bool failed = false;
  ~Text() { delete[] bytes; }

  void Unit(WCHAR unit) {
    if (failed) return;
    if (size + 2 > capacity) {
      size_t grown = capacity == 0 ? 4096 : capacity * 2;
      uint8_t* larger = new (std::nothrow) uint8_t[grown];
      if (larger == nullptr) {
        failed = true;
        return;
      }
      if (size > 0) memcpy(larger, bytes, size);
      delete[] bytes;
      bytes = larger;
      capacity = grown;
    }
    bytes[size++] = static_cast<uint8_t>(unit & 0xFF);
    bytes[size++] = static_cast<uint8_t>(unit >> 8);
  }
  void Ascii(const char* text) {
    for (; *text != 0; ++text) Unit(static_cast<WCHAR>(*text));
  }
  void Units(const WCHAR* units, size_t count) {
    for (size_t i = 0; i < count; ++i) Unit(units[i]);
  }
  void Hex(unsigned value, int digits) {
    static const char16_t kDigits[] = u"0123456789abcdef";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
      Unit(kDigits[(value >> shift) & 0xF]);
  }
};

// A value line in the one form that carries any data: "name"=hex(type):...
void ValueLine(Text* text, const WCHAR* name, DWORD nameLength, DWORD type, const BYTE* data,
               DWORD size) {
  if (nameLength == 0) {
    text->Unit(u'@');
  } else {
    text->Unit(u'"');
    for (DWORD i = 0; i < nameLength; ++i) {
      WCHAR unit = name[i];
      if (unit == u'\\' || unit == u'"') {
        text->Unit(u'\\');
      } else if (unit == u'\r' || unit == u'\n') {
        text->Unit(u'\\');
        unit = unit == u'\r' ? u'r' : u'n';
      }
      text->Unit(unit);
    }
    text->Unit(u'"');
  }
  text->Ascii("=hex(");
  text->Hex(type, 8);
  text->Ascii("):");
  for (DWORD i = 0; i < size; ++i) {
    if (i > 0) text->Unit(u',');
    text->Hex(data[i], 2);
  }
  text->Ascii("\r\n");
}

struct Copy {
  const KeyPath* to;
  bool recurse;
  bool force;
  WCHAR name[kValueNameCapacity];
  DataBuffer data;
  DataBuffer existing;
  Text text;
  const char* refusal = nullptr;  // set when a value would be overwritten
  char* refusedKey = nullptr;     // its destination key, for the message
  char* refusedName = nullptr;
  ~Copy() {
    delete[] refusedKey;
    delete[] refusedName;
  }
};

// Whether `destination` (a key that may not exist) holds value `name`.
bool Holds(HKEY root, const WCHAR* destination, const WCHAR* name, DataBuffer* buffer) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, destination, /*options=*/0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD type = 0;
  DWORD size = 0;
  bool holds = ReadValue(key, name, &type, buffer, &size) == ERROR_SUCCESS;
  (void)RegCloseKey(key);  // a read handle
  return holds;
}

char* Utf8(const WCHAR* units, size_t count) {
  char* text = new (std::nothrow) char[count * 3 + 1];
  if (text == nullptr) return nullptr;
  long n = Utf16ToUtf8(units, count, text, count * 3 + 1);
  text[n < 0 ? 0 : n] = 0;
  return text;
}

// `key` (open) copied to `destination` below the target's root (the full
// path to write, root name first, in `line`): its key line, its values,
// and with /s every key below it.
LONG Gather(HKEY key, const WCHAR* destination, const WCHAR* line, Copy* copy) {
  copy->text.Unit(u'[');
  copy->text.Units(line, UnitCount(line));
  copy->text.Ascii("]\r\n");
  for (DWORD index = 0;; ++index) {
    DWORD nameLength = 0;
    DWORD type = 0;
    DWORD size = 0;
    LONG status = ReadValueAt(key, index, copy->name, &nameLength, &type, &copy->data, &size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return status;
    if (!copy->force && copy->refusedName == nullptr &&
        Holds(copy->to->root, destination, copy->name, &copy->existing)) {
      copy->refusedKey = Utf8(line, UnitCount(line));
      copy->refusedName = nameLength == 0 ? Utf8(u"(Default)", 9) : Utf8(copy->name, nameLength);
      if (copy->refusedKey == nullptr || copy->refusedName == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
      }
    }
    ValueLine(&copy->text, copy->name, nameLength, type, copy->data.bytes, size);
  }
  copy->text.Ascii("\r\n");
  if (!copy->recurse) return copy->text.failed ? ERROR_NOT_ENOUGH_MEMORY : ERROR_SUCCESS;
  WCHAR child[kKeyNameCapacity];
  for (DWORD index = 0;; ++index) {
    DWORD length = 0;
    LONG status = SubkeyAt(key, index, child, &length);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return status;
    HKEY sub = nullptr;
    WCHAR* below = JoinSubKey(destination, child, length);
    WCHAR* belowLine = JoinSubKey(line, child, length);
    status = below == nullptr || belowLine == nullptr
                 ? ERROR_NOT_ENOUGH_MEMORY
                 : RegOpenKeyExW(key, child, /*options=*/0, KEY_READ, &sub);
    if (status == ERROR_SUCCESS) {
      status = Gather(sub, below, belowLine, copy);
      (void)RegCloseKey(sub);  // a read handle
    }
    delete[] below;
    delete[] belowLine;
    if (status != ERROR_SUCCESS) return status;
  }
  return copy->text.failed ? ERROR_NOT_ENOUGH_MEMORY : ERROR_SUCCESS;
}

// Runs of backslashes as one, as the API reads a path ("A\\B" is A\B), so
// the checks below see each key under one spelling and the destination's
// key lines have no empty name. Units before `from` are left as they
// are.
template <typename Unit>
void OneSeparatorEach(Unit* path, size_t from) {
  size_t to = from;
  for (size_t at = from; path[at] != 0; ++at) {
    if (path[at] == '\\' && to > from && path[to - 1] == '\\') continue;
    path[to++] = path[at];
  }
  path[to] = 0;
}

// KEY2 is KEY1, or (`below`) a key under it.
bool SameOrBelow(const KeyPath& from, const KeyPath& to, bool* below) {
  *below = false;
  if (from.root != to.root) return false;
  uint32_t fromLength = NameLength(from.subKey);
  uint32_t toLength = NameLength(to.subKey);
  if (toLength < fromLength) return false;
  if (CompareNames(from.subKey, fromLength, to.subKey, fromLength) != 0) return false;
  if (toLength == fromLength) return true;
  *below = fromLength == 0 || to.subKey[fromLength] == u'\\';
  return false;
}

int Run(const KeyPath& from, const KeyPath& to, const Command& command) {
  if (to.subKey[0] == u'\\') {
    // An empty name first: RegCreateKeyEx refuses it (observed).
    Say("Unable to access or create the specified registry key");
    return 1;
  }
  bool below = false;
  if (SameOrBelow(from, to, &below)) {
    Say("The source and destination keys cannot be the same");
    return 1;
  }
  if (below && command.recurse) {
    Say("The destination key is below the source key, so /s would copy the copy");
    return 1;
  }
  // The source is read under one shared lock, let go before the import
  // takes the exclusive one.
  LONG status = RegistryHoldShared();
  if (status != ERROR_SUCCESS) return SayStatus(status, "key");
  HKEY key = nullptr;
  status = RegOpenKeyExW(from.root, from.subKey, /*options=*/0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) {
    RegistryReleaseShared();
    return SayStatus(status, "key");
  }
  Copy* copy = new (std::nothrow) Copy();
  WCHAR* line = WideText(to.display);
  if (copy == nullptr || line == nullptr) {
    status = ERROR_NOT_ENOUGH_MEMORY;
  } else {
    copy->to = &to;
    copy->recurse = command.recurse;
    copy->force = command.force;
    copy->text.Unit(0xFEFF);
    copy->text.Ascii("Windows Registry Editor Version 5.00\r\n\r\n");
    status = Gather(key, to.subKey, line, copy);
  }
  (void)RegCloseKey(key);  // a read handle
  RegistryReleaseShared();
  delete[] line;
  int result;
  if (status != ERROR_SUCCESS) {
    result = SayStatus(status, "key");
  } else if (copy->refusedName != nullptr) {
    Say("The registry value '%s' already exists in '%s'; nothing copied without /f",
        copy->refusedName, copy->refusedKey);
    result = 1;
  } else {
    RegistryImportError error;
    status = RegistryImportFile(copy->text.bytes, copy->text.size, &error);
    if (status == ERROR_INVALID_DATA) {
      // The destination's names or depth are past what the platform takes.
      Say("Unable to copy: %s: \"%s\"; nothing was copied", error.what, error.excerpt);
      result = 1;
    } else {
      result = status == ERROR_SUCCESS ? 0 : SayStatus(status, "key");
    }
  }
  delete copy;
  return result;
}

}  // namespace

int RunCopy(const Command& command) {
  KeyPath from;
  KeyPath to;
  bool parsed = ParseKeyPath(command.key, &from);
  if (parsed && !ParseKeyPath(command.destination, &to)) {
    FreeKeyPath(&from);
    parsed = false;
  }
  if (!parsed) return SayStatus(ERROR_NOT_ENOUGH_MEMORY, "key");
  OneSeparatorEach(from.subKey, 0);
  OneSeparatorEach(to.subKey, 0);
  OneSeparatorEach(to.display, strlen(to.rootName));
  int result = Run(from, to, command);
  FreeKeyPath(&from);
  FreeKeyPath(&to);
  return result;
}
