// Test control: the stand-in's knobs for tests and for users who emulate
// another device (host only). Only test code links the test controls; the
// stand-in implements them.
#pragma once

#include <stdint.h>

// The emulated device. Each fact defaults to a Windows CE 4.20 handheld (in
// the desktop platform below: to what Wine reports, 6.1.7601 and no device
// strings) and can be overridden by an environment variable, read when the
// fact is first asked for:
//   WRENFIELD_OEM_INFO       the OEM information string (UTF-8)
//   WRENFIELD_PLATFORM_TYPE  the platform type string (UTF-8)
//   WRENFIELD_OS_VERSION     "major.minor" or "major.minor.build" in decimal,
//                            or "fail" to make GetVersionExW fail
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
EmulatedDevice HostDefaultDevice();
// Replaces the emulated device for this process; the strings must outlive
// their use. HostResetDevice returns to HostDefaultDevice().
void HostSetDevice(const EmulatedDevice& device);
void HostResetDevice();

// The platform the stand-in behaves as. Windows CE (the default, since the
// stand-in emulates a CE device) and the desktop differ in places: CE sends
// no nonclient messages, ignores registry access rights, limits key nesting,
// and answers the device-information actions. WRENFIELD_PLATFORM=ce|desktop
// chooses, read when first asked for; another value gives one line on stderr
// and the default.
enum class HostPlatform { kCe, kDesktop };

HostPlatform HostCurrentPlatform();
// Parses a WRENFIELD_PLATFORM value (null or empty: the default), writing the
// line for a value it does not know.
HostPlatform HostParsePlatform(const char* value);
// Replaces the platform for this process; HostResetPlatform returns to the
// environment's.
void HostSetPlatform(HostPlatform platform);
void HostResetPlatform();
