// Writes the end-to-end tests' sample key, HKLM\WrenfieldSample, through
// the Win32 API alone: one value of every kind the .reg format spells
// differently, names that need quoting, mixed case and nested subkeys.
// Built for the stand-in and for Win32, so the same calls fill both
// registries. Exits 0 when every call succeeded, else 1.

#include <stdio.h>
#include <string.h>

#include "platform/Win32.h"

namespace {

int g_failures = 0;

void Check(LONG status, const char* what) {
  if (status == ERROR_SUCCESS) return;
  fprintf(stderr, "sample writer: %s failed with %ld\n", what, static_cast<long>(status));
  ++g_failures;
}

HKEY Create(HKEY parent, const WCHAR* path) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  Check(RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, &disposition),
        "RegCreateKeyExW");
  return key;
}

void Set(HKEY key, const WCHAR* name, DWORD type, const void* data, size_t bytes) {
  Check(
      RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(bytes)),
      "RegSetValueExW");
}

// A REG_SZ as a careful program writes it: the text and its terminator.
void SetText(HKEY key, const WCHAR* name, const WCHAR* text, DWORD type = REG_SZ) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  Set(key, name, type, text, (length + 1) * sizeof(WCHAR));
}

}  // namespace

int main() {
  HKEY sample = Create(HKEY_LOCAL_MACHINE, WSTR("WrenfieldSample"));
  if (sample == nullptr) return 1;

  // Written out of order and in mixed case: both homes list them sorted.
  SetText(sample, WSTR("String"), WSTR("back\\slash \"quote\" \u00e9\u20ac \U0001F600 end"));
  SetText(sample, nullptr, WSTR("default value"));
  SetText(sample, WSTR("Empty"), WSTR(""));
  SetText(sample, WSTR("name with \"quotes\" and \\"), WSTR("x"));
  SetText(sample, WSTR("Expand"), WSTR("%SystemRoot%\\x"), REG_EXPAND_SZ);
  const WCHAR multi[] = WSTR("one\0two\0");
  Set(sample, WSTR("Multi"), REG_MULTI_SZ, multi, sizeof(multi));
  const DWORD dword = 0x12345678;
  Set(sample, WSTR("Dword"), REG_DWORD, &dword, sizeof(dword));
  const BYTE qword[8] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  Set(sample, WSTR("Qword"), REG_QWORD, qword, sizeof(qword));
  BYTE binary[200];
  for (size_t i = 0; i < sizeof(binary); ++i) binary[i] = static_cast<BYTE>(i);  // wraps lines
  Set(sample, WSTR("Binary"), REG_BINARY, binary, sizeof(binary));
  Set(sample, WSTR("BinaryEmpty"), REG_BINARY, nullptr, 0);
  Set(sample, WSTR("None"), REG_NONE, binary, 3);
  Set(sample, WSTR("Custom"), 0x12345, binary, 5);
  SetText(sample, WSTR("mixedCase"), WSTR("first spelling"));
  SetText(sample, WSTR("MIXEDCASE"), WSTR("second write, first spelling kept"));

  HKEY deeper = Create(sample, WSTR("Sub\\Deeper"));
  if (deeper != nullptr) {
    Set(deeper, WSTR("InDeeper"), REG_DWORD, &dword, sizeof(dword));
    Check(RegCloseKey(deeper), "RegCloseKey");
  }
  HKEY mixed = Create(sample, WSTR("MixedCaseKey"));
  if (mixed != nullptr) Check(RegCloseKey(mixed), "RegCloseKey");
  HKEY again = Create(sample, WSTR("MIXEDCASEKEY"));
  if (again != nullptr) Check(RegCloseKey(again), "RegCloseKey");
  Check(RegCloseKey(sample), "RegCloseKey");
  return g_failures == 0 ? 0 : 1;
}
