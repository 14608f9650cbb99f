// Host stand-in: the registry's state for the whole process, beyond the
// calls: forgetting it, counting its handles, folding or ending it now.
// Only test programs call these (through their controls); a program's
// registry is set up on its first call and folded at its exit.
#pragma once

#include <stdint.h>

#include "platform/Win32.h"

// Points the registry at the store file `path` (UTF-8), or back at the
// environment's choice when null. Forgets everything held in memory,
// invalidates every open key handle (without folding the change log) and
// clears a failure reported earlier.
void RegistryForgetAll(const char* path);

// Key handles open in this process, predefined roots not counted.
uint32_t RegistryOpenHandleCount();

// Folds the change log into the store now, as a normal exit does.
LONG RegistryFoldNow();

// What a normal exit does, as the process would end here: folds (or
// flushes) this process's changes, invalidates every open key handle and
// forgets everything held in memory.
LONG RegistryExitNow();
