// Host stand-in: which platform, CE or the desktop, the calls behave as.

#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include <atomic>

#include "platform/host/Profile.h"
#include "testing/Platform.h"

namespace {

// -1 until set by a test; otherwise the HostPlatform's value.
std::atomic<int> g_override{-1};

HostPlatform FromEnvironment() {
  static const HostPlatform platform = HostParsePlatform(getenv("WRENFIELD_PLATFORM"));
  return platform;
}

}  // namespace

HostPlatform HostParsePlatform(const char* value) {
  if (value == nullptr || value[0] == '\0' || strcasecmp(value, "ce") == 0)
    return HostPlatform::kCe;
  if (strcasecmp(value, "desktop") == 0) return HostPlatform::kDesktop;
  // The value itself is not echoed: it is outside input and may hold anything.
  fputs("wrenfield stand-in: WRENFIELD_PLATFORM is neither \"ce\" nor \"desktop\"; using ce\n",
        stderr);
  return HostPlatform::kCe;
}

HostPlatform HostCurrentPlatform() {
  int set = g_override.load(std::memory_order_relaxed);
  if (set >= 0) return static_cast<HostPlatform>(set);
  return FromEnvironment();
}

bool HostBehavesAsCe() {
  return HostCurrentPlatform() == HostPlatform::kCe;
}

void HostSetPlatform(HostPlatform platform) {
  g_override.store(static_cast<int>(platform), std::memory_order_relaxed);
}

void HostResetPlatform() {
  g_override.store(-1, std::memory_order_relaxed);
}
