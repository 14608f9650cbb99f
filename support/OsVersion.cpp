// Formatting of the operating system version.

#include "support/OsVersion.h"

#include <string.h>

void FormatOsVersion(WCHAR* buffer, DWORD* major, DWORD* minor) {
  OSVERSIONINFOW info;
  memset(&info, 0, sizeof(info));  // a failed call leaves nothing uninitialised
  info.dwOSVersionInfoSize = sizeof(info);
  (void)GetVersionExW(&info);  // a failure reads as version 0.0

  // Room for "%i.%i" of any two 32-bit numbers: 11 + 1 + 11 and the NUL.
  WCHAR text[24];
  int written = wsprintfW(text, WSTR("%i.%i"), static_cast<int>(info.dwMajorVersion),
                          static_cast<int>(info.dwMinorVersion));
  if (written < 0 || written >= kOsVersionTextCapacity) written = 0;
  for (int i = 0; i < written; ++i) buffer[i] = text[i];
  buffer[written] = 0;

  if (major != nullptr) *major = info.dwMajorVersion;
  if (minor != nullptr) *minor = info.dwMinorVersion;
}
