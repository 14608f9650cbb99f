// Host stand-in: taking the store's flock with a bounded wait, so a holder
// that stopped (SIGSTOP, a debugger) can't make every other process wait
// forever.
#pragma once

#include <sys/types.h>

// The longest one holder may keep others waiting, in milliseconds:
// WRENFIELD_REGISTRY_LOCK_WAIT (seconds, fractions allowed) or 30 s. A live
// holder keeps the lock for one fold at most, which takes well under a
// second for a store of 10^6 values on this machine (scripts/bench.sh); 30
// s leaves room for a slow disk or an emulator, and ends a stopped holder's
// hold in a time a person waits for.
long LockWaitMilliseconds();

// Takes the lock on `fd` (exclusive or shared), polling while others hold
// it. A shared lock waits first for writers already waiting (WriterWaits),
// for the same bound at most, so readers that keep coming can't keep a
// writer out. The wait starts again whenever the holder changes (a queue of live
// writers is no fault), and ends when one holder has held it past the
// bound: -1 with errno kLockHeld and `*holder` its process id (0 when
// /proc/locks does not say). -1 with errno on other failures.
int WaitForLock(int fd, bool exclusive, pid_t* holder);

// True while another descriptor of the lock file waits for it exclusively.
bool WriterWaits(int fd);
