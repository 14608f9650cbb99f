// The platform the stand-in behaves as, for tests: a scope that pins one,
// and what a device fact reads as in the current one.
#pragma once

#include <string>

#include "testing/Platform.h"

// The stand-in behaves as `platform` for the enclosing scope, whatever
// WRENFIELD_PLATFORM says; for tests that pin one platform's behaviour.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(HostPlatform platform) { TestPlatformSet(platform); }
  ~ScopedPlatform() { TestPlatformReset(); }
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;
};

inline bool OnCePlatform() {
  return TestPlatformCurrent() == HostPlatform::kCe;
}

// What the program publishes for a device string the emulated device holds:
// the string on CE, the empty text on the desktop (which answers neither
// device action).
inline std::u16string PublishedDeviceText(const char16_t* onDevice) {
  return OnCePlatform() ? std::u16string(onDevice) : std::u16string();
}
