// Host stand-in: the registry's store on disk (one .reg file, a change log
// beside it and a lock file), kept in step with the tree held in memory.
//
// Every call runs under RegistryMutex(). A call locks the store (flock on
// `<store>.lock`, shared to read, exclusive to change), brings the tree up
// to date with what other processes wrote, and for a change appends one
// record to `<store>.log` and flushes it before the tree is changed. The
// log is folded into the store (temporary file, fsync, rename, folder
// fsync) when it grows past the store, at RegFlushKey and at a normal exit.
#pragma once

#include "platform/Win32.h"
#include "platform/host/registry/Tree.h"

#include <mutex>

std::mutex& RegistryMutex();

struct StoreLock {
  int fd = -1;  // -1: no lock held (a reader without a lock file)
};

// Locks the store and brings StoreTree() up to date. On failure no lock is
// held and the status is the platform's: ERROR_REGISTRY_CORRUPT for a store
// that can't be read (one line on stderr per failed load),
// ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY, ERROR_REGISTRY_IO_FAILED.
LONG StoreSync(bool exclusive, StoreLock* lock);
void StoreUnlock(StoreLock* lock);
RegTree* StoreTree();

// Appends a change record and flushes it (exclusive lock held). On failure
// the log is as it was and the caller leaves the tree unchanged.
LONG StoreAppend(const ByteBuffer& record);
// Folds the log into the store when it has outgrown it (exclusive lock
// held, the change already in the tree). A failed fold loses nothing.
void StoreFoldIfLarge();
// True when the tree holds changes from a log not yet folded.
bool StoreHasLog();
// Folds the log into the store now (exclusive lock held).
LONG StoreFold();

// Forgets the tree and the paths; `path` (UTF-8, may be null) replaces the
// environment's choice of store.
void StoreReset(const char* path);
