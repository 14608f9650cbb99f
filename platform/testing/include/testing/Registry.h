// Test control: knobs of the stand-in's registry (host only). Every knob is
// process-wide. Only test code links the test controls.
#pragma once

#include <stdint.h>

// Points the registry of this process at the store file `path` (UTF-8), or
// back at the environment's choice (WRENFIELD_REGISTRY, else the default
// under the state folder) when `path` is null. Forgets everything held in
// memory, invalidates every open key handle (without folding the change log)
// and clears a failure reported earlier.
void TestRegistryUseStore(const char* path);

// Key handles open in this process, predefined roots not counted.
uint32_t TestRegistryOpenHandles();

// Folds the change log into the store now, as a normal exit does. Returns
// the platform's status code (ERROR_SUCCESS when there was nothing to fold).
int32_t TestRegistryFold();

// What a normal exit does, as the process would end here: folds this
// process's changes (or flushes them), then invalidates every open key
// handle and forgets everything held in memory; the next call loads the
// store afresh. Returns the platform's status code of the fold or flush.
int32_t TestRegistryExit();

// The store's file layer: its table of operations and the hook it calls
// before each one are the stand-in's own (platform/host/registry/FileOps.h,
// for tests that write a table or read the operation a hook is called for).
struct RegistryFileOps;
enum class RegistryFileOperation : uint32_t;
typedef int (*RegistryFileHook)(RegistryFileOperation operation, const char* path, void* context);

// Replaces the operations (a power-loss simulator, say); null restores the
// defaults. The table must outlive its use.
void TestRegistrySetFileOps(const RegistryFileOps* ops);

// Sets the hook the file layer calls before each operation; null removes
// it.
void TestRegistrySetFileHook(RegistryFileHook hook, void* context);
