// Test controls of the stand-in's registry, over its process-wide state
// (platform/host/registry/RegistryState.h) and its file layer (FileOps.h).

#include "testing/Registry.h"

#include "platform/host/registry/FileOps.h"
#include "platform/host/registry/RegistryState.h"

void TestRegistryUseStore(const char* path) {
  RegistryForgetAll(path);
}

uint32_t TestRegistryOpenHandles() {
  return RegistryOpenHandleCount();
}

int32_t TestRegistryFold() {
  return RegistryFoldNow();
}

int32_t TestRegistryExit() {
  return RegistryExitNow();
}

void TestRegistrySetFileOps(const RegistryFileOps* ops) {
  RegistryUseFileOps(ops);
}

void TestRegistrySetFileHook(RegistryFileHook hook, void* context) {
  RegistryUseFileHook(hook, context);
}
