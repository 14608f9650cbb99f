// wrenfield-reg: prints a key of the stand-in's registry as the platform's
// `reg query` prints it, or exports it as `reg export` does. Host only; it
// reads the same store as the program (WRENFIELD_REGISTRY, else the
// default under the state folder).
//
//   wrenfield-reg query KEY
//   wrenfield-reg export KEY FILE
//
// KEY starts with a root (HKLM, HKCU, HKCR, HKU or their long names).

#include "platform/Win32.h"
#include "platform/host/Utf.h"
#include "platform/host/registry/RegistryExport.h"

#include <new>
#include <stdio.h>
#include <string.h>

namespace {

// One accepted spelling pair for a root and the handle it stands for. ParseKey matches either
// name, Query prints the long one, and both Query and Export open the path below the handle.
struct Root {
  const char* shortName;
  const char* longName;
  HKEY key;
};

// The names must stay in upper case, because SameAscii raises only the typed text before
// comparing.
const Root kRoots[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKU", "HKEY_USERS", HKEY_USERS},
};

// Compares the first length characters of a, which need not end there, with the whole of b. For
// "hklm\Software" the length is 4, so only "hklm" is raised and matched with "HKLM".
bool SameAscii(const char* a, size_t length, const char* b) {
  // Equal lengths keep b[i] inside b and stop a mere prefix such as "HK" from matching.
  if (strlen(b) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// Splits KEY into its root and the UTF-16 path below it.
const Root* ParseKey(const char* key, WCHAR* subKey, size_t capacity) {
  const char* slash = strchr(key, '\\');
  // Without a backslash the whole text is the root name, and the path below it becomes empty,
  // which names the root key itself.
  size_t rootLength = slash == nullptr ? strlen(key) : static_cast<size_t>(slash - key);
  const Root* root = nullptr;
  for (const Root& candidate : kRoots) {
    if (SameAscii(key, rootLength, candidate.shortName) ||
        SameAscii(key, rootLength, candidate.longName)) {
      root = &candidate;
    }
  }
  if (root == nullptr) return nullptr;
  // A negative result means the path could not be converted into subKey, and it is refused the
  // same way as an unknown root.
  if (Utf8ToUtf16(slash == nullptr ? "" : slash + 1, subKey, capacity) < 0) return nullptr;
  return root;
}

void PrintUnits(const WCHAR* units, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    size_t run = 1;
    // The pair is converted in one call, since each half alone is not a character. A high
    // surrogate in the last place has no partner and goes alone.
    if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < count) run = 2;
    char bytes[8];
    long n = Utf16ToUtf8(units + i, run, bytes, sizeof bytes);
    if (n > 0) fwrite(bytes, 1, static_cast<size_t>(n), stdout);
    // The loop adds one itself, so this skips only the second unit of a pair.
    i += run - 1;
  }
}

const char* TypeName(DWORD type) {
  switch (type) {
    case REG_NONE:
      return "REG_NONE";
    case REG_SZ:
      return "REG_SZ";
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN:
      return "REG_DWORD_BIG_ENDIAN";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case REG_QWORD:
      return "REG_QWORD";
    default:
      return nullptr;  // Wine 8 prints "(null)" (observed)
  }
}

// Builds a unit from its low byte and then its high byte, so 41 00 gives 0x0041. Reading bytes
// needs no alignment of data; index counts units and must be below size / 2.
WCHAR UnitAt(const BYTE* data, DWORD index) {
  return static_cast<WCHAR>(data[2 * index] | (data[2 * index + 1] << 8));
}

// Prints the UTF-16 units [start, end) of value data, keeping surrogate
// pairs together.
void PrintDataUnits(const BYTE* data, DWORD start, DWORD end) {
  for (DWORD i = start; i < end; ++i) {
    WCHAR pair[2] = {UnitAt(data, i), 0};
    // The partner must lie before end, so a pair is never completed with a unit from beyond the
    // string.
    bool paired = pair[0] >= 0xD800 && pair[0] <= 0xDBFF && i + 1 < end;
    if (paired) pair[1] = UnitAt(data, i + 1);
    PrintUnits(pair, paired ? 2 : 1);
    if (paired) ++i;
  }
}

void PrintData(DWORD type, const BYTE* data, DWORD size) {
  // An odd last byte is dropped: 5 bytes hold 2 whole units.
  DWORD units = size / 2;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      // Stops at the first zero unit or at the end of the data, so text stored without a
      // terminator prints in full.
      DWORD length = 0;
      while (length < units && UnitAt(data, length) != 0) ++length;
      PrintDataUnits(data, 0, length);
      return;
    }
    case REG_MULTI_SZ: {
      // Strings joined by a literal \0, up to the empty string that ends them.
      DWORD at = 0;
      // Puts the separator between strings only: A, 0, B, 0, 0 prints as A\0B.
      bool first = true;
      while (at < units && UnitAt(data, at) != 0) {
        if (!first) fputs("\\0", stdout);
        first = false;
        DWORD start = at;
        while (at < units && UnitAt(data, at) != 0) ++at;
        PrintDataUnits(data, start, at);
        // Steps over the terminator. If the last string has none, at ends up one past units, and
        // the outer test still stops the loop.
        ++at;
      }
      return;
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: {
      // Both read little-endian, as Wine's reg prints them (observed).
      uint32_t number = 0;
      // Missing bytes count as zero, so short data is never read past its end. Bytes 2A 01 00 00
      // give 0x12a.
      for (DWORD i = 0; i < 4 && i < size; ++i) number |= static_cast<uint32_t>(data[i]) << (8 * i);
      printf("0x%x", number);
      return;
    }
    case REG_QWORD: {
      unsigned long long number = 0;
      for (DWORD i = 0; i < 8 && i < size; ++i) {
        // Widened before the shift, because shifts of up to 56 bits don't fit in an int.
        number |= static_cast<unsigned long long>(data[i]) << (8 * i);
      }
      printf("0x%llx", number);
      return;
    }
    case REG_NONE:
    case REG_BINARY:
      for (DWORD i = 0; i < size; ++i) printf("%02X", data[i]);
      return;
    default:
      fputs("(null)", stdout);
      return;
  }
}

int Query(const char* keyText) {
  static WCHAR subKey[32768];
  const Root* root = ParseKey(keyText, subKey, sizeof subKey / sizeof subKey[0]);
  HKEY key = nullptr;
  if (root == nullptr ||
      RegOpenKeyExW(root->key, subKey, /*ulOptions=*/0, KEY_READ, &key) != ERROR_SUCCESS) {
    fputs("reg: Unable to find the specified registry key\n", stderr);
    return 1;
  }
  // The key's name as given, its root spelled out.
  const char* below = strchr(keyText, '\\');
  char name[40000];
  // The rest of the argument is kept as typed, backslash included: "hklm\Software" shows as
  // "HKEY_LOCAL_MACHINE\Software".
  snprintf(name, sizeof name, "%s%s", root->longName, below == nullptr ? "" : below);

  static WCHAR valueName[16384];
  DWORD capacity = 4096;
  BYTE* data = new (std::nothrow) BYTE[capacity];
  if (data == nullptr) return 1;
  fputs("\n", stdout);
  DWORD index = 0;
  while (true) {
    // The call overwrites both lengths with what it found, so each pass must set them back to the
    // full capacities.
    DWORD nameLength = sizeof valueName / sizeof valueName[0];
    DWORD type = 0;
    DWORD size = capacity;
    LONG status =
        RegEnumValueW(key, index, valueName, &nameLength, /*lpReserved=*/nullptr, &type, data, &size);
    if (status == ERROR_MORE_DATA) {
      delete[] data;
      // The call has put the needed byte count in size. The index stays put, so the same value is
      // read again into the larger buffer.
      capacity = size;
      data = new (std::nothrow) BYTE[capacity];
      if (data == nullptr) return 1;
      continue;
    }
    if (status != ERROR_SUCCESS) break;
    // The heading waits for the first value, so a key without values prints neither its name nor
    // the blank line after them.
    if (index == 0) printf("%s\n", name);
    fputs("    ", stdout);
    if (nameLength == 0) {
      fputs("(Default)", stdout);
    } else {
      PrintUnits(valueName, nameLength);
    }
    const char* typeName = TypeName(type);
    printf("    %s    ", typeName == nullptr ? "(null)" : typeName);
    PrintData(type, data, size);
    fputs("\n", stdout);
    ++index;
  }
  delete[] data;
  if (index > 0) fputs("\n", stdout);
  for (DWORD i = 0;; ++i) {
    static WCHAR child[300];
    // In units, and reset on each pass because the call replaces it with the length of the name
    // found.
    DWORD length = sizeof child / sizeof child[0];
    if (RegEnumKeyExW(key, i, child, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    printf("%s\\", name);
    PrintUnits(child, length);
    fputs("\n", stdout);
  }
  (void)RegCloseKey(key);  // read-only handle
  return 0;
}

int Export(const char* keyText, const char* file) {
  static WCHAR subKey[32768];
  const Root* root = ParseKey(keyText, subKey, sizeof subKey / sizeof subKey[0]);
  // An unusable KEY gets the same status as a key that doesn't exist, so both end in one message.
  LONG status = root == nullptr ? ERROR_FILE_NOT_FOUND : RegistryExportKey(root->key, subKey, file);
  if (status == ERROR_FILE_NOT_FOUND) {
    fputs("reg: Unable to find the specified registry key\n", stderr);
    return 1;
  }
  if (status != ERROR_SUCCESS) {
    fprintf(stderr, "reg: export failed with error %ld\n", static_cast<long>(status));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The count includes the program name, so query needs exactly one argument and export two.
  // Anything else prints the usage and returns 2, apart from the 1 of a failed command.
  if (argc == 3 && strcmp(argv[1], "query") == 0) return Query(argv[2]);
  if (argc == 4 && strcmp(argv[1], "export") == 0) return Export(argv[2], argv[3]);
  fputs("usage: wrenfield-reg query KEY\n       wrenfield-reg export KEY FILE\n", stderr);
  return 2;
}
