// What the emulated Windows CE 4.20 handheld answers where the desktop has
// no answer of its own: SystemParametersInfoW's SPI_GETOEMINFO and
// SPI_GETPLATFORMTYPE, and GetVersionExW's numbers. One table for the two
// homes that answer as the device: the stand-in's ce profile
// (platform/host/system/SystemInfo.cpp) and the coredll.dll that CE
// programs run through under Wine (platform/ce/wine/).
#pragma once

#include <stdint.h>

namespace ce_device {

// A Pocket PC 2003 class handheld: Windows CE 4.20, build 1081.
constexpr char kOemInfo[] = "Wrenfield Emulated Handheld";
constexpr char kPlatformType[] = "PocketPC";
constexpr uint32_t kMajorVersion = 4;
constexpr uint32_t kMinorVersion = 20;
constexpr uint32_t kBuildNumber = 1081;
// OSVERSIONINFO's dwPlatformId on the device, VER_PLATFORM_WIN32_CE (the
// desktop headers do not name it).
constexpr uint32_t kPlatformId = 3;

// The settings that replace them: the two texts as UTF-8, the version as
// major.minor[.build].
constexpr char kOemInfoSetting[] = "WRENFIELD_OEM_INFO";
constexpr char kPlatformTypeSetting[] = "WRENFIELD_PLATFORM_TYPE";
constexpr char kVersionSetting[] = "WRENFIELD_OS_VERSION";

struct Version {
  uint32_t major;
  uint32_t minor;
  uint32_t build;
};

// Reads "major.minor[.build]" into `version` (the build kept when absent);
// false, with `version` untouched, for anything else.
bool ParseVersion(const char* text, Version& version);

}  // namespace ce_device
