// Test controls of the stand-in's emulated device and platform, over the
// stand-in's own choice of them (platform/host/Profile.h, system/Device.h).

#include "testing/Platform.h"

#include "platform/host/Profile.h"
#include "platform/host/system/Device.h"

namespace {

EmulatedDevice FromHost(const HostDevice& device) {
  // Filled by position, so this order must match EmulatedDevice's fields; TestDeviceSet makes the
  // same copy in reverse and must change with it.
  return {device.oemInfo,      device.platformType, device.majorVersion,
          device.minorVersion, device.buildNumber,  device.versionFails};
}

}  // namespace

EmulatedDevice TestDeviceDefault() {
  return FromHost(HostEnvironmentDevice());
}

void TestDeviceSet(const EmulatedDevice& device) {
  HostDevice chosen = {device.oemInfo,      device.platformType, device.majorVersion,
                       device.minorVersion, device.buildNumber,  device.versionFails};
  HostChooseDevice(&chosen);
}

void TestDeviceReset() {
  // Null takes the place of the record TestDeviceSet passes, leaving no device chosen by the test.
  HostChooseDevice(nullptr);
}

HostPlatform TestPlatformCurrent() {
  return HostBehavesAsCe() ? HostPlatform::kCe : HostPlatform::kDesktop;
}

HostPlatform TestPlatformParse(const char* value) {
  // Only converts the text: the result takes effect once given to TestPlatformSet.
  return HostParseProfile(value) ? HostPlatform::kCe : HostPlatform::kDesktop;
}

void TestPlatformSet(HostPlatform platform) {
  HostChooseProfile(platform == HostPlatform::kCe ? 1 : 0);
}

void TestPlatformReset() {
  // -1 lies outside the 1 (kCe) and 0 (desktop) that TestPlatformSet passes, so it can't be
  // mistaken for either.
  HostChooseProfile(-1);
}
