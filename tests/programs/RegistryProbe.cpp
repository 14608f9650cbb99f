// Shows or removes one key of HKEY_LOCAL_MACHINE through the platform's
// calls, so a test can see what a program left there in any home:
//   registry_probe clear KEY   removes KEY and every key below it; exits 0
//   registry_probe dump KEY    prints each value of KEY, one line each:
//                              NAME <tab> TYPE <tab> DATA; exits 0, or 3
//                              when KEY does not exist
// KEY is ASCII. Names and REG_SZ text print as UTF-8, with '\' as "\\"
// and a unit below 0x20 (or ';') as \xHH, so every value is one line; a
// REG_SZ whose data does not end in a NUL prints its type as
// REG_SZ(unterminated). REG_DWORD prints in decimal; any other type as
// REG_<number> and its bytes in hex.

#include <stdio.h>

#include <string>
#include <vector>

#include "platform/Win32.h"
#include "tests/common/RegistryWalk.h"

namespace {

constexpr int kNameCapacity = 16384;
constexpr int kExitNoKey = 3;

void Widen(const char* text, WCHAR* wide, int capacity) {
  int i = 0;
  for (; text[i] != 0 && i < capacity - 1; ++i) wide[i] = static_cast<WCHAR>(text[i]);
  wide[i] = 0;
}

void PutUtf8(unsigned long point) {
  if (point < 0x80) {
    putchar(static_cast<int>(point));
  } else if (point < 0x800) {
    putchar(static_cast<int>(0xC0 | (point >> 6)));
    putchar(static_cast<int>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    putchar(static_cast<int>(0xE0 | (point >> 12)));
    putchar(static_cast<int>(0x80 | ((point >> 6) & 0x3F)));
    putchar(static_cast<int>(0x80 | (point & 0x3F)));
  } else {
    putchar(static_cast<int>(0xF0 | (point >> 18)));
    putchar(static_cast<int>(0x80 | ((point >> 12) & 0x3F)));
    putchar(static_cast<int>(0x80 | ((point >> 6) & 0x3F)));
    putchar(static_cast<int>(0x80 | (point & 0x3F)));
  }
}

// `count` UTF-16 units, escaped as the header says; a lone surrogate
// prints as U+FFFD.
void PutText(const WCHAR* text, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    unsigned long unit = text[i];
    if (unit == '\\') {
      fputs("\\\\", stdout);
    } else if (unit < 0x20 || unit == ';') {
      printf("\\x%02lx", unit);
    } else if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 &&
               text[i + 1] < 0xE000) {
      PutUtf8(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      PutUtf8(0xFFFD);
    } else {
      PutUtf8(unit);
    }
  }
}

void PutData(DWORD type, const BYTE* data, DWORD bytes) {
  if (type == REG_SZ) {
    const WCHAR* text = reinterpret_cast<const WCHAR*>(data);
    size_t units = bytes / sizeof(WCHAR);
    bool terminated = bytes % sizeof(WCHAR) == 0 && units > 0 && text[units - 1] == 0;
    fputs(terminated ? "REG_SZ\t" : "REG_SZ(unterminated)\t", stdout);
    PutText(text, terminated ? units - 1 : units);
  } else if (type == REG_DWORD && bytes == 4) {
    printf("REG_DWORD\t%lu", static_cast<unsigned long>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                                        (static_cast<DWORD>(data[3]) << 24)));
  } else {
    printf("REG_%lu\t", static_cast<unsigned long>(type));
    for (DWORD i = 0; i < bytes; ++i) printf("%02x", data[i]);
  }
  putchar('\n');
}

int Dump(const WCHAR* keyName) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key);
  if (status == ERROR_FILE_NOT_FOUND) return kExitNoKey;
  if (status != ERROR_SUCCESS) {
    fprintf(stderr, "registry_probe: the key cannot be opened (status %ld)\n",
            static_cast<long>(status));
    return 1;
  }
  DWORD index = 0;
  status = ForEachValue(
      key, [&](const std::u16string& name, DWORD type, const std::vector<uint8_t>& data) {
        PutText(reinterpret_cast<const WCHAR*>(name.data()), name.size());
        putchar('\t');
        PutData(type, data.data(), static_cast<DWORD>(data.size()));
        ++index;
      });
  int result = 0;
  if (status != ERROR_SUCCESS) {
    fprintf(stderr, "registry_probe: value %lu cannot be read (status %ld)\n",
            static_cast<unsigned long>(index), static_cast<long>(status));
    result = 1;
  }
  RegCloseKey(key);
  return result;
}

// Removes `parent`\`name` and every key below it.
LONG DeleteTree(HKEY parent, const WCHAR* name) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(parent, name, 0, KEY_ALL_ACCESS, &key);
  if (status != ERROR_SUCCESS) return status;
  static WCHAR child[kNameCapacity];
  while (status == ERROR_SUCCESS) {
    DWORD length = kNameCapacity;
    status = RegEnumKeyExW(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_SUCCESS) status = DeleteTree(key, child);
  }
  RegCloseKey(key);
  if (status != ERROR_NO_MORE_ITEMS) return status;
  return RegDeleteKeyW(parent, name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: registry_probe clear|dump KEY\n");
    return 2;
  }
  static WCHAR keyName[kNameCapacity];
  Widen(argv[2], keyName, kNameCapacity);
  const char* command = argv[1];
  if (command[0] == 'c') {
    LONG status = DeleteTree(HKEY_LOCAL_MACHINE, keyName);
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return 0;
    fprintf(stderr, "registry_probe: the key cannot be removed (status %ld)\n",
            static_cast<long>(status));
    return 1;
  }
  if (command[0] == 'd') {
    int result = Dump(keyName);
    fflush(stdout);
    return result;
  }
  fprintf(stderr, "usage: registry_probe clear|dump KEY\n");
  return 2;
}
