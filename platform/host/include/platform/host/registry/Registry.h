// Host stand-in: the registry of this process, the one object its calls
// reach: the store, the key handles and the mutex every call holds.
#pragma once

#include "platform/host/registry/KeyHandles.h"
#include "platform/host/registry/Store.h"

#include <mutex>

struct Registry {
  std::mutex mutex;
  Store store;
  KeyHandles handles;
};

Registry& TheRegistry();
