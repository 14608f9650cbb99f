// Host stand-in: system information of an emulated Windows CE device, or of
// the desktop as Wine reports it.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "platform/Win32.h"
#include "platform/device/CeDevice.h"
#include "platform/host/Profile.h"
#include "platform/host/Utf.h"
#include "platform/host/system/Device.h"

namespace {

// What Wine 8.0 reports (observed, i686 and x86_64 alike): Windows 7 SP1.
constexpr uint32_t kDesktopMajor = 6;
constexpr uint32_t kDesktopMinor = 1;
constexpr uint32_t kDesktopBuild = 7601;
constexpr char16_t kDesktopServicePack[] = u"Service Pack 1";
constexpr WORD kDesktopProductType = 1;  // VER_NT_WORKSTATION

std::mutex g_deviceLock;
bool g_deviceSet = false;  // set by HostChooseDevice
HostDevice g_device;
// The environment's device, read once for each platform it was asked for.
int g_defaultFor = -1;
HostDevice g_default;

bool OnDesktop() {
  return !HostBehavesAsCe();
}

// At most this many bytes of a bad setting are shown.
constexpr size_t kShownSettingChars = 64;

// Copies `text` for a terminal: printable ASCII as it is, every other byte
// (and the quote and backslash) as \xHH, at most kShownSettingChars bytes of
// it, then "..." when cut. `out` holds kShownSettingChars * 4 + 4 bytes.
void EscapeSetting(const char* text, char* out) {
  static const char kHex[] = "0123456789abcdef";
  size_t used = 0;
  size_t i = 0;
  for (; text[i] != '\0' && i < kShownSettingChars; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out[used++] = static_cast<char>(c);
    } else {
      out[used++] = '\\';
      out[used++] = 'x';
      out[used++] = kHex[c >> 4];
      out[used++] = kHex[c & 0xf];
    }
  }
  if (text[i] != '\0') {
    out[used++] = '.';
    out[used++] = '.';
    out[used++] = '.';
  }
  out[used] = '\0';
}

// The version setting read as the device's (platform/device/CeDevice.h).
bool ParseVersion(const char* text, HostDevice& device) {
  ce_device::Version version = {device.majorVersion, device.minorVersion, device.buildNumber};
  if (!ce_device::ParseVersion(text, version)) return false;
  device.majorVersion = version.major;
  device.minorVersion = version.minor;
  device.buildNumber = version.build;
  return true;
}

HostDevice CurrentDevice() {
  std::lock_guard<std::mutex> guard(g_deviceLock);
  if (g_deviceSet) return g_device;
  int platform = HostBehavesAsCe() ? 1 : 0;
  if (g_defaultFor != platform) {
    g_default = HostEnvironmentDevice();
    g_defaultFor = platform;
  }
  return g_default;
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

HostDevice HostEnvironmentDevice() {
  bool desktop = OnDesktop();
  HostDevice device;
  device.oemInfo = desktop ? nullptr : ce_device::kOemInfo;
  device.platformType = desktop ? nullptr : ce_device::kPlatformType;
  device.majorVersion = desktop ? kDesktopMajor : ce_device::kMajorVersion;
  device.minorVersion = desktop ? kDesktopMinor : ce_device::kMinorVersion;
  device.buildNumber = desktop ? kDesktopBuild : ce_device::kBuildNumber;
  device.versionFails = false;
  if (const char* oem = getenv(ce_device::kOemInfoSetting)) device.oemInfo = oem;
  if (const char* type = getenv(ce_device::kPlatformTypeSetting)) device.platformType = type;
  if (const char* version = getenv(ce_device::kVersionSetting)) {
    if (!ParseVersion(version, device)) {
      // The program itself prints nothing; this names a bad setting once,
      // escaped and cut short, since it is outside input.
      char shown[kShownSettingChars * 4 + 4];
      EscapeSetting(version, shown);
      fprintf(stderr,
              "wrenfield stand-in: WRENFIELD_OS_VERSION=\"%s\" is not major.minor[.build]; using "
              "%u.%u\n",
              shown, device.majorVersion, device.minorVersion);
    }
  }
  return device;
}

void HostChooseDevice(const HostDevice* device) {
  std::lock_guard<std::mutex> guard(g_deviceLock);
  g_deviceSet = device != nullptr;
  if (device != nullptr) g_device = *device;
  g_defaultFor = -1;
}

extern "C" BOOL WINAPI SystemParametersInfoW(UINT action, UINT param, PVOID buffer,
                                             UINT /*winIni*/) {
  // The desktop knows neither device action (both are Windows CE's): it
  // refuses them as unknown and leaves the buffer untouched (observed under
  // Wine), whatever the emulated device says.
  if (OnDesktop()) {
    SetLastError(ERROR_INVALID_SPI_VALUE);
    return FALSE;
  }
  // For the two string actions the size counts bytes of the buffer, as the
  // device-information layer that answers them counts it; CE's page says
  // only "the length of the buffer", and a caller that counts characters is
  // never written past this way.
  HostDevice device = CurrentDevice();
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
  HostDevice device = CurrentDevice();
  if (device.versionFails) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  info->dwMajorVersion = device.majorVersion;
  info->dwMinorVersion = device.minorVersion;
  info->dwBuildNumber = device.buildNumber;
  if (OnDesktop()) {
    // Wine writes the service pack's text and its terminator, nothing after
    // them, and leaves wReserved as it was (observed).
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    memcpy(info->szCSDVersion, kDesktopServicePack, sizeof(kDesktopServicePack));
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
      OSVERSIONINFOEXW* extended = reinterpret_cast<OSVERSIONINFOEXW*>(info);
      extended->wServicePackMajor = 1;
      extended->wServicePackMinor = 0;
      extended->wSuiteMask = 0;
      extended->wProductType = kDesktopProductType;
    }
    return TRUE;
  }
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
