// Test control: the stand-in's emulated device and platform (host only).
// Only test code links the test controls (platform/testing/).
#pragma once

#include <stdint.h>

// The emulated device. Each fact defaults to a Windows CE 4.20 handheld (in
// the desktop platform below: to what Wine reports, 6.1.7601 and no device
// strings) and can be overridden by an environment variable, read when the
// fact is first asked for:
//   WRENFIELD_OEM_INFO       the OEM information string (UTF-8)
//   WRENFIELD_PLATFORM_TYPE  the platform type string (UTF-8)
//   WRENFIELD_OS_VERSION     "major.minor" or "major.minor.build" in decimal
// A failing GetVersionExW is the controls' alone (versionFails).
struct EmulatedDevice {
  // UTF-8; null makes the action fail. The desktop answers neither action,
  // whatever these say.
  const char* oemInfo;       // SPI_GETOEMINFO
  const char* platformType;  // SPI_GETPLATFORMTYPE
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t buildNumber;
  bool versionFails;  // GetVersionExW fails
};

// The device as the environment (or the defaults) describe it.
EmulatedDevice TestDeviceDefault();
// Replaces the emulated device for this process; the strings must outlive
// their use. TestDeviceReset returns to TestDeviceDefault().
void TestDeviceSet(const EmulatedDevice& device);
void TestDeviceReset();

// The platform the stand-in behaves as. Windows CE (the default, since the
// stand-in emulates a CE device) and the desktop differ in places: CE sends
// no nonclient messages, ignores registry access rights, limits key nesting,
// and answers the device-information actions. WRENFIELD_PLATFORM=ce|desktop
// chooses, read when first asked for; another value gives one line on stderr
// and the default.
enum class HostPlatform { kCe, kDesktop };

HostPlatform TestPlatformCurrent();
// Parses a WRENFIELD_PLATFORM value (null or empty: the default), writing the
// line for a value it does not know.
HostPlatform TestPlatformParse(const char* value);
// Replaces the platform for this process; TestPlatformReset returns to the
// environment's.
void TestPlatformSet(HostPlatform platform);
void TestPlatformReset();
