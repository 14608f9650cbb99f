// Host stand-in: the registry of this process.

#include "platform/host/registry/Registry.h"

namespace {

// Built before any code runs (constant initialisation), so a static object
// of a program may call the registry from its constructor.
Registry g_registry;

}  // namespace

Registry& TheRegistry() {
  return g_registry;
}

Store& TheStore() {
  return g_registry.store;
}

std::mutex& RegistryMutex() {
  return g_registry.mutex;
}
