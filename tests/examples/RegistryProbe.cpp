// Reads or removes one key of HKEY_LOCAL_MACHINE through the platform's
// calls, so a test can see what a program left there in any home:
//   registry_probe clear KEY        removes KEY (no values below it); exits 0
//   registry_probe read KEY VALUE   prints the REG_SZ VALUE; exits 0, or 1
// Names and text are ASCII; any other character prints as '?'.

#include <stdio.h>

#include "platform/Win32.h"

namespace {

constexpr int kNameCapacity = 128;

void Widen(const char* text, WCHAR* wide) {
  int i = 0;
  for (; text[i] != 0 && i < kNameCapacity - 1; ++i) wide[i] = static_cast<WCHAR>(text[i]);
  wide[i] = 0;
}

int Read(const WCHAR* keyName, const WCHAR* valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    fprintf(stderr, "registry_probe: the key cannot be opened\n");
    return 1;
  }
  WCHAR data[256] = {};
  DWORD type = 0;
  DWORD bytes = sizeof(data) - sizeof(WCHAR);
  LONG status =
      RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) {
    fprintf(stderr, "registry_probe: no REG_SZ value (status %ld, type %lu)\n",
            static_cast<long>(status), static_cast<unsigned long>(type));
    return 1;
  }
  for (DWORD i = 0; i < bytes / sizeof(WCHAR) && data[i] != 0; ++i) {
    putchar(data[i] < 128 ? static_cast<char>(data[i]) : '?');
  }
  putchar('\n');
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  WCHAR keyName[kNameCapacity];
  Widen(argv[2], keyName);
  const char* command = argv[1];
  if (command[0] == 'c') {
    LONG status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyName);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? 0 : 1;
  }
  if (argc < 4) return 2;
  WCHAR valueName[kNameCapacity];
  Widen(argv[3], valueName);
  return Read(keyName, valueName);
}
