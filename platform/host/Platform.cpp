// Host stand-in: which platform, CE or the desktop, the calls behave as.

#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include <atomic>

#include "platform/host/Profile.h"

namespace {

// -1 until one is chosen for the process; otherwise 1 for CE, 0 for the
// desktop.
std::atomic<int> g_chosen{-1};

bool FromEnvironment() {
  static const bool ce = HostParseProfile(getenv("WRENFIELD_PLATFORM"));
  return ce;
}

}  // namespace

bool HostParseProfile(const char* value) {
  if (value == nullptr || value[0] == '\0' || strcasecmp(value, "ce") == 0) return true;
  if (strcasecmp(value, "desktop") == 0) return false;
  // The value itself is not echoed: it is outside input and may hold anything.
  fputs("wrenfield stand-in: WRENFIELD_PLATFORM is neither \"ce\" nor \"desktop\"; using ce\n",
        stderr);
  return true;
}

bool HostBehavesAsCe() {
  int chosen = g_chosen.load(std::memory_order_relaxed);
  if (chosen >= 0) return chosen == 1;
  return FromEnvironment();
}

void HostChooseProfile(int ce) {
  g_chosen.store(ce < 0 ? -1 : (ce != 0 ? 1 : 0), std::memory_order_relaxed);
}
