// Host stand-in: taking the store's flock with a bounded wait, so a holder
// that stopped (SIGSTOP, a debugger) can't make every other process wait
// forever.
#pragma once

#include "platform/host/registry/StoreResult.h"

#include <sys/types.h>

// The longest a call waits for the lock, in milliseconds:
// WRENFIELD_REGISTRY_LOCK_WAIT (seconds, fractions allowed) or 30 s. A live
// holder keeps the lock for one fold at most, which takes well under a
// second for a store of 10^6 values on this machine (scripts/bench.sh); 30
// s leaves room for a slow disk or an emulator, and ends a stopped holder's
// hold in a time a person waits for.
long LockWaitMilliseconds();

// Takes the lock on `fd` (exclusive or shared), polling while others hold
// it, for at most the bound from the first attempt, whoever holds it in the
// meantime. A writer that waits is not overtaken by readers: new readers
// wait behind it. Past the bound: a LockHeld fault, and `*holder` the
// process holding the lock then (0 when /proc/locks does not say or can't
// be read, or when only a waiting writer kept a reader out). The file
// layer's failure (a System fault) otherwise.
StoreResult WaitForLock(int fd, bool exclusive, pid_t* holder);
