// Host stand-in: the emulated device whose facts the system-information
// calls answer. Each fact defaults to a Windows CE 4.20 handheld (on the
// desktop: to what Wine reports, 6.1.7601 and no device strings) and can be
// replaced by an environment variable, read when the fact is first asked
// for:
//   WRENFIELD_OEM_INFO       the OEM information string (UTF-8)
//   WRENFIELD_PLATFORM_TYPE  the platform type string (UTF-8)
//   WRENFIELD_OS_VERSION     "major.minor" or "major.minor.build" in decimal
#pragma once

#include <stdint.h>

struct HostDevice {
  // UTF-8; null makes the action fail. The desktop answers neither action,
  // whatever these say.
  const char* oemInfo;       // SPI_GETOEMINFO
  const char* platformType;  // SPI_GETPLATFORMTYPE
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t buildNumber;
  bool versionFails;  // GetVersionExW fails (never so from the environment)
};

// The device as the environment (or the defaults) describe it.
HostDevice HostEnvironmentDevice();

// Replaces the device for this process with a copy of `device` (its strings
// must outlive their use); null returns to the environment's. Only test
// programs replace it.
void HostChooseDevice(const HostDevice* device);
