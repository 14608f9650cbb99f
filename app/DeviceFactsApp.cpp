// The device facts publisher: the work the program exists for.

#include "app/DeviceFactsApp.h"

#include "framework/Globals.h"
#include "support/OsVersion.h"
#include "support/RegistryKey.h"
#include "support/SystemText.h"
#include "support/WideString.h"

int32_t DeviceFactsApp::Init(HINSTANCE /*instance*/, LPWSTR /*commandLine*/,
                             int32_t /*showCommand*/) {
  WideString oemInfo(nullptr, -1);
  (void)ReceiveSystemText(oemInfo, SPI_GETOEMINFO);
  WideString platformType(nullptr, -1);
  (void)ReceiveSystemText(platformType, SPI_GETPLATFORMTYPE);
  WCHAR version[kOsVersionTextCapacity];
  FormatOsVersion(version, /*major=*/nullptr, /*minor=*/nullptr);

  // No result below is examined: a failed step leaves its value unwritten.
  // The key is made twice on purpose: once through a key object opened on
  // HKLM itself, then by a second object that creates (so opens) it again
  // and writes the values. Should the first create fail, the second still
  // makes the key; the second object's handle is the one the values use.
  RegistryKey root(HKEY_LOCAL_MACHINE, WSTR(""));
  (void)root.Create(HKEY_LOCAL_MACHINE, g_appName);
  RegistryKey key(HKEY_LOCAL_MACHINE, g_appName);
  key.Value(WSTR("OEM info")).SetString(oemInfo.Text());
  key.Value(WSTR("Platform type")).SetString(platformType.Text());
  key.Value(WSTR("SysVer")).SetString(version);
  // Destroyed in reverse: key, root, platformType, oemInfo.
  return 0;
}
