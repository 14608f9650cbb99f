/* The footprint baseline: the program's platform calls made directly, in
   the program's order, with no framework, no heap and no C++ runtime; the
   receive buffers live on the stack. */

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

/* Windows CE's system-parameter actions, absent from the desktop headers. */
#define MINIMAL_SPI_GETPLATFORMTYPE 257
#define MINIMAL_SPI_GETOEMINFO 258

#define FACT_CHARACTERS 1024

static DWORD Bytes(const WCHAR* text) {
  return (DWORD)((lstrlenW(text) + 1) * sizeof(WCHAR));
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
  WCHAR oemInfo[FACT_CHARACTERS + 1];
  WCHAR platformType[FACT_CHARACTERS + 1];
  OSVERSIONINFOW info;
  WCHAR version[24];
  HKEY root = NULL;
  HKEY key = NULL;
  DWORD disposition = 0;
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;

  /* A refused query leaves the buffer as it was: start from the empty text. */
  oemInfo[0] = 0;
  platformType[0] = 0;
  (void)SystemParametersInfoW(MINIMAL_SPI_GETOEMINFO, FACT_CHARACTERS, oemInfo, 0);
  oemInfo[FACT_CHARACTERS] = 0;
  (void)SystemParametersInfoW(MINIMAL_SPI_GETPLATFORMTYPE, FACT_CHARACTERS, platformType, 0);
  platformType[FACT_CHARACTERS] = 0;

  ZeroMemory(&info, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(info);
  (void)GetVersionExW(&info);
  (void)wsprintfW(version, L"%i.%i", (int)info.dwMajorVersion, (int)info.dwMinorVersion);

  (void)RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"", 0, 0, &root);
  if (root != NULL) (void)RegCloseKey(root);
  root = NULL;
  (void)RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Wrenfield", 0, NULL, 0, KEY_ALL_ACCESS, NULL, &root,
                        &disposition);
  (void)RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Wrenfield", 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key,
                        &disposition);
  (void)RegSetValueExW(key, L"OEM info", 0, REG_SZ, (const BYTE*)oemInfo, Bytes(oemInfo));
  (void)RegSetValueExW(key, L"Platform type", 0, REG_SZ, (const BYTE*)platformType,
                       Bytes(platformType));
  (void)RegSetValueExW(key, L"SysVer", 0, REG_SZ, (const BYTE*)version, Bytes(version));
  if (key != NULL) (void)RegCloseKey(key);
  if (root != NULL) (void)RegCloseKey(root);
  return 0;
}
