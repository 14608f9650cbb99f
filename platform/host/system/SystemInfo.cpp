// Host stand-in: system information of an emulated Windows CE device.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "platform/Win32.h"
#include "platform/host/Testing.h"
#include "platform/host/Utf.h"

namespace {

// A Pocket PC 2003 class handheld: Windows CE 4.20, build 1081.
constexpr char kDefaultOemInfo[] = "Wrenfield Emulated Handheld";
constexpr char kDefaultPlatformType[] = "PocketPC";
constexpr uint32_t kDefaultMajor = 4;
constexpr uint32_t kDefaultMinor = 20;
constexpr uint32_t kDefaultBuild = 1081;

std::mutex g_deviceLock;
bool g_deviceSet = false;
EmulatedDevice g_device;

bool ParseVersion(const char* text, EmulatedDevice& device) {
  unsigned long parts[3] = {0, 0, 0};
  int count = 0;
  const char* cursor = text;
  while (count < 3) {
    if (*cursor < '0' || *cursor > '9') return false;
    char* end = nullptr;
    parts[count++] = strtoul(cursor, &end, 10);
    cursor = end;
    if (*cursor == '\0') break;
    if (*cursor != '.') return false;
    ++cursor;
  }
  if (*cursor != '\0' || count < 2) return false;
  device.majorVersion = static_cast<uint32_t>(parts[0]);
  device.minorVersion = static_cast<uint32_t>(parts[1]);
  device.buildNumber = count == 3 ? static_cast<uint32_t>(parts[2]) : kDefaultBuild;
  return true;
}

EmulatedDevice CurrentDevice() {
  std::lock_guard<std::mutex> guard(g_deviceLock);
  if (!g_deviceSet) {
    g_device = HostDefaultDevice();
    g_deviceSet = true;
  }
  return g_device;
}

// Writes `text` as NUL-terminated UTF-16 when it fits `bytes` bytes;
// otherwise fails and leaves the buffer untouched.
BOOL WriteText(const char* text, UINT bytes, PVOID buffer) {
  if (text == nullptr) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  if (buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char16_t converted[4096];
  long units = Utf8ToUtf16(text, converted, sizeof(converted) / sizeof(converted[0]));
  if (units < 0 || (static_cast<uint64_t>(units) + 1) * sizeof(WCHAR) > bytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(buffer, converted, (static_cast<size_t>(units) + 1) * sizeof(WCHAR));
  return TRUE;
}

}  // namespace

EmulatedDevice HostDefaultDevice() {
  EmulatedDevice device;
  device.oemInfo = kDefaultOemInfo;
  device.platformType = kDefaultPlatformType;
  device.majorVersion = kDefaultMajor;
  device.minorVersion = kDefaultMinor;
  device.buildNumber = kDefaultBuild;
  device.versionFails = false;
  if (const char* oem = getenv("WRENFIELD_OEM_INFO")) device.oemInfo = oem;
  if (const char* type = getenv("WRENFIELD_PLATFORM_TYPE")) device.platformType = type;
  if (const char* version = getenv("WRENFIELD_OS_VERSION")) {
    if (strcmp(version, "fail") == 0) {
      device.versionFails = true;
    } else if (!ParseVersion(version, device)) {
      // The program itself prints nothing; this names a bad setting once.
      fprintf(stderr, "wrenfield stand-in: WRENFIELD_OS_VERSION=\"%s\" is not major.minor[.build]; using %u.%u\n",
              version, kDefaultMajor, kDefaultMinor);
    }
  }
  return device;
}

void HostSetDevice(const EmulatedDevice& device) {
  std::lock_guard<std::mutex> guard(g_deviceLock);
  g_device = device;
  g_deviceSet = true;
}

void HostResetDevice() {
  std::lock_guard<std::mutex> guard(g_deviceLock);
  g_deviceSet = false;
}

extern "C" BOOL WINAPI SystemParametersInfoW(UINT action, UINT param, PVOID buffer,
                                             UINT /*winIni*/) {
  // For the two string actions the size counts bytes of the buffer, as the
  // platform's device-information layer that answers them counts it.
  EmulatedDevice device = CurrentDevice();
  switch (action) {
    case SPI_GETOEMINFO:
      return WriteText(device.oemInfo, param, buffer);
    case SPI_GETPLATFORMTYPE:
      return WriteText(device.platformType, param, buffer);
    default:
      // An action the platform does not know (observed under Wine).
      SetLastError(ERROR_INVALID_SPI_VALUE);
      return FALSE;
  }
}

extern "C" BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) {
  // Only the two record sizes are accepted; any other fails with the record
  // untouched. (Observed under Wine, which leaves the last error as it was;
  // the stand-in does the same.)
  if (info == nullptr || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                          info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
    return FALSE;
  }
  EmulatedDevice device = CurrentDevice();
  if (device.versionFails) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  info->dwMajorVersion = device.majorVersion;
  info->dwMinorVersion = device.minorVersion;
  info->dwBuildNumber = device.buildNumber;
  info->dwPlatformId = VER_PLATFORM_WIN32_CE;
  memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
    OSVERSIONINFOEXW* extended = reinterpret_cast<OSVERSIONINFOEXW*>(info);
    extended->wServicePackMajor = 0;
    extended->wServicePackMinor = 0;
    extended->wSuiteMask = 0;
    extended->wProductType = 0;
    extended->wReserved = 0;
  }
  return TRUE;
}
